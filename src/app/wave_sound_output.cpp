#include "app/wave_sound_output.h"

#include <SDL.h>

#include <algorithm>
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

}  // namespace

std::unique_ptr<TWaveDevice> MakeSdlWaveDevice() { return std::make_unique<SdlWaveDevice>(); }

TWaveSoundOutput::TWaveSoundOutput(std::unique_ptr<TWaveDevice> device) : device_(std::move(device)) {
  // Room for the kept input plus one frame's worth, so feeding never allocates.
  pcm_.reserve(kPcmKept + 8192);
  bits_.reserve(kBitsKept + 65536);
  out_.reserve(kOutLimit + kBufferSamples);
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
    const size_t base = bits_.size();
    bits_.resize(base + 16 * static_cast<size_t>(beeperCount));
    uint8_t* d = bits_.data() + base;
    for (int w = 0; w < beeperCount; ++w) {
      const uint16_t word = beeperWords[w];
      for (int b = 15; b >= 0; --b) *d++ = static_cast<uint8_t>((word >> b) & 1);
    }
  }
  if (pcm_.size() > kPcmKept) {
    const size_t drop = pcm_.size() - kPcmKept;
    pcm_.erase(pcm_.begin(), pcm_.begin() + static_cast<std::ptrdiff_t>(drop));
    pcmPos_ = std::max(0.0, pcmPos_ - static_cast<double>(drop));
  }
  if (bits_.size() > kBitsKept) {
    const size_t drop = bits_.size() - kBitsKept;
    bits_.erase(bits_.begin(), bits_.begin() + static_cast<std::ptrdiff_t>(drop));
    bitPos_ = std::max(0.0, bitPos_ - static_cast<double>(drop));
  }
  MixToOutput();
}

double TWaveSoundOutput::AddWholeCells(double sum, unsigned whole) {
  // Adding whole at once gives what adding 1.0 whole times gives whenever
  // the one sum is exact: then every step on the way is exact too. With
  // whole 0 or at least sum, t - whole is exact and shows whether t is.
  const double t = sum + whole;
  if (t - whole == sum) return t;
  for (unsigned k = 0; k < whole; ++k) sum += 1.0;
  return sum;
}

void TWaveSoundOutput::MixToOutput() {
  const double pcmStep = PcmRate / kOutputRate;
  const double bitStep = BitRate / kOutputRate;
  if (!(pcmStep > 0) || !(bitStep > 0)) return;
  const double ayGain = 1.8 * Volume;
  const double beepGain = 8200.0 * Volume * BeeperScale;
  const size_t bitCount = bits_.size();
  while (out_.size() < kOutLimit) {
    const size_t i = static_cast<size_t>(pcmPos_);
    if (i + 1 >= pcm_.size()) break;
    const double bitEnd = bitPos_ + bitStep;
    if (!(bitEnd < static_cast<double>(bitCount))) break;
    const double ay = pcm_[i] + (pcmPos_ - static_cast<double>(i)) * (pcm_[i + 1] - pcm_[i]);

    // Average of the beeper bits over [bitPos, bitEnd), partial cells weighted.
    double avg = 0.5;
    const double len = bitEnd - bitPos_;
    if (len > 0) {
      double sum = 0;
      const size_t first = static_cast<size_t>(bitPos_);
      const size_t end = std::min(bitCount, static_cast<size_t>(std::ceil(bitEnd)));
      // Only the first and last cells can be partial; the others weigh 1. The
      // sum takes its terms in cell order, as one addition each, so that it
      // comes out the same to the last bit whatever the run of cells.
      const auto partial = [&](size_t j) {
        const double lo = std::max(bitPos_, static_cast<double>(j));
        const double hi = std::min(bitEnd, static_cast<double>(j) + 1.0);
        if (hi > lo) sum += hi - lo;
      };
      if (first < end) {
        if (bits_[first]) partial(first);
        if (end - first > 1) {
          unsigned whole = 0;
          for (size_t j = first + 1; j + 1 < end; ++j) whole += bits_[j];
          sum = AddWholeCells(sum, whole);
          if (bits_[end - 1]) partial(end - 1);
        }
      }
      avg = sum / len;
    }
    const double beep = (2.0 * avg - 1.0) * beepGain;
    dc_ += (beep - dc_) * 0.0015;
    double s = std::trunc(ay * ayGain + beep - dc_);
    s = std::clamp(s, -32768.0, 32767.0);
    out_.push_back(static_cast<int16_t>(s));
    pcmPos_ += pcmStep;
    bitPos_ = bitEnd;
  }
  const size_t pi = static_cast<size_t>(pcmPos_);
  if (pi >= 4097 && pcm_.size() > pi) {
    pcm_.erase(pcm_.begin(), pcm_.begin() + static_cast<std::ptrdiff_t>(pi));
    pcmPos_ -= static_cast<double>(pi);
  }
  const size_t bi = static_cast<size_t>(bitPos_);
  if (bi >= 32769 && bits_.size() > bi) {
    bits_.erase(bits_.begin(), bits_.begin() + static_cast<std::ptrdiff_t>(bi));
    bitPos_ -= static_cast<double>(bi);
  }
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
    if (slotsInUse_ == 0 && out_.size() <= static_cast<size_t>(kBufferSamples - 1)) playing_ = false;
  }
  if (!playing_) {
    if (out_.size() < static_cast<size_t>(kStartSamples)) return;
    playing_ = true;
  }
  while (out_.size() >= static_cast<size_t>(kBufferSamples)) {
    if (slotsInUse_ >= kSlotCount) return;
    const bool ok = device_->Write(out_.data(), kBufferSamples);
    out_.erase(out_.begin(), out_.begin() + kBufferSamples);
    if (!ok) return;  // those 960 samples are lost
    ++slotsInUse_;
  }
}

void TWaveSoundOutput::Reset() {
  out_.clear();
  pcm_.clear();
  bits_.clear();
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
