#pragma once
// The debug panel's texts: pure functions of the machine's read-only records.
// Every text is plain ASCII, built afresh, with no line break at either end;
// the two-line texts join their lines with CR LF.
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

namespace kvl {

class TKorvelEmulator;

// Number pieces for TTextSink: decimal, and upper-case hex padded to at least `digits`.
struct TDecimal {
  int64_t value;
};
struct TUnsignedDecimal {
  uint64_t value;
};
struct THexDigits {
  uint32_t value;
  int digits;
};

// Short forms the panel's texts are written with.
namespace text_pieces {
inline TDecimal D(int64_t v) { return {v}; }
inline THexDigits H2(uint32_t v) { return {v & 0xFF, 2}; }
inline THexDigits H4(uint32_t v) { return {v & 0xFFFF, 4}; }
inline THexDigits H8(uint32_t v) { return {v, 8}; }
inline const char* OnOff(bool on) { return on ? "on" : "off"; }
}  // namespace text_pieces

// Appends the pieces of a text to one string, with no temporary strings: the
// panel's text is rebuilt after every frame. Pieces gather in a buffer of the
// sink's own and reach the string in a few large appends: at Flush() and when
// the sink goes.
class TTextSink {
 public:
  explicit TTextSink(std::string& out) : out_(out) {}
  ~TTextSink() { Flush(); }
  TTextSink(const TTextSink&) = delete;
  TTextSink& operator=(const TTextSink&) = delete;

  TTextSink& operator<<(std::string_view text) {
    if (text.size() <= static_cast<size_t>(std::end(buffer_) - at_)) {
      std::memcpy(at_, text.data(), text.size());
      at_ += text.size();
    } else {
      AppendLong(text);
    }
    return *this;
  }
  TTextSink& operator<<(TDecimal number);
  TTextSink& operator<<(TUnsignedDecimal number);
  TTextSink& operator<<(THexDigits number);

  // Hands what was written so far to the string.
  void Flush() {
    out_.append(buffer_, at_);
    at_ = buffer_;
  }

 private:
  // Room for n more characters in the buffer (n at most its size).
  char* Room(size_t n) {
    if (static_cast<size_t>(std::end(buffer_) - at_) < n) Flush();
    return at_;
  }
  void AppendLong(std::string_view text);
  TTextSink& PadWide(THexDigits number);
  std::string& out_;
  char* at_ = buffer_;
  char buffer_[1024];
};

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

// The same texts appended to a sink.
void AppendMemoryMapText(TTextSink& out, const TKorvelEmulator& machine);
void AppendPort7FFDWatchText(TTextSink& out, const TKorvelEmulator& machine);
void AppendAttrWatchText(TTextSink& out, const TKorvelEmulator& machine);
void AppendIoStatsText(TTextSink& out, const TKorvelEmulator& machine);
void AppendTimingProbeText(TTextSink& out, const TKorvelEmulator& machine);
void AppendTimingFirstText(TTextSink& out, const TKorvelEmulator& machine);
// The verdict on BC at the end mark ("OK win1 $0C2B-$0C3A", "BAD low", ...).
const char* TimingVerdict(uint16_t bc);
// T-states from the start mark to the end mark, as the 32-bit arithmetic of the
// console's report gives them (computed in 64 bits, wrapped to 32).
int32_t TimingSpan(int32_t model, int32_t startFrame, int32_t startT, int32_t endFrame, int32_t endT);

// Number pieces of the texts: upper-case hex padded to at least `digits`.
std::string HexText(uint32_t value, int digits);

}  // namespace kvl
