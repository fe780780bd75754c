/*
 * Formats numbers and text into a sink's buffer and builds from them the paging, attribute, port
 * and timing lines of the debug output. The Append functions write to a sink the caller owns, so
 * several can share one; the Format variants run the same functions over a string of their own.
 * Text reaches that string when the buffer runs out of room or the sink is flushed or destroyed,
 * so the string is incomplete while the sink lives.
 */
#include "diagnostics/machine_texts.h"

#include <bit>
#include <charconv>

#include "emulator/korvel_emulator.h"

namespace kvl {

namespace {

using namespace text_pieces;

// A record's frame, T-state and page read -1 until the record was written.
int64_t OrNone(bool seen, int64_t v) { return seen ? v : -1; }

const char* KindName(int32_t kind, int32_t flag) {
  switch (kind) {
    case 1: return "joy";
    case 2: return "fe";
    case 3: return "ay";
    case 4: return "ay-off";
    case 5: return "beta";
    case 6: return "ula+";
    case 7: return flag != 0 ? "float*" : "float";
    default: return "none";
  }
}

// Counts come from `s`, while the read described at the end is passed separately, because the two
// callers pick different notes from their records.
void AppendIoLine(TTextSink& o, const char* head, const char* label, const TKvIoStats& s, const TKvIoReadNote& shown) {
  o << head << D(s.reads);
  o << " fe " << D(s.byKind[kIoUla]);
  o << " joy " << D(s.byKind[kIoKempston]);
  o << " ay " << D(s.byKind[kIoAyRegister]) << "/" << D(s.byKind[kIoAyData]);
  o << " beta " << D(s.byKind[kIoBeta]);
  o << " ula " << D(s.byKind[kIoUlaPlus]);
  o << " float " << D(s.byKind[kIoFloating]) << "/" << D(s.floatingInWindow);
  o << label << KindName(shown.kind, shown.extra);
  o << " f" << D(shown.frame);
  o << " pc $" << H4(shown.pc);
  o << " p $" << H4(shown.port);
  o << "=$" << H2(shown.value);
  o << "@" << D(shown.frameT);
}

template <class Append>
std::string Collect(const TKorvelEmulator& m, Append append) {
  std::string t;
  {
    // The sink has to go out of scope before the return, since its last buffered text reaches the
    // string only then.
    TTextSink o(t);
    append(o, m);
  }
  return t;
}

}  // namespace

void TTextSink::AppendLong(std::string_view text) {
  // Flushing first keeps the order: the buffered pieces precede this text, which may be longer
  // than the whole buffer and so goes straight to the string.
  Flush();
  out_.append(text);
}

namespace {
// Most numbers of the panel are below 100: those skip the library's length count.
char* PutDecimal(char* at, uint64_t v) {
  if (v < 10) {
    *at = static_cast<char>('0' + v);
    return at + 1;
  }
  if (v < 100) {
    at[0] = static_cast<char>('0' + v / 10);
    at[1] = static_cast<char>('0' + v % 10);
    return at + 2;
  }
  // The largest 64-bit value, 18446744073709551615, has 20 digits, so the range always suffices
  // and the conversion cannot fail.
  return std::to_chars(at, at + 20, v).ptr;
}
}  // namespace

TTextSink& TTextSink::operator<<(TDecimal number) {
  char* at = Room(21);
  uint64_t v = static_cast<uint64_t>(number.value);
  if (number.value < 0) {
    *at++ = '-';
    // Negating as unsigned also works for the lowest int64, which has no positive signed
    // counterpart.
    v = 0 - v;
  }
  at_ = PutDecimal(at, v);
  return *this;
}

TTextSink& TTextSink::operator<<(TUnsignedDecimal number) {
  at_ = PutDecimal(Room(20), number.value);
  return *this;
}

TTextSink& TTextSink::operator<<(THexDigits number) {
  if (number.digits > 8) return PadWide(number);
  const uint32_t v = number.value;
  // For $1A3 the bit width is 9, so (9 + 3) / 4 = 3 digits; the OR with 1 makes 0 count as one
  // digit.
  int n = (std::bit_width(v | 1u) + 3) / 4;  // digits of v, at least one
  // Padding only widens: a value with more digits than asked for is not cut.
  if (n < number.digits) n = number.digits;
  // All eight digits at once, one nibble a byte, the lowest in the lowest byte.
  uint64_t x = v;
  x = (x | (x << 16)) & 0x0000FFFF0000FFFFull;
  x = (x | (x << 8)) & 0x00FF00FF00FF00FFull;
  x = (x | (x << 4)) & 0x0F0F0F0F0F0F0F0Full;
  // Adding 6 carries into the upper nibble only for 10 to 15: $0F becomes $15 and yields 1, $09
  // becomes $0F and yields 0. No byte overflows into the next.
  const uint64_t aboveNine = ((x + 0x0606060606060606ull) >> 4) & 0x0101010101010101ull;
  x += 0x3030303030303030ull + aboveNine * 7;  // '0'..'9', 'A'..'F'
  // The most significant digit first in memory, then the last n of the eight.
  static_assert(std::endian::native == std::endian::little);
  // n lies between 1 and 8, so the shift is 0 to 56 bits and drops the leading digits beyond n.
  x = __builtin_bswap64(x) >> (8 * (8 - n));
  // Eight bytes are stored whatever n is, so room for eight is needed; at_ moves by n and later
  // pieces overwrite the rest.
  char* at = Room(8);
  std::memcpy(at, &x, 8);
  at_ = at + n;
  return *this;
}

// Wider than any 32-bit value: the zeros past eight digits first.
[[gnu::noinline]] TTextSink& TTextSink::PadWide(THexDigits number) {
  // Width 10 writes two zeros, then eight digits, which no longer take this path.
  for (int width = number.digits; width > 8; --width) *this << "0";
  return *this << THexDigits{number.value, 8};
}

std::string HexText(uint32_t value, int digits) {
  std::string s;
  {
    TTextSink o(s);
    o << THexDigits{value, digits};
  }
  return s;
}

std::string IoKindName(int32_t kind, int32_t flag) { return KindName(kind, flag); }

void AppendMemoryMapText(TTextSink& o, const TKorvelEmulator& m) {
  // Slots 1 to 3 show the machine's own mapping; the other fields are decoded from this port byte.
  // $17 gives ROM1, lock off, page 7 at c000 and video page 5.
  const uint8_t paging = m.GetPort7FFD();
  o << "Map: slots " << ((paging & 0x10) ? "ROM1" : "ROM0");
  for (int slot = 1; slot < 4; ++slot) {
    const int32_t page = m.GetSlotPage(slot);
    o << ",";
    if (page >= 0) o << "p" << D(page);
    else o << "?";
  }
  o << " | 7FFD $" << H2(paging);
  o << " lock " << OnOff(paging & 0x20);
  o << " rom " << ((paging & 0x10) ? "1" : "0");
  o << " c000 p" << D(paging & 7);
  o << " vid p" << D((paging & 0x08) ? 7 : 5);
}

void AppendPort7FFDWatchText(TTextSink& o, const TKorvelEmulator& m) {
  const TKvPort7FFDWatch& w = m.GetPort7FFDWatch();
  const bool seen = w.writes != 0;
  o << "7FFD watch: writes " << D(w.writes);
  o << " last f" << D(OrNone(seen, w.frame));
  o << " pc $" << H4(w.pc);
  o << " $" << H2(w.oldValue) << "->$" << H2(w.newValue);
  o << " c000 p" << D(OrNone(seen, w.bankC000));
  o << " vid p" << D(OrNone(seen, w.screenBank));
  o << " lock " << OnOff(w.newValue & 0x20);
  o << "@" << D(OrNone(seen, w.frameT));
}

void AppendAttrWatchText(TTextSink& o, const TKorvelEmulator& m) {
  const TKvAttrEverWatch& w = m.GetAttrEverWatch();
  // Zero and non-zero writes are recorded apart, so one record can still be unwritten while the
  // other is filled.
  const bool zeroSeen = w.zeroWrites != 0, nonZeroSeen = w.nonZeroWrites != 0;
  const TKvAttrWriteNote& z = w.lastZero;
  const TKvAttrWriteNote& n = w.lastNonZero;
  o << "attrEver z/n " << D(w.zeroWrites) << "/" << D(w.nonZeroWrites);
  o << " last0 f" << D(OrNone(zeroSeen, z.frame)) << " p" << D(OrNone(zeroSeen, z.bank)) << " pc $" << H4(z.pc)
    << " +$" << H4(z.offset) << "=$00@" << D(OrNone(zeroSeen, z.frameT));
  o << " lastN f" << D(OrNone(nonZeroSeen, n.frame)) << " p" << D(OrNone(nonZeroSeen, n.bank)) << " pc $"
    << H4(n.pc) << " +$" << H4(n.offset) << "=$" << H2(n.value) << "@" << D(OrNone(nonZeroSeen, n.frameT));
}

void AppendIoStatsText(TTextSink& o, const TKorvelEmulator& m) {
  const TKvIoStats& f = m.GetIoLastFrame();
  const TKvIoStats& e = m.GetIoSinceReset();
  AppendIoLine(o, "IO frame: rd ", " last ", f, f.last);
  o << "\r\n";
  AppendIoLine(o, "IO ever: rd ", " last nonFE ", e, e.lastNotUla);
}

std::string FormatMemoryMapText(const TKorvelEmulator& m) { return Collect(m, AppendMemoryMapText); }
std::string FormatPort7FFDWatchText(const TKorvelEmulator& m) { return Collect(m, AppendPort7FFDWatchText); }
std::string FormatAttrWatchText(const TKorvelEmulator& m) { return Collect(m, AppendAttrWatchText); }
std::string FormatIoStatsText(const TKorvelEmulator& m) { return Collect(m, AppendIoStatsText); }
std::string FormatTimingFirstText(const TKorvelEmulator& m) { return Collect(m, AppendTimingFirstText); }
std::string FormatTimingProbeText(const TKorvelEmulator& m) { return Collect(m, AppendTimingProbeText); }

// Windows are inclusive and tested in ascending order, each test relying on the earlier ones
// having failed: $0C50 is past $0C3A but below $0C69, hence the gap between windows 1 and 2.
const char* TimingVerdict(uint16_t bc) {
  if (bc < 0x0C2B) return "BAD low";
  if (bc <= 0x0C3A) return "OK win1 $0C2B-$0C3A";
  if (bc < 0x0C69) return "BAD gap win1-win2";
  if (bc <= 0x0C78) return "OK win2 $0C69-$0C78";
  if (bc < 0x0E18) return "BAD gap win2-win3";
  if (bc <= 0x0E27) return "OK win3 $0E18-$0E27";
  return "BAD high";
}

int32_t TimingSpan(int32_t model, int32_t startFrame, int32_t startT, int32_t endFrame, int32_t endT) {
  const int64_t frameLength = model == 1 ? 70908 : 69888;
  // Operands are widened before subtracting, so no 32-bit overflow occurs here. Model 1 from frame
  // 10, T 70000 to frame 11, T 100 gives 70908 + (100 - 70000) = 1008.
  const int64_t span = (static_cast<int64_t>(endFrame) - startFrame) * frameLength + (static_cast<int64_t>(endT) - startT);
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(span)));
}

