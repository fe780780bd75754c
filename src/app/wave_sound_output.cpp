#include "app/wave_sound_output.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cmath>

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
    want.samples = TWaveSoundOutput::kBufferSamples;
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

// Set bits of a word, without assuming the processor's popcount instruction.
inline unsigned OnesIn(uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555ull;
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<unsigned>((x * 0x0101010101010101ull) >> 56);
}

inline uint64_t LowBits(unsigned n) { return n >= 64 ? ~0ull : (1ull << n) - 1; }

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
  if (aySamples != nullptr && ayCount > 0) pcm_.insert(pcm_.end(), aySamples, aySamples + ayCount);
  if (beeperWords != nullptr && beeperCount > 0) {
    size_t at = bitHead_ + bitCount_;
    // Words past the last cell are kept zero, so cells are ORed in; one more
    // word than the cells need lets a count read two words without a test.
    bitWords_.resize((at + 16 * static_cast<size_t>(beeperCount) + 63) / 64 + 1, 0);
    uint64_t* words = bitWords_.data();
    for (int w = 0; w < beeperCount; ++w, at += 16) {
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

bool TWaveSoundOutput::Cell(size_t j) const {
  const size_t p = bitHead_ + j;
  return (bitWords_[p >> 6] >> (p & 63)) & 1;
}

// Set cells among [from, to) of the queue.
unsigned TWaveSoundOutput::CountOnes(size_t from, size_t to) const {
  if (from >= to) return 0;
  const size_t a = bitHead_ + from, b = bitHead_ + to;
  const size_t wa = a >> 6, wb = (b - 1) >> 6;
  const uint64_t* words = bitWords_.data();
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

void TWaveSoundOutput::DropCells(size_t n) {
  bitHead_ += n;
  bitCount_ -= n;
  if (DropFront(bitWords_, bitHead_ >> 6, kDropWords) == 0) bitHead_ &= 63;
}

void TWaveSoundOutput::DropPcm(size_t n) { pcmHead_ = DropFront(pcm_, pcmHead_ + n, kDropPcm); }

void TWaveSoundOutput::MixToOutput() {
  const double pcmStep = PcmRate / kOutputRate;
  const double bitStep = BitRate / kOutputRate;
  if (!(pcmStep > 0) || !(bitStep > 0)) return;
  const double ayGain = 1.8 * Volume;
  const double beepGain = 8200.0 * Volume * BeeperScale;
  // Positions and counts stay far below 2^53, so signed conversions (one
  // instruction each way) give what the unsigned ones would.
  const int64_t bitCount = static_cast<int64_t>(bitCount_);
  const double bitLimit = static_cast<double>(bitCount);
  const int64_t pcmCount = static_cast<int64_t>(PcmQueued());
  const int16_t* pcm = pcm_.data() + pcmHead_;
  const uint64_t* words = bitWords_.data();
  const int64_t bitHead = static_cast<int64_t>(bitHead_);
  // The running values live in locals for the loop: as members they would be
  // stored and loaded again around every sample. The samples go through a
  // buffer on the stack for the same reason.
  double pcmPos = pcmPos_, bitPos = bitPos_, dc = dc_;
  size_t room = kOutLimit - std::min(kOutLimit, OutQueued());
  constexpr size_t kChunk = 1024;
  std::array<int16_t, kChunk> chunk;
  bool inputLeft = true;
  while (room > 0 && inputLeft) {
    const size_t batch = std::min(room, kChunk);
    size_t k = 0;
    for (; k < batch; ++k) {
      const int64_t i = static_cast<int64_t>(pcmPos);
      const double bitEnd = bitPos + bitStep;
      if (i + 1 >= pcmCount || !(bitEnd < bitLimit)) {
        inputLeft = false;
        break;
      }
      const double ay = pcm[i] + (pcmPos - static_cast<double>(i)) * (pcm[i + 1] - pcm[i]);

      // Average of the beeper cells over [bitPos, bitEnd), partial cells
      // weighted: only the first and the last cell can be partial, the
      // others weigh 1. The terms are added in cell order, one addition
      // each, so the sum is the same to the last bit whatever the cells.
      double avg = 0.5;
      const double len = bitEnd - bitPos;
      if (len > 0) {
        const int64_t first = static_cast<int64_t>(bitPos);
        // bitEnd is positive: its ceiling is its whole part, plus one past a
        // fraction, and no more than bitCount since bitEnd is below it.
        const int64_t whole = static_cast<int64_t>(bitEnd);
        const int64_t end = whole + (static_cast<double>(whole) < bitEnd ? 1 : 0);
        const int64_t n = end - first;  // at least 1, as bitPos < bitEnd
        // The first cell runs from bitPos to the next whole cell or bitEnd.
        const double firstPart = std::min(bitEnd, static_cast<double>(first) + 1.0) - bitPos;
        double sum;
        if (n == 1) {
          sum = Cell(static_cast<size_t>(first)) ? firstPart : 0.0;
        } else {
          unsigned firstOn, lastOn, middle;
          if (n < 64) {
            // The n cells from first on, out of its word and the next (the
            // queue keeps a word past its last cell; a shift of 64 taken in two).
            const int64_t a = bitHead + first;
            const unsigned shift = static_cast<unsigned>(a & 63);
            const uint64_t cells =
                ((words[a >> 6] >> shift) | ((words[(a >> 6) + 1] << 1) << (63 - shift))) & ((1ull << n) - 1);
            firstOn = static_cast<unsigned>(cells & 1);
            lastOn = static_cast<unsigned>(cells >> (n - 1));
            middle = OnesIn(cells) - firstOn - lastOn;
          } else {
            firstOn = Cell(static_cast<size_t>(first));
            lastOn = Cell(static_cast<size_t>(end - 1));
            middle = CountOnes(static_cast<size_t>(first) + 1, static_cast<size_t>(end) - 1);
          }
          // A cell that is off adds nothing: times 0.0 or 1.0 is exact, and
          // adding 0.0 to the sum (never -0.0) leaves it as it is.
          sum = AddWholeCells(firstPart * firstOn, middle);
          // The last cell runs from its start to bitEnd.
          sum += (bitEnd - static_cast<double>(end - 1)) * lastOn;
        }
        avg = sum / len;
      }
      const double beep = (2.0 * avg - 1.0) * beepGain;
      dc += (beep - dc) * 0.0015;
      // Clamped first, the conversion's truncation is the whole part taken before.
      const double s = std::min(std::max(ay * ayGain + beep - dc, -32768.0), 32767.0);
      chunk[k] = static_cast<int16_t>(static_cast<int>(s));
      pcmPos += pcmStep;
      bitPos = bitEnd;
    }
    out_.insert(out_.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(k));
    room -= k;
  }
  dc_ = dc;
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
  if (!open_) return 0;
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
  pcmHead_ = 0;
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
