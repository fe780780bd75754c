#pragma once
// The PC's sound output: the machine's AY samples and beeper bits are
// resampled and mixed into a queue of 48 kHz mono 16-bit samples, which is
// handed to the audio device in buffers of 960 samples (20 ms). There is no
// audio callback and no thread of ours: the frame timer feeds and pumps once
// per machine frame. Without an audio device the output stays closed and the
// program runs silent.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace kvl {

// The audio device behind the output: 48 kHz, mono, signed 16-bit, fed by
// queueing whole buffers. The SDL2 audio queue serves the program; tests use
// a fake.
class TWaveDevice {
 public:
  virtual ~TWaveDevice() = default;
  // Opens the default output device; false when there is none.
  virtual bool Open() = 0;
  virtual void Close() = 0;
  // Queues samples for playback (starts the device on first use); false on failure.
  virtual bool Write(const int16_t* samples, int count) = 0;
  // Bytes still waiting to be played.
  virtual uint32_t QueuedBytes() = 0;
  // Drops everything queued at once.
  virtual void Reset() = 0;
};

// The SDL2 audio queue; the audio subsystem is started on Open and stopped on Close.
std::unique_ptr<TWaveDevice> MakeSdlWaveDevice();

class TWaveSoundOutput {
 public:
  static constexpr int kOutputRate = 48000;
  static constexpr int kBufferSamples = 960;
  static constexpr int kSlotCount = 10;
  static constexpr int kStartSamples = 3840;
  static constexpr size_t kOutLimit = 96000;
  static constexpr size_t kPcmKept = 240000;
  static constexpr size_t kBitsKept = 1800000;

  // sum (0..1, a partial cell) plus 1.0 for each of whole cells (a whole
  // number below 2^32), added one at a time in floating point, the way the
  // mix has always summed them.
  static double AddWholeCells(double sum, double whole) {
    // Adding whole at once gives what adding 1.0 whole times gives whenever
    // the one sum is exact: then every step on the way is exact too. With
    // whole 0 or at least sum, t - whole is exact and shows whether t is.
    const double t = sum + whole;
    if (t - whole == sum) [[likely]]
      return t;
    return AddCellsOneByOne(sum, static_cast<unsigned>(whole));
  }

  // Without a device the output never opens (used where no sound is wanted).
  explicit TWaveSoundOutput(std::unique_ptr<TWaveDevice> device);
  ~TWaveSoundOutput();
  TWaveSoundOutput(const TWaveSoundOutput&) = delete;
  TWaveSoundOutput& operator=(const TWaveSoundOutput&) = delete;

  void Open();
  bool IsOpen() const { return open_; }
  void FeedFrame(const int16_t* aySamples, int ayCount, const uint16_t* beeperWords, int beeperCount);
  void MixToOutput();
  void Pump();
  int32_t BusyBufferCount();
  void Reset();
  void Close();

  // Rates and levels the frame timer sets before each feed.
  double PcmRate = 110250.0;
  double BitRate = 882000.0;
  double Volume = 100.0 / 127.0;
  double BeeperScale = 1.0;

  // State, readable for the debug panel and tests.
  bool Playing() const { return playing_; }
  size_t OutQueued() const { return out_.size() - outHead_; }
  std::span<const int16_t> OutQueue() const { return {out_.data() + outHead_, OutQueued()}; }
  size_t PcmQueued() const { return pcm_.size() - pcmHead_; }
  size_t BitsQueued() const { return bitCount_; }
  double PcmPos() const { return pcmPos_; }
  double BitPos() const { return bitPos_; }
  int SlotsInUse() const { return slotsInUse_; }

 private:
  static double AddCellsOneByOne(double sum, unsigned whole);
  void DropCells(size_t n);
  void DropPcm(size_t n);

  std::unique_ptr<TWaveDevice> device_;
  bool open_ = false;
  bool playing_ = false;
  double pcmPos_ = 0;
  double bitPos_ = 0;
  double dc_ = 0;
  // The AY samples from pcmHead_ on; those before it are done with.
  std::vector<int16_t> pcm_;
  size_t pcmHead_ = 0;
  // How many of the queued AY samples at the end all equal the last one: a
  // silent AY gives one value for whole frames, which mixes without being
  // interpolated sample by sample.
  size_t pcmSame_ = 0;
  // The beeper cells, packed 64 to a word, earliest in the lowest bit. The
  // queue's first cell is bit bitHead_ of the words; consumed cells are only
  // skipped, and the words before the head are dropped a block at a time.
  std::vector<uint64_t> bitWords_;
  size_t bitHead_ = 0;
  size_t bitCount_ = 0;
  // Samples before outHead_ went to the device; they are dropped a block at
  // a time, since the queue can hold two seconds when the device runs slow.
  std::vector<int16_t> out_;
  size_t outHead_ = 0;
  // The SDL queue has no per-buffer done flag: a slot counts as busy while the
  // device still holds its bytes, so the slots in use follow the queued bytes.
  int slotsInUse_ = 0;
};

}  // namespace kvl
