#include "diagnostics/machine_texts.h"

#include "emulator/korvel_emulator.h"

namespace kvl {

namespace {

std::string D(int64_t v) { return std::to_string(v); }
std::string H2(uint32_t v) { return HexText(v & 0xFF, 2); }
std::string H4(uint32_t v) { return HexText(v & 0xFFFF, 4); }
const char* OnOff(bool on) { return on ? "on" : "off"; }

// A record's frame, T-state and page read -1 until the record was written.
int64_t OrNone(bool seen, int64_t v) { return seen ? v : -1; }

std::string IoLine(const char* head, const char* label, const TKvIoStats& s, const TKvIoReadNote& shown) {
  std::string t = head;
  t += D(s.reads);
  t += " fe " + D(s.byKind[kIoUla]);
  t += " joy " + D(s.byKind[kIoKempston]);
  t += " ay " + D(s.byKind[kIoAyRegister]) + "/" + D(s.byKind[kIoAyData]);
  t += " beta " + D(s.byKind[kIoBeta]);
  t += " ula " + D(s.byKind[kIoUlaPlus]);
  t += " float " + D(s.byKind[kIoFloating]) + "/" + D(s.floatingInWindow);
  t += label;
  t += IoKindName(shown.kind, shown.extra);
  t += " f" + D(shown.frame);
  t += " pc $" + H4(shown.pc);
  t += " p $" + H4(shown.port);
  t += "=$" + H2(shown.value);
  t += "@" + D(shown.frameT);
  return t;
}

}  // namespace

std::string HexText(uint32_t value, int digits) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string s;
  do {
    s.insert(s.begin(), kDigits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  while (static_cast<int>(s.size()) < digits) s.insert(s.begin(), '0');
  return s;
}

std::string IoKindName(int32_t kind, int32_t flag) {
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

std::string FormatMemoryMapText(const TKorvelEmulator& m) {
  const uint8_t paging = m.GetPort7FFD();
  std::string t = "Map: slots ";
  t += (paging & 0x10) ? "ROM1" : "ROM0";
  for (int slot = 1; slot < 4; ++slot) {
    const int32_t page = m.GetSlotPage(slot);
    t += ",";
    t += page >= 0 ? "p" + D(page) : "?";
  }
  t += " | 7FFD $" + H2(paging);
  t += " lock " + std::string(OnOff(paging & 0x20));
  t += " rom " + std::string((paging & 0x10) ? "1" : "0");
  t += " c000 p" + D(paging & 7);
  t += " vid p" + D((paging & 0x08) ? 7 : 5);
  return t;
}

std::string FormatPort7FFDWatchText(const TKorvelEmulator& m) {
  const TKvPort7FFDWatch& w = m.GetPort7FFDWatch();
  const bool seen = w.writes != 0;
  std::string t = "7FFD watch: writes " + D(w.writes);
  t += " last f" + D(OrNone(seen, w.frame));
  t += " pc $" + H4(w.pc);
  t += " $" + H2(w.oldValue) + "->$" + H2(w.newValue);
  t += " c000 p" + D(OrNone(seen, w.bankC000));
  t += " vid p" + D(OrNone(seen, w.screenBank));
  t += " lock " + std::string(OnOff(w.newValue & 0x20));
  t += "@" + D(OrNone(seen, w.frameT));
  return t;
}

std::string FormatAttrWatchText(const TKorvelEmulator& m) {
  const TKvAttrEverWatch& w = m.GetAttrEverWatch();
  const bool zeroSeen = w.zeroWrites != 0, nonZeroSeen = w.nonZeroWrites != 0;
  const TKvAttrWriteNote& z = w.lastZero;
  const TKvAttrWriteNote& n = w.lastNonZero;
  std::string t = "attrEver z/n " + D(w.zeroWrites) + "/" + D(w.nonZeroWrites);
  t += " last0 f" + D(OrNone(zeroSeen, z.frame)) + " p" + D(OrNone(zeroSeen, z.bank)) + " pc $" + H4(z.pc) +
       " +$" + H4(z.offset) + "=$00@" + D(OrNone(zeroSeen, z.frameT));
  t += " lastN f" + D(OrNone(nonZeroSeen, n.frame)) + " p" + D(OrNone(nonZeroSeen, n.bank)) + " pc $" + H4(n.pc) +
       " +$" + H4(n.offset) + "=$" + H2(n.value) + "@" + D(OrNone(nonZeroSeen, n.frameT));
  return t;
}

std::string FormatIoStatsText(const TKorvelEmulator& m) {
  const TKvIoStats& f = m.GetIoLastFrame();
  const TKvIoStats& e = m.GetIoSinceReset();
  return IoLine("IO frame: rd ", " last ", f, f.last) + "\r\n" + IoLine("IO ever: rd ", " last nonFE ", e, e.lastNotUla);
}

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
  const int64_t span = (static_cast<int64_t>(endFrame) - startFrame) * frameLength + (static_cast<int64_t>(endT) - startT);
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(span)));
}