void AppendTimingFirstText(TTextSink& o, const TKorvelEmulator& m) {
  const TKvTimingProbe& p = m.TimingProbe;
  if (!p.StartSeen) {
    o << "Timing first: none";
    return;
  }
  o << "Timing first: $" << H4(p.StartPc);
  o << " hits " << D(p.StartHits);
  o << " f" << D(p.StartFrame);
  o << " cyc " << D(p.StartFrameT);
  o << " if " << D(p.StartPrevFrameEndT);
  o << " bc $" << H4(p.StartBc);
  o << " vec $" << H4(p.StartWord8182);
  o << " I $" << H2(p.StartI);
  o << " R $" << H2(p.StartR);
  o << " 7FFD $" << H2(p.Start7FFD);
  o << " vid " << D(p.StartScreenBank);
  if (p.EndSeen) {
    o << " span " << D(TimingSpan(m.Model, p.StartFrame, p.StartFrameT, p.EndFrame, p.EndFrameT));
    // The cast takes the difference modulo 65536, so BC going from $FFF0 to $0010 gives $0020.
    o << " dBC $" << H4(static_cast<uint16_t>(p.EndBc - p.StartBc));
  }
}

void AppendTimingProbeText(TTextSink& o, const TKorvelEmulator& m) {
  const TKvTimingProbe& p = m.TimingProbe;
  // Either way the start-mark line follows, so the text keeps two lines; until the end mark, the
  // first says which marks are awaited.
  if (!p.EndSeen) {
    o << (p.StartSeen ? "Timing probe: waiting for PC $8244" : "Timing probe: waiting for PC $7F00/$8244") << "\r\n";
    AppendTimingFirstText(o, m);
    return;
  }
  const auto& c = p.Counters;
  o << "Timing probe: detBC $" << H4(p.EndBc);
  o << " " << TimingVerdict(p.EndBc);
  o << " hits " << D(p.EndHits);
  o << " f" << D(p.EndFrame);
  o << " T " << TUnsignedDecimal{p.EndTotalTStates};
  o << " cyc " << D(p.EndFrameT);
  o << " if " << D(p.EndPrevFrameEndT);
  o << " vec $" << H4(p.EndWord8182);
  o << " I $" << H2(p.EndI);
  o << " R $" << H2(p.EndR);
  o << " 7FFD $" << H2(p.End7FFD);
  o << " vid " << D(p.EndScreenBank);
  o << " cont " << D(static_cast<int32_t>(c[kProbeDelayTotal])) << "/" << D(static_cast<int32_t>(c[kProbeDelayCount]));
  o << " bus " << D(static_cast<int32_t>(c[kProbeMemDelay])) << "/" << D(static_cast<int32_t>(c[kProbeMemCount]));
  o << " plain " << D(static_cast<int32_t>(c[kProbeInternalDelay])) << "/"
    << D(static_cast<int32_t>(c[kProbeInternalCount]));
  o << " io " << D(static_cast<int32_t>(c[kProbeIoDelay])) << "/" << D(static_cast<int32_t>(c[kProbeIoCount]));
  o << "\r\n";
  AppendTimingFirstText(o, m);
}

}  // namespace kvl
