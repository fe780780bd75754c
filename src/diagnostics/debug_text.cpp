#include "diagnostics/debug_text.h"

#include "diagnostics/machine_texts.h"
#include "emulator/korvel_emulator.h"

namespace kvl {

namespace {
std::string D(int64_t v) { return std::to_string(v); }
std::string H2(uint32_t v) { return HexText(v & 0xFF, 2); }
std::string H4(uint32_t v) { return HexText(v & 0xFFFF, 4); }
std::string H8(uint32_t v) { return HexText(v, 8); }
const char* OnOff(bool on) { return on ? "on" : "off"; }
}  // namespace

std::string StatusModelText(int32_t model) { return model == 1 ? "128K" : "48K"; }

std::string StatusFxText(bool anyFxActive, bool fxOn) {
  if (!anyFxActive) return "FX: -";
  return fxOn ? "FX: ON" : "FX: OFF";
}

uint32_t FxFlagMask(const TKvSettings& s) {
  return (s.PaletteOn ? 1u : 0u) | (s.EdgeShaderOn ? 2u : 0u) | (s.ForegroundOn ? 4u : 0u) |
         (s.BackgroundsOn ? 8u : 0u) | (s.FxManagerOn ? 16u : 0u) | (s.SideKeyboards ? 32u : 0u);
}

std::string BuildDebugText(const TKorvelEmulator& m, uint32_t frameCount) {
  const TKvScreenWriteStats& w = m.GetScreenWriteStats();
  std::string t;
  t.reserve(1400);

  t += "CPU: ZX Spectrum " + StatusModelText(m.Model);
  t += " | frame " + D(frameCount);
  t += " | PC $" + H4(m.GetPC());
  t += " SP $" + H4(m.GetSP());
  t += " op $" + H2(m.PeekAtPc(0)) + " " + H2(m.PeekAtPc(1)) + " " + H2(m.PeekAtPc(2));
  t += " im" + D(m.GetInterruptMode());
  t += m.GetIff1() ? "/ei" : "/di";
  t += m.GetHaltFlag() ? "/halt" : "/run";
  t += " | border " + D(m.GetBorderColour());
  t += " 7FFD $" + H2(m.GetPort7FFD());
  t += " vid " + D(m.GetScreenBank());
  t += " rm " + D(m.GetRmByte());
  t += " T " + std::to_string(m.TotalTStates);
  t += " traps " + D(m.TrapStops);
  t += "\r\n";

  t += FormatMemoryMapText(m) + " | " + FormatPort7FFDWatchText(m) + "\r\n";

  t += "Video: cap $" + H8(m.GetPixelBufferCrc());
  t += "/$" + H8(m.GetAttrBufferCrc());
  t += " s5 $" + H8(m.GetScreen5Crc());
  t += " s7 $" + H8(m.GetScreen7Crc());
  t += " bchg " + D(m.CountBorderChanges());
  t += " pix " + D(m.CountSetPixels()) + "/" + D(m.CountColouredPixels());
  t += " attr " + D(m.CountInkPaperAttrs());
  t += "\r\n";

  t += "Writes: wrA " + D(w.displayedWrites) + "/" + D(w.displayedAttrWrites);
  t += "@" + D(w.firstDisplayedWriteT) + "-" + D(w.lastDisplayedWriteT);
  t += " +$" + H4(w.lastDisplayedWriteOffset) + "=$" + H2(w.lastDisplayedWriteValue);
  t += " wrP " + D(w.writes) + "/" + D(w.attrWrites);
  t += " fbR " + D(w.floatingReads) + "/" + D(w.floatingReadsInWindow);
  t += "@" + D(w.lastFloatingReadT);
  t += " $" + H4(w.lastFloatingReadPort) + "=$" + H2(w.lastFloatingReadValue);
  t += "\r\n";

  t += "Attr: frame z/n " + D(w.attrZeroWrites) + "/" + D(w.attrNonZeroWrites);
  t += " p" + D(w.lastAttrWriteBank);
  t += " pc $" + H4(w.lastAttrWritePc);
  t += " +$" + H4(w.lastAttrWriteOffset) + "=$" + H2(w.lastAttrWriteValue);
  t += "@" + D(w.lastAttrWriteT);
  t += "\r\n";

  t += "Act attr: z/n " + D(w.displayedAttrZeroWrites) + "/" + D(w.displayedAttrNonZeroWrites);
  t += " pc $" + H4(w.lastDisplayedAttrWritePc);
  t += " +$" + H4(w.lastDisplayedAttrWriteOffset) + "=$" + H2(w.lastDisplayedAttrWriteValue);
  t += "@" + D(w.lastDisplayedAttrWriteT);
  t += "\r\n";

  t += "Attr watch: " + FormatAttrWatchText(m) + "\r\n";
  t += FormatTimingProbeText(m) + "\r\n";
  t += FormatIoStatsText(m) + "\r\n";

  t += "FX: fx $" + H2(m.GetFxControlByte());
  t += " bg " + D(m.CurrentBackground) + "/" + OnOff(m.IsBackgroundActive());
  t += " tr $" + H2(m.GetTransparencyColour());
  t += " sh " + std::string(OnOff(m.IsEdgeShaderOn()));
  t += " fg $" + H2(m.GetForegroundByte()) + "/" + D(m.GetForegroundAlpha());
  t += " pal $" + H2(m.GetPaletteFlags());
  t += " ula " + std::string(OnOff(m.IsUlaPlusOn()));
  t += " | ROM: " + m.RomStatus;
  return t;
}

std::string BuildLoaderLine(const TKorvelEmulator& m, bool gamepadConnected, const std::string& lastMessage) {
  std::string line;
  // A step adds its separator after earlier text, else its lead-in.
  auto add = [&line](const char* separator, const char* leadIn, const std::string& text) {
    line += line.empty() ? leadIn : separator;
    line += text;
  };
  if (!m.TapeBlocks.empty()) {
    std::string t = "Loader: TAP " + D(static_cast<int64_t>(m.TapeBlockIndex) + 1) + "/" + D(m.TapeBlockCount());
    t += "  trap " + D(m.GetTapeTraceStatus());
    t += " b" + D(static_cast<int64_t>(m.GetTapeTraceBlock()) + 1);
    t += " " + D(m.GetTapeTraceLoaded()) + "/" + D(m.GetTapeTraceLength());
    t += " ix $" + H4(m.GetTapeTraceIx());
    t += " de $" + H4(m.GetTapeTraceDe());
    t += " fl $" + H2(m.GetTapeTraceFlagByte()) + "/$" + H2(m.GetTapeTraceExpectedFlag());
    t += " terr " + D(m.GetTapeTrapErrors()) + "/" + D(m.GetTapeTrapLastError());
    t += " b" + D(static_cast<int64_t>(m.GetTapeTrapLastErrorBlock()) + 1);
    add("", "", t);
  }
  if (gamepadConnected) add(" |", "Loader:", " Gamepad");
  if (!lastMessage.empty()) add(" | ", "Loader: ", lastMessage);
  if (m.NoRealGame) add(" | ", "", "*** NO GAME FILE IN THIS KPK ***");
  return line;
}

std::string BuildDebugPanelText(const TKorvelEmulator& m, uint32_t frameCount, bool gamepadConnected,
                                const std::string& lastMessage) {
  std::string text = BuildDebugText(m, frameCount);
  const std::string loader = BuildLoaderLine(m, gamepadConnected, lastMessage);
  if (!loader.empty()) text += "\r\n" + loader;
  return text;
}

}  // namespace kvl
