// Start-up states made by running a ROM: a machine driven frame by frame with
// keys pressed as a user presses them, a machine of its own to do it on, and
// the tape start-up states made from the user's own ROM files.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string_view>

#include "common/bytes.h"
#include "emulator/ay_chip.h"
#include "emulator/settings_block.h"
#include "emulator/spectrum_bus.h"
#include "emulator/spectrum_keys.h"
#include "emulator/z80.h"

namespace kvl {

// A frame in which the ROM read the whole keyboard: the Spectrum's ROMs scan
// the eight half-rows from their frame interrupt once they are up and running,
// and not while they test and clear memory.
inline bool KeyboardScanned(const TKvIoStats& frame) { return frame.byKind[kIoUla] >= 8; }
// Frames in a row of such scans before keys are pressed: the ROM's start-up
// after its interrupts come on (clearing the screen, the copyright or the menu)
// is over well within them.
inline constexpr uint32_t kKeyboardSettleFrames = 10;

// Key timing of the typing: held, then released, for this many frames each.
inline constexpr int kTypeDownFrames = 6;
inline constexpr int kTypeUpFrames = 6;

// Runs a processor and its bus one frame at a time with the keys it is told
// to hold, and notes what the start-up scripts wait for.
class TKvRomDriver {
 public:
  // noTrapRom: the slot-0 ROM at whose trap stops the frame loop serves no
  // tape block (the custom 128-0.rom), or null.
  TKvRomDriver(TKvZ80& cpu, TKvSpectrumBus& bus, const uint8_t* noTrapRom = nullptr);

  void RunFrame();
  void RunFrames(int n);
  // Only these keys pressed from now on (none: all released).
  void Hold(std::initializer_list<TKvKeyPos> keys);
  void HoldRows(const std::array<uint8_t, 8>& rows);
  // The keys held for kTypeDownFrames frames, then kTypeUpFrames frames released.
  void Type(std::initializer_list<TKvKeyPos> keys);
  // Lower-case letters, digits and blanks, one key each.
  void TypeText(std::string_view text);
  // BASIC's edit line (system variable E_LINE) starts with these bytes.
  bool EditLineIs(std::string_view bytes) const;

  // One instruction per slice, so that even a short visit of the TR-DOS ROM is seen.
  bool singleStep = false;
  int frames = 0;             // frames run
  uint32_t scanStreak = 0;    // frames in a row that scanned the keyboard
  bool trDosSeen = false;     // a slice ended with the TR-DOS ROM paged in
  bool loaderReached = false; // a trap stop at which the frame loop serves a tape block

 private:
  TKvZ80& cpu_;
  TKvSpectrumBus& bus_;
  const uint8_t* noTrapRom_;
};

// A 48K or 128K of its own: processor, bus and sound separate from the
// running machine, the same code, no TR-DOS. rom0 is paged at 0 after the
// reset, rom1 is the 128K's second ROM (the same image on the 48K).
struct TKvPrivateMachine {
  struct State {
    TKvZ80 cpu;
    TKvSpectrumBus bus;
    TKvSoundStreams sound;
  };
  State state;
  TKvSettingsBlock block = FactorySettingsBlock();
  std::array<uint8_t, kBankSize> noTrDos{};
  TKvRomDriver driver;

  TKvPrivateMachine(int32_t model, const uint8_t* rom0, const uint8_t* rom1, const uint8_t* noTrapRom);
  TKvPrivateMachine(const TKvPrivateMachine&) = delete;
  TKvPrivateMachine& operator=(const TKvPrivateMachine&) = delete;
};

// zlib's crc32 of the two ROM pages' contents: what a state made by running
// them is kept with.
uint32_t RomPagesChecksum(const TKvSpectrumBus& bus);

// A state made by running ROMs, with the checksum of the ROMs it was made
// from. A failed attempt is kept too (an empty image), so the same ROMs are
// not tried again.
struct TKvRomStateCache {
  bool made = false;
  uint32_t romKey = 0;
  ByteBuffer image;
  // True when the state must be made for these ROMs: the image is then
  // empty and counts as made for them.
  bool Renew(uint32_t key) {
    if (made && romKey == key) return false;
    made = true;
    romKey = key;
    image.clear();
    return true;
  }
};

// The tape start-up states of the custom ROMs.
enum class TKvTapeStartup : int {
  Basic48 = 0,  // 48K: BASIC with LOAD "" on the edit line, waiting for a key
  Menu128 = 1,  // 128K: the start menu waiting for a key (ENTER takes the tape loader)
  Usr0 = 2,     // 128K: 48K BASIC as after USR 0 (7FFD 0x10) with LOAD "" on the edit line
};
inline constexpr int kTapeStartupKinds = 3;

// Frames the ROMs get to reach a state that waits for a key: 10 s of emulated
// time, a few times what the original ROMs spend testing memory at start.
inline constexpr int32_t kTapeStartupFrameBudget = 500;

// Runs the ROMs on a private machine until they wait for a key, enters what
// the state needs, and keeps the result only when holding ENTER for 10 frames
// then reaches the tape loader. An SNA image (48K for Basic48, else 128K);
// empty when the ROMs did not get there within frameBudget frames.
ByteBuffer MakeCustomTapeStartupImage(TKvTapeStartup kind, const uint8_t* rom0, const uint8_t* rom1,
                                      int32_t frameBudget);

}  // namespace kvl
