#pragma once
// What happens at the PC, turned into the emulated console's inputs: the PC
// keys held (by Windows virtual-key code, the codes the key mapping and the
// settings files speak), the side key touched on the console picture and a
// game controller. Every rebuild starts the Spectrum keyboard matrix and the
// Kempston port from nothing. Also the disk light's state and the live
// gamepad state that the key-mapping dialogs read.
#include <array>
#include <cstdint>
#include <memory>

#include "emulator/settings_block.h"

namespace kvl {

class TKvlDisplaySim;

// ---- PC keys -------------------------------------------------------------

// Windows virtual-key codes the mapping names.
namespace vk {
inline constexpr uint16_t Back = 8, Return = 13, Shift = 16, Control = 17, Menu = 18, Escape = 27, Space = 32;
inline constexpr uint16_t Left = 37, Up = 38, Right = 39, Down = 40, Delete = 46;
inline constexpr uint16_t Numpad0 = 0x60, Multiply = 106, Add = 107, Separator = 108, Subtract = 109,
                          Decimal = 110, Divide = 111;
inline constexpr uint16_t LShift = 160, RShift = 161, LControl = 162, RControl = 163, LMenu = 164, RMenu = 165;
inline constexpr uint16_t Oem1 = 186, OemPlus = 187, OemComma = 188, OemMinus = 189, OemPeriod = 190, Oem2 = 191,
                          Oem7 = 222;
}  // namespace vk

struct TKvHostKeyPair {
  uint32_t virtualKey;
  uint8_t keyIndex;
};
// PC letters, digits, Enter, Space and the keypad digits to Spectrum keys.
extern const std::array<TKvHostKeyPair, 48> HostKeyMap;

// True for the keys that belong to the emulator while the main window is
// active (they never reach the window's controls or menus).
bool IsEmulatorKey(uint16_t virtualKey);

// ---- game controller -----------------------------------------------------

// One pad's state in XInput's terms: stick Y positive up, triggers 0..255.
struct TKvPadState {
  uint16_t buttons = 0;
  uint8_t leftTrigger = 0;
  uint8_t rightTrigger = 0;
  int16_t thumbLX = 0;
  int16_t thumbLY = 0;
};
enum TKvPadButton : uint16_t {
  kPadDpadUp = 0x0001,
  kPadDpadDown = 0x0002,
  kPadDpadLeft = 0x0004,
  kPadDpadRight = 0x0008,
  kPadStart = 0x0010,
  kPadBack = 0x0020,
  kPadLeftThumb = 0x0040,
  kPadRightThumb = 0x0080,
  kPadLeftShoulder = 0x0100,
  kPadRightShoulder = 0x0200,
  kPadA = 0x1000,
  kPadB = 0x2000,
  kPadX = 0x4000,
  kPadY = 0x8000,
};
inline constexpr uint8_t kTriggerThreshold = 96;  // a trigger above this presses

// The platform's gamepad service.
class TKvGamepadSource {
 public:
  virtual ~TKvGamepadSource() = default;
  // Brings the service up; false when it is not available.
  virtual bool Load() = 0;
  // Once per poll, before the users are asked.
  virtual void Update() {}
  // State of user 0..3; false when no pad answers for that user.
  virtual bool GetState(int user, TKvPadState& state) = 0;
};

// Live gamepad state of the last poll, read by the key-mapping dialogs.
uint8_t GetButtonBits();
void SetButtonBits(uint8_t bits);
uint8_t GetLivePhysicalBits();
void SetLivePhysicalBits(uint8_t bits);
void GetLiveStick(int32_t& x, int32_t& y);
void SetLiveStick(int32_t x, int32_t y);

// Dead-zone radius in stick units for the StickRadius setting (never below 7849).
int32_t StickDeadZone(int32_t stickRadius);
// Stick directions as bits: 1 right, 2 left, 4 down, 8 up.
uint8_t StickDirections(int16_t lx, int16_t ly, int32_t stickRadius, bool allDirections);

// ---- the input state -----------------------------------------------------

class TKvHostInput {
 public:
  TKvHostInput();
  ~TKvHostInput();
  TKvHostInput(const TKvHostInput&) = delete;
  TKvHostInput& operator=(const TKvHostInput&) = delete;

  std::array<uint8_t, 256> HostKeyState{};  // by virtual-key code, 1 while held
  std::array<uint8_t, 46> PadKeys{};        // by key index, pressed in this poll
  uint8_t PadKempston = 0;                  // bit k: key index 40 + k
  bool PadActive = false;                   // a pad answered in the last poll
  int32_t TouchKey = -1;                    // side key touched on the picture
  int32_t TouchSlot = -1;
  int32_t TouchCountdown = 0;               // polls left after the button is let go
  bool TouchHeld = false;
  bool DiskLightLit = false;
  int32_t DiskLightHold = 0;                // ticks before the light goes out
  bool DiskLightRed = false;

  // The gamepad service, brought up by the first poll; a failure is final.
  void SetGamepadSource(std::unique_ptr<TKvGamepadSource> source);
  void LoadGamepad();
  bool GamepadTried() const { return gamepadTried_; }
  bool GamepadLoaded() const { return gamepadLoaded_; }

  // Presses a key index for this poll; 46 and above (255 unmapped) press nothing.
  void PressKeyIndex(int32_t keyIndex);
  void PressPhysicalControl(int32_t control, const TKvSettings& settings);

  // A mouse press on a side key; the poll presses it.
  void TouchSideKey(int32_t keyIndex, int32_t slot);
  // The mouse button let go: the key stays for the rest of its countdown.
  void ReleaseTouch() { TouchHeld = false; }

  // Records a PC key (codes above 255 are ignored); true when it changed.
  bool SetHostKey(uint16_t virtualKey, bool down);

  // The per-tick step: touch, gamepad, then the keys into the machine.
  void PollInput(TKvlDisplaySim* sim);
  // Rebuilds the keyboard matrix and the Kempston port from scratch.
  void ApplyKeysToEmulator(TKvlDisplaySim* sim) const;
  // Window deactivation: every key, the pad's keys and the touch let go.
  void ReleaseAll(TKvlDisplaySim* sim);
  // One disk-light step from the drive's state; true when the light changed.
  bool UpdateDiskIndicator(bool diskActive, bool blink);

 private:
  void PollGamepad(const TKvSettings& settings);

  std::unique_ptr<TKvGamepadSource> gamepad_;
  bool gamepadTried_ = false;
  bool gamepadLoaded_ = false;
};

}  // namespace kvl
