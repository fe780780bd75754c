#pragma once
// The debug panel's texts: pure functions of the machine's read-only records.
// Every text is plain ASCII, built afresh, with no line break at either end;
// the two-line texts join their lines with CR LF.
#include <cstdint>
#include <string>

namespace kvl {

class TKorvelEmulator;

// Short name of a port-read kind ("joy", "fe", ..., "float*" for a floating-bus
// read inside the display window); "none" for anything unknown.
std::string IoKindName(int32_t kind, int32_t flag);

std::string FormatMemoryMapText(const TKorvelEmulator& machine);
std::string FormatPort7FFDWatchText(const TKorvelEmulator& machine);
std::string FormatAttrWatchText(const TKorvelEmulator& machine);
std::string FormatIoStatsText(const TKorvelEmulator& machine);

// The timing probe: the end-mark line (or a waiting line), CR LF, the start-mark line.
std::string FormatTimingProbeText(const TKorvelEmulator& machine);
std::string FormatTimingFirstText(const TKorvelEmulator& machine);
// The verdict on BC at the end mark ("OK win1 $0C2B-$0C3A", "BAD low", ...).
const char* TimingVerdict(uint16_t bc);
// T-states from the start mark to the end mark, as the 32-bit arithmetic of the
// console's report gives them (computed in 64 bits, wrapped to 32).
int32_t TimingSpan(int32_t model, int32_t startFrame, int32_t startT, int32_t endFrame, int32_t endT);

// Number pieces of the texts: upper-case hex padded to at least `digits`.
std::string HexText(uint32_t value, int digits);

}  // namespace kvl
