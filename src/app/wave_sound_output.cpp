#include "app/wave_sound_output.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

namespace kvl {

namespace {

class SdlWaveDevice final : public TWaveDevice {
 public:
  ~SdlWaveDevice() override { Close(); }

  bool Open() override {
    if (dev_ != 0) return true;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    SDL_AudioSpec want{};
    want.freq = TWaveSoundOutput::kOutputRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    // SDL's audio thread wakes once per device period; two of our 20 ms
    // buffers per wake halve its cost, well inside the queue's own latency.
    want.samples = 2 * TWaveSoundOutput::kBufferSamples;
    want.callback = nullptr;  // queue mode
    SDL_AudioSpec have{};
    dev_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (dev_ == 0) {
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return false;
    }
    started_ = false;
    return true;
  }

  void Close() override {
    if (dev_ == 0) return;
    SDL_CloseAudioDevice(dev_);
    dev_ = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  bool Write(const int16_t* samples, int count) override {
    if (dev_ == 0) return false;
    if (SDL_QueueAudio(dev_, samples, static_cast<Uint32>(count) * 2) != 0) return false;
    if (!started_) {
      SDL_PauseAudioDevice(dev_, 0);
      started_ = true;
    }
    return true;
  }

  uint32_t QueuedBytes() override { return dev_ == 0 ? 0 : SDL_GetQueuedAudioSize(dev_); }

  void Reset() override {
    if (dev_ != 0) SDL_ClearQueuedAudio(dev_);
  }

 private:
  SDL_AudioDeviceID dev_ = 0;
  bool started_ = false;
};

// A 16-cell beeper word comes earliest cell first (bit 15); the packed
// queue wants the earliest cell lowest.
constexpr std::array<uint8_t, 256> MakeReversedBytes() {
  std::array<uint8_t, 256> t{};
  for (unsigned v = 0; v < 256; ++v)
    for (unsigned b = 0; b < 8; ++b)
      if (v & (1u << b)) t[v] = static_cast<uint8_t>(t[v] | (0x80u >> b));
  return t;
}
constexpr std::array<uint8_t, 256> kReversedBytes = MakeReversedBytes();

// The bit order of each 16-bit quarter of x reversed, all four at once.
inline uint64_t ReverseEach16(uint64_t x) {
  x = ((x >> 1) & 0x5555555555555555ull) | ((x & 0x5555555555555555ull) << 1);
  x = ((x >> 2) & 0x3333333333333333ull) | ((x & 0x3333333333333333ull) << 2);
  x = ((x >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((x & 0x0F0F0F0F0F0F0F0Full) << 4);
  return ((x >> 8) & 0x00FF00FF00FF00FFull) | ((x & 0x00FF00FF00FF00FFull) << 8);
}

// Set bits of a word, without assuming the processor's popcount instruction.
inline unsigned OnesIn(uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555ull;
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<unsigned>((x * 0x0101010101010101ull) >> 56);
}

inline uint64_t LowBits(unsigned n) { return n >= 64 ? ~0ull : (1ull << n) - 1; }

// Whether every entry of p[0..n) equals the first: each is compared with the
// next, all in one memcmp, which runs far faster than a loop of our own.
template <class T>
bool AllSame(const T* p, size_t n) {
  return n < 2 || std::memcmp(p, p + 1, (n - 1) * sizeof(T)) == 0;
}

// The queues skip what they are done with and drop it only once it is at
// least `least` and no less than what remains, so that a queue that stays
// full (a device playing slower than the machine) moves each item at most
// about once instead of moving the whole queue every frame. Returns the head.
template <class T>
size_t DropFront(std::vector<T>& queue, size_t head, size_t least) {
  if (head < least || head < queue.size() - head) return head;
  queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(head));
  return 0;
}

constexpr size_t kDropWords = 512;
constexpr size_t kDropPcm = 8192;
constexpr size_t kDropSamples = 16 * TWaveSoundOutput::kBufferSamples;

}  // namespace

std::unique_ptr<TWaveDevice> MakeSdlWaveDevice() { return std::make_unique<SdlWaveDevice>(); }

TWaveSoundOutput::TWaveSoundOutput(std::unique_ptr<TWaveDevice> device) : device_(std::move(device)) {
  // Room for twice the kept input plus one frame's worth (what is skipped
  // is never more than what remains), so feeding never allocates.
  pcm_.reserve(2 * (kPcmKept + 8192) + kDropPcm);
  bitWords_.reserve(2 * ((kBitsKept + 65536) / 64 + 2) + kDropWords);
  out_.reserve(2 * (kOutLimit + kBufferSamples) + kDropSamples);
}

TWaveSoundOutput::~TWaveSoundOutput() { Close(); }

void TWaveSoundOutput::Open() {
  if (open_ || !device_) return;
  if (!device_->Open()) return;  // no device: silent
  open_ = true;
}

void TWaveSoundOutput::FeedFrame(const int16_t* aySamples, int ayCount, const uint16_t* beeperWords,
                                 int beeperCount) {
  if (!open_) return;
  if (aySamples != nullptr && ayCount > 0) {
    const size_t n = static_cast<size_t>(ayCount);
    const int16_t last = aySamples[n - 1];
    size_t same = n;
    if (!AllSame(aySamples, n)) {
      same = 1;  // some sample differs from the last, so this stops
      while (aySamples[n - 1 - same] == last) ++same;
    } else if (PcmQueued() > 0 && pcm_.back() == last) {
      same += pcmSame_;
    }
    pcmSame_ = same;
    pcm_.insert(pcm_.end(), aySamples, aySamples + ayCount);
  }
  if (beeperWords != nullptr && beeperCount > 0) {
    size_t at = bitHead_ + bitCount_;
    // Words past the last cell are kept zero, so cells are ORed in; one more
    // word than the cells need lets a count read two words without a test.
    bitWords_.resize((at + 16 * static_cast<size_t>(beeperCount) + 63) / 64 + 1, 0);
    uint64_t* words = bitWords_.data();
    // A silent beeper (the usual case) leaves the new words zero as they are.
    const bool silent = beeperWords[0] == 0 && AllSame(beeperWords, static_cast<size_t>(beeperCount));
    int w = silent ? beeperCount : 0;
    // Four beeper words make one queue word's worth of cells, which lands
    // across at most two queue words at the same bit offset every time.
    const unsigned groupShift = at & 63;
    for (; w + 4 <= beeperCount; w += 4, at += 64) {
      uint64_t cells = static_cast<uint64_t>(beeperWords[w]) | static_cast<uint64_t>(beeperWords[w + 1]) << 16 |
                       static_cast<uint64_t>(beeperWords[w + 2]) << 32 |
                       static_cast<uint64_t>(beeperWords[w + 3]) << 48;
      // A tone's cells come mostly in groups all off or all on, which read
      // the same either way round; off ones leave the zero words as they are.
      if (cells + 1 > 1)
        cells = ReverseEach16(cells);
      else if (cells == 0)
        continue;
      words[at >> 6] |= cells << groupShift;
      words[(at >> 6) + 1] |= (cells >> 1) >> (63 - groupShift);  // a shift of 64 taken in two
    }
    for (; w < beeperCount; ++w, at += 16) {
      const uint16_t word = beeperWords[w];
      const uint64_t cells = static_cast<uint64_t>(kReversedBytes[word >> 8]) |
                             static_cast<uint64_t>(kReversedBytes[word & 0xFF]) << 8;
      const unsigned shift = at & 63;
      words[at >> 6] |= cells << shift;
      if (shift > 48) words[(at >> 6) + 1] |= cells >> (64 - shift);
    }
    bitCount_ += 16 * static_cast<size_t>(beeperCount);
  }
  if (PcmQueued() > kPcmKept) {
    const size_t drop = PcmQueued() - kPcmKept;
    DropPcm(drop);
    pcmPos_ = std::max(0.0, pcmPos_ - static_cast<double>(drop));
  }
  if (bitCount_ > kBitsKept) {
    const size_t drop = bitCount_ - kBitsKept;
    DropCells(drop);
    bitPos_ = std::max(0.0, bitPos_ - static_cast<double>(drop));
  }
  MixToOutput();
}

double TWaveSoundOutput::AddCellsOneByOne(double sum, unsigned whole) {
  for (unsigned k = 0; k < whole; ++k) sum += 1.0;
  return sum;
}

void TWaveSoundOutput::DropCells(size_t n) {
  bitHead_ += n;
  bitCount_ -= n;
  if (DropFront(bitWords_, bitHead_ >> 6, kDropWords) == 0) bitHead_ &= 63;
}

void TWaveSoundOutput::DropPcm(size_t n) {
  pcmHead_ = DropFront(pcm_, pcmHead_ + n, kDropPcm);
  pcmSame_ = std::min(pcmSame_, PcmQueued());
}

namespace {

// Cell p of the packed words, counted from the first word's lowest bit.
inline unsigned CellAt(const uint64_t* words, size_t p) { return (words[p >> 6] >> (p & 63)) & 1; }

// Set cells among [a, b) of the packed words.
unsigned OnesBetween(const uint64_t* words, size_t a, size_t b) {
  if (a >= b) return 0;
  const size_t wa = a >> 6, wb = (b - 1) >> 6;
  const unsigned shift = a & 63;
  const uint64_t head = words[wa] >> shift;
  if (b - a <= 64) {
    // The cells from a on, out of this word and the next (a shift of 64 taken in two).
    const uint64_t cells = head | ((words[wa + 1] << 1) << (63 - shift));
    return OnesIn(cells & LowBits(static_cast<unsigned>(b - a)));
  }
  unsigned n = OnesIn(head);
  for (size_t k = wa + 1; k < wb; ++k) n += OnesIn(words[k]);
  return n + OnesIn(words[wb] & LowBits(static_cast<unsigned>(((b - 1) & 63) + 1)));
}

// The first cell at or after a that is not `on`, looking no further than b;
// b when there is none. Cells past the queue's last are off.
size_t RunEnd(const uint64_t* words, size_t a, size_t b, bool on) {
  if (a >= b) return b;
  const uint64_t flip = on ? ~0ull : 0;
  size_t k = a >> 6;
  const uint64_t other = (words[k] ^ flip) >> (a & 63);
  if (other != 0) return std::min(b, a + static_cast<size_t>(std::countr_zero(other)));
  // The words after it up to b, all at once when they are all alike (a
  // silent frame), else one by one.
  const size_t kEnd = (b + 63) >> 6;
  if (++k >= kEnd || (words[k] == flip && AllSame(words + k, kEnd - k))) return b;
  while (words[k] == flip) ++k;  // one differs
  return std::min(b, (k << 6) + static_cast<size_t>(std::countr_zero(words[k] ^ flip)));
}

// What one mix call reads; positions and counts stay far below 2^53, so
// they are signed: one instruction converts each way.
struct MixInput {
  const int16_t* pcm;
  double pcmLimit;        // a sample interpolates only below it: the queued count less one
  const uint64_t* words;  // the cell queue's first cell is bit bitHead
  int64_t bitHead;
  double bitLimit;
  double pcmStep, bitStep, ayGain, beepGain;
  double flatAy;  // a silent AY's sample times ayGain
  // Samples step forward through the cells (a sample's span is never empty),
  // so runs of cells all off or all on may be mixed by their own loops.
  bool runs;
};

struct MixRunning {
  double pcmPos, bitPos, dc;
};

// The sum of the cells over [bitPos, bitEnd), which touches two cells or
// more, the first and last starting at firstStart and lastStart: the first
// counts from bitPos to its end, the last from its start to bitEnd, the
// middle ones whole, added in cell order one addition each, as a plain loop
// over the cells adds them. A cell that is off adds nothing: times 0.0 or
// 1.0 is exact, and adding 0.0 to the sum (never -0.0) leaves it as it is.
inline double CellSum(double bitPos, double bitEnd, double firstStart, double lastStart, unsigned firstOn,
                      unsigned lastOn, unsigned middle) {
  const double firstPart = (firstStart + 1.0) - bitPos;
  const double sum = TWaveSoundOutput::AddWholeCells(firstPart * firstOn, middle);
  return sum + (bitEnd - lastStart) * lastOn;
}

// The average over [bitPos, bitEnd) when it touches one cell, or more cells
// than one read of two words holds.
double CellRunAverage(const MixInput& in, double bitPos, double bitEnd, int64_t first, int64_t end) {
  const double len = bitEnd - bitPos;
  const size_t a = static_cast<size_t>(in.bitHead + first), b = static_cast<size_t>(in.bitHead + end);
  if (b - a == 1) {
    if (!CellAt(in.words, a)) return 0.0;
    return (std::min(bitEnd, static_cast<double>(first) + 1.0) - bitPos) / len;
  }
  const double sum = CellSum(bitPos, bitEnd, static_cast<double>(first), static_cast<double>(end - 1),
                             CellAt(in.words, a), CellAt(in.words, b - 1), OnesBetween(in.words, a + 1, b - 1));
  return sum / len;
}

// The 64 cells from cell p of the queue on (the queue keeps a word past its
// last cell; a shift of 64 taken in two).
inline uint64_t CellsFrom(const MixInput& in, int64_t p) {
  const int64_t at = in.bitHead + p;
  const unsigned shift = static_cast<unsigned>(at & 63);
  const uint64_t* w = in.words + (at >> 6);
  return (w[0] >> shift) | ((w[1] << 1) << (63 - shift));
}

// The cells a mix loop is given: all off, all on, or any.
enum class Cells { kOff, kOn, kAny };

// Mixes up to count samples into out and returns how many, fewer when the
// input runs out or a sample would reach cellLimit. kOff / kOn: every cell
// below cellLimit is off / on. kAny stops after a sample whose cells are all
// alike when the rest of the 64 from its first on are too, so that a run
// loop can take over.
// kFlatAy: every AY sample the call reads is the same.
template <Cells kCells, bool kFlatAy>
size_t MixSamples(const MixInput& in, MixRunning& run, int16_t* out, size_t count, double cellLimit) {
  // The running values live in locals: as members they would be stored and
  // loaded again around every sample.
  double pcmPos = run.pcmPos, bitPos = run.bitPos, dc = run.dc;
  // The first cell a sample touches is the one the last sample ended in.
  int64_t first = static_cast<int64_t>(bitPos);
  double firstStart = static_cast<double>(first);
  // Cells all off average exactly 0.
  const double offBeep = (2.0 * 0.0 - 1.0) * in.beepGain;
  // A silent AY and cells all off: every sample adds the same two terms.
  const double offFlat = in.flatAy + offBeep;
  size_t k = 0;
  for (; k < count; ++k) {
    const double bitEnd = bitPos + in.bitStep;
    // pcmPos below the limit: its whole part and the sample after it are queued.
    if (!(pcmPos < in.pcmLimit) || !(bitEnd < cellLimit)) break;
    // An interpolation between equal samples gives that sample: the
    // fraction times a difference of 0 is +0.
    double ayPart = in.flatAy;
    if constexpr (!kFlatAy) {
      const int64_t i = static_cast<int64_t>(pcmPos);
      const int16_t* pcm = in.pcm;
      ayPart = (pcm[i] + (pcmPos - static_cast<double>(i)) * (pcm[i + 1] - pcm[i])) * in.ayGain;
    }
    const int64_t whole = static_cast<int64_t>(bitEnd);
    const double wholeStart = static_cast<double>(whole);
    double beep = offBeep;
    if constexpr (kCells != Cells::kOff) {
      // Average of the beeper cells over [bitPos, bitEnd), partial cells weighted.
      const double len = bitEnd - bitPos;
      // bitEnd is positive: its ceiling is its whole part, plus one past a
      // fraction, and no more than the cell count since bitEnd is below it.
      const bool fraction = wholeStart < bitEnd;
      const int64_t end = whole + (fraction ? 1 : 0);
      const double lastStart = fraction ? wholeStart : wholeStart - 1.0;
      const int64_t n = end - first;  // at least 1 while samples step forward
      double avg;
      if constexpr (kCells == Cells::kOn) {
        // The cell sum of the plain mix, all cells on, counted in doubles:
        // two cells or more when the last starts past the first.
        if (lastStart > firstStart) [[likely]] {
          const double sum = TWaveSoundOutput::AddWholeCells((firstStart + 1.0) - bitPos, lastStart - firstStart - 1.0);
          avg = (sum + (bitEnd - lastStart)) / len;
        } else {
          avg = (std::min(bitEnd, firstStart + 1.0) - bitPos) / len;
        }
      } else if (!(len > 0)) {
        avg = 0.5;
      } else if (n >= 2 && n < 64) [[likely]] {
        const uint64_t mask = (1ull << n) - 1;
        // The 64 cells from the first on: when those the sample does not
        // reach are like its own, a run of two samples or more begins.
        const uint64_t window = CellsFrom(in, first);
        const uint64_t cells = window & mask;
        avg = 0.0;  // the sum of cells that are all off is exactly 0
        if (cells != 0) {
          unsigned firstOn = 1, lastOn = 1, middle = static_cast<unsigned>(n - 2);
          if (cells != mask) {
            firstOn = static_cast<unsigned>(cells & 1);
            lastOn = static_cast<unsigned>(cells >> (n - 1));
            middle = OnesIn(cells) - firstOn - lastOn;
          } else if (window == ~0ull && in.runs) {
            count = k + 1;  // for the loop of cells on
          }
          avg = CellSum(bitPos, bitEnd, firstStart, lastStart, firstOn, lastOn, middle) / len;
        } else if (window == 0 && in.runs) {
          count = k + 1;  // for the loop of cells off
        }
      } else {
        avg = CellRunAverage(in, bitPos, bitEnd, first, end);
      }
      beep = (2.0 * avg - 1.0) * in.beepGain;
    }
    dc += (beep - dc) * 0.0015;
    // Clamped first, the conversion's truncation is the whole part taken
    // before. Compares that take the bound unless the value is inside it
    // leave the compiler free to use the processor's max and min.
    const double v = (kFlatAy && kCells == Cells::kOff ? offFlat : ayPart + beep) - dc;
    const double floor = v > -32768.0 ? v : -32768.0;
    out[k] = static_cast<int16_t>(static_cast<int>(floor < 32767.0 ? floor : 32767.0));
    pcmPos += in.pcmStep;
    bitPos = bitEnd;
    first = whole;
    firstStart = wholeStart;
  }
  run = {pcmPos, bitPos, dc};
  return k;
}

template <bool kFlatAy>
size_t MixCells(Cells cells, const MixInput& in, MixRunning& run, int16_t* out, size_t count, double cellLimit) {
  switch (cells) {
    case Cells::kOff: return MixSamples<Cells::kOff, kFlatAy>(in, run, out, count, cellLimit);
    case Cells::kOn: return MixSamples<Cells::kOn, kFlatAy>(in, run, out, count, cellLimit);
    default: return MixSamples<Cells::kAny, kFlatAy>(in, run, out, count, cellLimit);
  }
}

// Mixes up to count samples, a run of cells all off or all on at a time
// where a sample fits in one, and returns how many; fewer when the input
// runs out. Runs are looked for no further than cell reach of the queue.
size_t MixChunk(const MixInput& in, MixRunning& run, int16_t* out, size_t count, bool flatAy, size_t reach) {
  size_t k = 0;
  while (k < count) {
    Cells cells = Cells::kAny;
    double cellLimit = in.bitLimit;
    // Looked for only while a sample has cells left to mix.
    if (in.runs && run.bitPos + in.bitStep < in.bitLimit) {
      const size_t a = static_cast<size_t>(in.bitHead) + static_cast<size_t>(run.bitPos);
      const bool on = CellAt(in.words, a) != 0;
      const size_t end = RunEnd(in.words, a, static_cast<size_t>(in.bitHead) + reach, on);
      const double limit = std::min(static_cast<double>(end - static_cast<size_t>(in.bitHead)), in.bitLimit);
      if (run.bitPos + in.bitStep < limit) {
        cells = on ? Cells::kOn : Cells::kOff;
        cellLimit = limit;
      }
    }
    const size_t got = flatAy ? MixCells<true>(cells, in, run, out + k, count - k, cellLimit)
                              : MixCells<false>(cells, in, run, out + k, count - k, cellLimit);
    // None mixed: the input ran out (a run loop is only started when its
    // first sample's cells are in the run).
    if (got == 0) break;
    k += got;
  }
  return k;
}

}  // namespace

void TWaveSoundOutput::MixToOutput() {
  const double pcmStep = PcmRate / kOutputRate;
  const double bitStep = BitRate / kOutputRate;
  if (!(pcmStep > 0) || !(bitStep > 0)) return;
  const double bitLimit = static_cast<double>(bitCount_);
  // The AY samples from the first one read on are all one value.
  const bool flatAy = pcmSame_ > 0 && PcmQueued() - pcmSame_ <= static_cast<size_t>(pcmPos_);
  const double ayGain = 1.8 * Volume;
  const MixInput in{pcm_.data() + pcmHead_,
                    static_cast<double>(PcmQueued()) - 1.0,
                    bitWords_.data(),
                    static_cast<int64_t>(bitHead_),
                    bitLimit,
                    pcmStep,
                    bitStep,
                    ayGain,
                    8200.0 * Volume * BeeperScale,
                    flatAy ? static_cast<double>(pcm_.back()) * ayGain : 0.0,
                    // Below the cell count a step of more than its 2^-50th
                    // moves every position on.
                    bitStep > bitLimit * 0x1p-50};
  MixRunning run{pcmPos_, bitPos_, dc_};
  size_t room = kOutLimit - std::min(kOutLimit, OutQueued());
  // Runs of cells are looked for only as far as the mix can reach: behind a
  // slow device the queue holds seconds of cells.
  const double reach =
      std::min(static_cast<double>(bitCount_), std::ceil(bitPos_ + static_cast<double>(room) * bitStep) + 1.0);
  // The samples go through a buffer on the stack, not a push_back each.
  std::array<int16_t, 1024> chunk;
  while (room > 0) {
    const size_t want = std::min(room, chunk.size());
    const size_t got = MixChunk(in, run, chunk.data(), want, flatAy, static_cast<size_t>(reach));
    out_.insert(out_.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
    room -= got;
    if (got < want) break;
  }
  dc_ = run.dc;
  double pcmPos = run.pcmPos, bitPos = run.bitPos;
  const size_t pi = static_cast<size_t>(pcmPos);
  if (pi >= 4097 && PcmQueued() > pi) {
    DropPcm(pi);
    pcmPos -= static_cast<double>(pi);
  }
  pcmPos_ = pcmPos;
  const size_t bi = static_cast<size_t>(bitPos);
  if (bi >= 32769 && bitCount_ > bi) {
    DropCells(bi);
    bitPos -= static_cast<double>(bi);
  }
  bitPos_ = bitPos;
}

int32_t TWaveSoundOutput::BusyBufferCount() {
  // With no slot in use there is nothing to ask the device (each question
  // takes the audio thread's lock).
  if (!open_ || slotsInUse_ == 0) return 0;
  const uint32_t bytes = device_->QueuedBytes();
  const int busy = static_cast<int>((bytes + kBufferSamples * 2 - 1) / (kBufferSamples * 2));
  return std::min(busy, slotsInUse_);
}

void TWaveSoundOutput::Pump() {
  if (!open_) return;
  // Reclaim the slots whose buffers the device has played.
  slotsInUse_ = BusyBufferCount();
  if (playing_) {
    if (slotsInUse_ == 0 && OutQueued() <= static_cast<size_t>(kBufferSamples - 1)) playing_ = false;
  }
  if (!playing_) {
    if (OutQueued() < static_cast<size_t>(kStartSamples)) return;
    playing_ = true;
  }
  while (OutQueued() >= static_cast<size_t>(kBufferSamples)) {
    if (slotsInUse_ >= kSlotCount) break;
    const bool ok = device_->Write(out_.data() + outHead_, kBufferSamples);
    outHead_ += kBufferSamples;
    if (!ok) break;  // those 960 samples are lost
    ++slotsInUse_;
  }
  outHead_ = DropFront(out_, outHead_, kDropSamples);
}

void TWaveSoundOutput::Reset() {
  out_.clear();
  outHead_ = 0;
  pcm_.clear();
  pcmHead_ = pcmSame_ = 0;
  bitWords_.clear();
  bitHead_ = bitCount_ = 0;
  playing_ = false;
  pcmPos_ = bitPos_ = dc_ = 0;
  if (open_) device_->Reset();
  slotsInUse_ = 0;
}

void TWaveSoundOutput::Close() {
  if (open_) {
    Reset();
    device_->Close();
  }
  open_ = false;
}

}  // namespace kvl