std::string FormatTimingFirstText(const TKorvelEmulator& m) {
  const TKvTimingProbe& p = m.TimingProbe;
  if (!p.StartSeen) return "Timing first: none";
  std::string t = "Timing first: $" + H4(p.StartPc);
  t += " hits " + D(p.StartHits);
  t += " f" + D(p.StartFrame);
  t += " cyc " + D(p.StartFrameT);
  t += " if " + D(p.StartPrevFrameEndT);
  t += " bc $" + H4(p.StartBc);
  t += " vec $" + H4(p.StartWord8182);
  t += " I $" + H2(p.StartI);
  t += " R $" + H2(p.StartR);
  t += " 7FFD $" + H2(p.Start7FFD);
  t += " vid " + D(p.StartScreenBank);
  if (p.EndSeen) {
    t += " span " + D(TimingSpan(m.Model, p.StartFrame, p.StartFrameT, p.EndFrame, p.EndFrameT));
    t += " dBC $" + H4(static_cast<uint16_t>(p.EndBc - p.StartBc));
  }
  return t;
}

std::string FormatTimingProbeText(const TKorvelEmulator& m) {
  const TKvTimingProbe& p = m.TimingProbe;
  if (!p.EndSeen) {
    return std::string(p.StartSeen ? "Timing probe: waiting for PC $8244" : "Timing probe: waiting for PC $7F00/$8244") +
           "\r\n" + FormatTimingFirstText(m);
  }
  const auto& c = p.Counters;
  std::string t = "Timing probe: detBC $" + H4(p.EndBc);
  t += " ";
  t += TimingVerdict(p.EndBc);
  t += " hits " + D(p.EndHits);
  t += " f" + D(p.EndFrame);
  t += " T " + std::to_string(p.EndTotalTStates);
  t += " cyc " + D(p.EndFrameT);
  t += " if " + D(p.EndPrevFrameEndT);
  t += " vec $" + H4(p.EndWord8182);
  t += " I $" + H2(p.EndI);
  t += " R $" + H2(p.EndR);
  t += " 7FFD $" + H2(p.End7FFD);
  t += " vid " + D(p.EndScreenBank);
  t += " cont " + D(static_cast<int32_t>(c[kProbeDelayTotal])) + "/" + D(static_cast<int32_t>(c[kProbeDelayCount]));
  t += " bus " + D(static_cast<int32_t>(c[kProbeMemDelay])) + "/" + D(static_cast<int32_t>(c[kProbeMemCount]));
  t += " plain " + D(static_cast<int32_t>(c[kProbeInternalDelay])) + "/" +
       D(static_cast<int32_t>(c[kProbeInternalCount]));
  t += " io " + D(static_cast<int32_t>(c[kProbeIoDelay])) + "/" + D(static_cast<int32_t>(c[kProbeIoCount]));
  return t + "\r\n" + FormatTimingFirstText(m);
}

}  // namespace kvl
