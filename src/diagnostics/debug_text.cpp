/*
 * Composes the debug panel and status bar strings from values read off a const machine. Both
 * halves of the panel are written by helpers that append to a sink passed in, so the full panel
 * streams them into one string and other builders can produce either half alone. The debug text
 * ends without a line break; the loader part supplies that break itself, and only if it has
 * something to write. Memory map, watch, timing and port lines come from the shared machine text
 * functions.
 */
#include "diagnostics/debug_text.h"

#include "diagnostics/machine_texts.h"
#include "emulator/korvel_emulator.h"
#include "emulator/screen_probe_memo.h"

namespace kvl {

namespace {
using namespace text_pieces;

// The loader line's pieces, after `before` when there is anything to say.
void AppendLoaderLine(TTextSink& o, const TKorvelEmulator& m, bool gamepadConnected, const std::string& lastMessage,
                      const char* before) {
  bool any = false;
  // A step adds its separator after earlier text, else its lead-in.
  auto add = [&](const char* separator, const char* leadIn) {
    // `before` goes out once, ahead of the first piece that exists, so an empty loader line leaves
    // no stray break. A gamepad and the message "x" without a tape give "Loader: Gamepad | x".
    if (!any) o << before;
    o << (any ? separator : leadIn);
    any = true;
  };
  if (!m.TapeBlocks.empty()) {
    add("", "");
    o << "Loader: TAP " << D(static_cast<int64_t>(m.TapeBlockIndex) + 1) << "/" << D(m.TapeBlockCount());
    // Block numbers are shown counting from 1; widening to 64 bits first keeps the addition from
    // overflowing a 32-bit index.
    o << "  trap " << D(m.GetTapeTraceStatus());
    o << " b" << D(static_cast<int64_t>(m.GetTapeTraceBlock()) + 1);
    o << " " << D(m.GetTapeTraceLoaded()) << "/" << D(m.GetTapeTraceLength());
    o << " ix $" << H4(m.GetTapeTraceIx());
    o << " de $" << H4(m.GetTapeTraceDe());
    o << " fl $" << H2(m.GetTapeTraceFlagByte()) << "/$" << H2(m.GetTapeTraceExpectedFlag());
    o << " terr " << D(m.GetTapeTrapErrors()) << "/" << D(m.GetTapeTrapLastError());
    o << " b" << D(static_cast<int64_t>(m.GetTapeTrapLastErrorBlock()) + 1);
  }
  if (gamepadConnected) {
    add(" |", "Loader:");
    o << " Gamepad";
  }
  if (!lastMessage.empty()) {
    add(" | ", "Loader: ");
    o << lastMessage;
  }
  // With nothing before it this notice stands alone, without the "Loader:" lead-in.
  if (m.NoRealGame) {
    add(" | ", "");
    o << "*** NO GAME FILE IN THIS KPK ***";
  }
}

void AppendDebugText(TTextSink& o, const TKorvelEmulator& m, uint32_t frameCount) {
  const TKvScreenWriteStats& w = m.GetScreenWriteStats();
  const TKvCaptureTally& picture = m.GetCaptureTally();

  o << "CPU: ZX Spectrum " << StatusModelText(m.Model);
  o << " | frame " << D(frameCount);
  o << " | PC $" << H4(m.GetPC());
  o << " SP $" << H4(m.GetSP());
  o << " op $" << H2(m.PeekAtPc(0)) << " " << H2(m.PeekAtPc(1)) << " " << H2(m.PeekAtPc(2));
  o << " im" << D(m.GetInterruptMode());
  o << (m.GetIff1() ? "/ei" : "/di");
  o << (m.GetHaltFlag() ? "/halt" : "/run");
  o << " | border " << D(m.GetBorderColour());
  o << " 7FFD $" << H2(m.GetPort7FFD());
  o << " vid " << D(m.GetScreenBank());
  o << " rm " << D(m.GetRmByte());
  // D takes a signed 64-bit value, so the running total goes through the unsigned form to keep its
  // full range.
  o << " T " << TUnsignedDecimal{m.TotalTStates};
  o << " traps " << D(m.TrapStops);
  o << "\r\n";

  AppendMemoryMapText(o, m);
  o << " | ";
  AppendPort7FFDWatchText(o, m);
  o << "\r\n";

  o << "Video: cap $" << H8(picture.pixelCrc);
  o << "/$" << H8(picture.attrCrc);
  o << " s5 $" << H8(m.GetScreen5Crc());
  o << " s7 $" << H8(m.GetScreen7Crc());
  o << " bchg " << D(m.CountBorderChanges());
  o << " pix " << D(picture.setPixels) << "/" << D(picture.colouredPixels);
  o << " attr " << D(picture.inkPaperAttrs);
  o << "\r\n";

  o << "Writes: wrA " << D(w.displayedWrites) << "/" << D(w.displayedAttrWrites);
  o << "@" << D(w.firstDisplayedWriteT) << "-" << D(w.lastDisplayedWriteT);
  o << " +$" << H4(w.lastDisplayedWriteOffset) << "=$" << H2(w.lastDisplayedWriteValue);
  o << " wrP " << D(w.writes) << "/" << D(w.attrWrites);
  o << " fbR " << D(w.floatingReads) << "/" << D(w.floatingReadsInWindow);
  o << "@" << D(w.lastFloatingReadT);
  o << " $" << H4(w.lastFloatingReadPort) << "=$" << H2(w.lastFloatingReadValue);
  o << "\r\n";

  o << "Attr: frame z/n " << D(w.attrZeroWrites) << "/" << D(w.attrNonZeroWrites);
  o << " p" << D(w.lastAttrWriteBank);
  o << " pc $" << H4(w.lastAttrWritePc);
  o << " +$" << H4(w.lastAttrWriteOffset) << "=$" << H2(w.lastAttrWriteValue);
  o << "@" << D(w.lastAttrWriteT);
  o << "\r\n";

  o << "Act attr: z/n " << D(w.displayedAttrZeroWrites) << "/" << D(w.displayedAttrNonZeroWrites);
  o << " pc $" << H4(w.lastDisplayedAttrWritePc);
  o << " +$" << H4(w.lastDisplayedAttrWriteOffset) << "=$" << H2(w.lastDisplayedAttrWriteValue);
  o << "@" << D(w.lastDisplayedAttrWriteT);
  o << "\r\n";

  o << "Attr watch: ";
  AppendAttrWatchText(o, m);
  o << "\r\n";
  // This call and the port statistics below each write two lines with a CR LF between them, so
  // together they make four of the panel's twelve.
  AppendTimingProbeText(o, m);
  o << "\r\n";
  AppendIoStatsText(o, m);
  o << "\r\n";

  o << "FX: fx $" << H2(m.GetFxControlByte());
  o << " bg " << D(m.CurrentBackground) << "/" << OnOff(m.IsBackgroundActive());
  o << " tr $" << H2(m.GetTransparencyColour());
  o << " sh " << OnOff(m.IsEdgeShaderOn());
  o << " fg $" << H2(m.GetForegroundByte()) << "/" << D(m.GetForegroundAlpha());
  o << " pal $" << H2(m.GetPaletteFlags());
  o << " ula " << OnOff(m.IsUlaPlusOn());
  o << " | ROM: " << m.RomStatus;
}

}  // namespace

std::string StatusModelText(int32_t model) { return model == 1 ? "128K" : "48K"; }

// The switch only matters while some effect is active; otherwise a dash is shown.
std::string StatusFxText(bool anyFxActive, bool fxOn) {
  if (!anyFxActive) return "FX: -";
  return fxOn ? "FX: ON" : "FX: OFF";
}

uint32_t FxFlagMask(const TKvSettings& s) {
  // Distinct bits let a caller compare two masks to see whether one of the six flags differs;
  // palette and foreground alone give 1 | 4 = 5.
  return (s.PaletteOn ? 1u : 0u) | (s.EdgeShaderOn ? 2u : 0u) | (s.ForegroundOn ? 4u : 0u) |
         (s.BackgroundsOn ? 8u : 0u) | (s.FxManagerOn ? 16u : 0u) | (s.SideKeyboards ? 32u : 0u);
}

std::string BuildDebugText(const TKorvelEmulator& m, uint32_t frameCount) {
  std::string t;
  t.reserve(1400);
  {
    // The sink must be destroyed before the return: its destructor flushes the buffered tail,
    // which could otherwise be missing from the returned string.
    TTextSink o(t);
    AppendDebugText(o, m, frameCount);
  }
  return t;
}

std::string BuildLoaderLine(const TKorvelEmulator& m, bool gamepadConnected, const std::string& lastMessage) {
  std::string line;
  {
    TTextSink o(line);
    AppendLoaderLine(o, m, gamepadConnected, lastMessage, "");
  }
  return line;
}

void BuildDebugPanelText(std::string& out, const TKorvelEmulator& m, uint32_t frameCount, bool gamepadConnected,
                         const std::string& lastMessage) {
  // Old text is dropped first because the sink only appends; it flushes into `out` when the
  // function returns, after both parts.
  out.clear();
  TTextSink o(out);
  AppendDebugText(o, m, frameCount);
  AppendLoaderLine(o, m, gamepadConnected, lastMessage, "\r\n");
}

std::string BuildDebugPanelText(const TKorvelEmulator& m, uint32_t frameCount, bool gamepadConnected,
                                const std::string& lastMessage) {
  std::string text;
  text.reserve(1600);
  BuildDebugPanelText(text, m, frameCount, gamepadConnected, lastMessage);
  return text;
}

}  // namespace kvl
