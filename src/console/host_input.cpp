/*
 * Turns held PC keys, a touched side key and one gamepad into the machine's key matrix and
 * Kempston byte. PollInput runs the whole chain: it clears the previous poll's pad state, presses
 * the touched key, reads the pad through the mapping in the settings, and then ApplyKeysToEmulator
 * presses the union of all sources. PC keys persist in HostKeyState between polls, while pad and
 * touch presses are collected anew, so the clearing has to come first.
 */
#include "console/host_input.h"

#include "console/kvl_display_sim.h"
#include "console/stick_rule.h"

namespace kvl {

// An index is the matrix row times 5 plus the column, so Q (10) is row 2, column 0. Indices 0 and
// 36, the two shifts, are absent because ApplyKeysToEmulator presses them from the PC modifiers.
const std::array<TKvHostKeyPair, 48> HostKeyMap{{
    {0x5A, 1},  {0x58, 2},  {0x43, 3},  {0x56, 4},                // Z X C V
    {0x41, 5},  {0x53, 6},  {0x44, 7},  {0x46, 8},  {0x47, 9},    // A S D F G
    {0x51, 10}, {0x57, 11}, {0x45, 12}, {0x52, 13}, {0x54, 14},   // Q W E R T
    {0x31, 15}, {0x32, 16}, {0x33, 17}, {0x34, 18}, {0x35, 19},   // 1 2 3 4 5
    {0x30, 20}, {0x39, 21}, {0x38, 22}, {0x37, 23}, {0x36, 24},   // 0 9 8 7 6
    {0x50, 25}, {0x4F, 26}, {0x49, 27}, {0x55, 28}, {0x59, 29},   // P O I U Y
    {0x0D, 30}, {0x4C, 31}, {0x4B, 32}, {0x4A, 33}, {0x48, 34},   // Enter L K J H
    {0x20, 35}, {0x4D, 37}, {0x4E, 38}, {0x42, 39},               // Space M N B
    {0x61, 15}, {0x62, 16}, {0x63, 17}, {0x64, 18}, {0x65, 19},   // keypad 1..5
    {0x60, 20}, {0x69, 21}, {0x68, 22}, {0x67, 23}, {0x66, 24},   // keypad 0 9 8 7 6
}};

bool IsEmulatorKey(uint16_t k) {
  return k == vk::Back || k == vk::Return || k == vk::Escape || k == vk::Space || (k >= 16 && k <= 18) ||
         (k >= 160 && k <= 165) || (k >= vk::Left && k <= vk::Down) || k == vk::Delete || (k >= 48 && k <= 57) ||
         (k >= 65 && k <= 90) || (k >= 96 && k <= 111) || (k >= 186 && k <= 191) || k == vk::Oem7;
}

namespace {

// The live gamepad state; module-level because the key-mapping dialogs read
// it without a reference to the main window.
uint8_t gLiveButtonBits = 0;
// Bit n is physical control n: 0 to 3 are right, left, down, up and 4 to 7 the button groups
// listed in PollGamepad. Unlike gLiveButtonBits, a poll also adds stick directions here when the
// stick follows the D-pad.
uint8_t gLivePhysicalBits = 0;
int32_t gLiveStickX = 0;
int32_t gLiveStickY = 0;

constexpr int32_t kMinDeadZone = 7849;

// The cursor and editing keys: CAPS SHIFT and a second key.
constexpr std::array<TKvHostKeyPair, 7> kCapsKeys{{
    {vk::Left, 19}, {vk::Down, 24}, {vk::Up, 23}, {vk::Right, 22}, {vk::Back, 20}, {vk::Delete, 20}, {vk::Escape, 35}}};
// The punctuation keys: SYMBOL SHIFT and a second key.
constexpr std::array<TKvHostKeyPair, 11> kSymbolKeys{{{vk::Oem7, 25},
                                                      {vk::Oem1, 26},
                                                      {vk::OemPlus, 32},
                                                      {vk::Add, 32},
                                                      {vk::OemMinus, 33},
                                                      {vk::Subtract, 33},
                                                      {vk::OemComma, 38},
                                                      {vk::OemPeriod, 37},
                                                      {vk::Decimal, 37},
                                                      {vk::Oem2, 4},
                                                      {vk::Divide, 4}}};

// k has to be 0 to 39, a range the callers keep; 36 becomes row 7, column 1.
void PressMatrixKey(TKorvelEmulator& m, int k) {
  m.SetKey(static_cast<uint8_t>(k / 5), static_cast<uint8_t>(k % 5), true);
}

}  // namespace

uint8_t GetButtonBits() { return gLiveButtonBits; }
void SetButtonBits(uint8_t bits) { gLiveButtonBits = bits; }
uint8_t GetLivePhysicalBits() { return gLivePhysicalBits; }
void SetLivePhysicalBits(uint8_t bits) { gLivePhysicalBits = bits; }
void GetLiveStick(int32_t& x, int32_t& y) {
  x = gLiveStickX;
  y = gLiveStickY;
}
void SetLiveStick(int32_t x, int32_t y) {
  gLiveStickX = x;
  gLiveStickY = y;
}

// The setting is in fiftieths of full deflection. A radius of 11 gives 7208 and is raised to 7849,
// while 12 gives 7864 and is used as it is.
int32_t StickDeadZone(int32_t stickRadius) {
  const int32_t r = stickRadius * 32767 / 50;
  return r <= kMinDeadZone - 1 ? kMinDeadZone : r;
}

uint8_t StickDirections(int16_t lx, int16_t ly, int32_t stickRadius, bool allDirections) {
  return StickDirectionBits(lx, ly, StickDeadZone(stickRadius), allDirections);
}

TKvHostInput::TKvHostInput() = default;
TKvHostInput::~TKvHostInput() = default;

void TKvHostInput::SetGamepadSource(std::unique_ptr<TKvGamepadSource> source) {
  gamepad_ = std::move(source);
  gamepadTried_ = false;
  gamepadLoaded_ = false;
}

void TKvHostInput::LoadGamepad() {
  if (gamepadLoaded_ || gamepadTried_) return;
  // Set before the outcome is known, so a missing or failing service is not asked again at each
  // poll; SetGamepadSource clears the flag for a new source.
  gamepadTried_ = true;
  gamepadLoaded_ = gamepad_ && gamepad_->Load();
}

// Indices 0 to 39 go to the matrix and 40 to 45 to Kempston bits 0 to 5: index 44 sets bit 4,
// value 16. Presses are only added, so two controls may share one key.
void TKvHostInput::PressKeyIndex(int32_t k) {
  if (k < 0 || k > 45) return;
  if (k < 40) PadKeys[static_cast<size_t>(k)] = 1;
  else PadKempston = static_cast<uint8_t>(PadKempston | (1u << (k - 40)));
}

void TKvHostInput::PressPhysicalControl(int32_t n, const TKvSettings& settings) {
  if (n < 0 || n > 7) return;
  gLivePhysicalBits = static_cast<uint8_t>(gLivePhysicalBits | (1u << n));
  PressKeyIndex(settings.PhysicalKeys[static_cast<size_t>(n)]);
}

void TKvHostInput::TouchSideKey(int32_t keyIndex, int32_t slot) {
  TouchKey = keyIndex;
  TouchSlot = slot;
  TouchHeld = true;
  TouchCountdown = 3;
}

bool TKvHostInput::SetHostKey(uint16_t virtualKey, bool down) {
  if (virtualKey > 255) return false;
  const uint8_t v = down ? 1 : 0;
  if (HostKeyState[virtualKey] == v) return false;
  HostKeyState[virtualKey] = v;
  return true;
}

void TKvHostInput::PollInput(TKvlDisplaySim* sim) {
  PadKeys.fill(0);
  PadKempston = 0;
  gLivePhysicalBits = 0;
  gLiveButtonBits = 0;
  gLiveStickX = gLiveStickY = 0;

  // A touched key stays pressed while held and for the two polls after its
  // release; the third lets it go.
  if (TouchKey >= 0) {
    bool release = false;
    if (TouchHeld) {
      PressKeyIndex(TouchKey);
    } else if (TouchCountdown > 0) {
      // The value before the decrement decides: 3 and 2 still press the key, 1 releases it. A tap
      // that ends before the first poll therefore still gives two polls of key press.
      const int32_t before = TouchCountdown--;
      if (before != 1) PressKeyIndex(TouchKey);
      else release = true;
    } else {
      release = true;
    }
    if (release) {
      TouchKey = TouchSlot = -1;
      if (sim) sim->SetHighlightedSideKey(-1);
    }
  }

  LoadGamepad();
  if (sim) PollGamepad(sim->Machine.Settings);
  else PadActive = false;
  ApplyKeysToEmulator(sim);
}

void TKvHostInput::PollGamepad(const TKvSettings& settings) {
  TKvPadState pad;
  bool found = false;
  if (gamepadLoaded_ && gamepad_) {
    gamepad_->Update();
    for (int user = 0; user < 4 && !found; ++user) {
      // Each user starts from a blank state, so nothing a failed GetState wrote carries over; the
      // first user that answers is the one pad used.
      pad = TKvPadState{};
      found = gamepad_->GetState(user, pad);
    }
  }
  if (!found) {
    PadActive = false;
    return;
  }
  // Shoulders and triggers double the face buttons: B and the right shoulder are both control 4. A
  // trigger has to exceed the threshold, so 96 does not press and 97 does.
  const struct {
    bool on;
    int control;
  } presses[] = {
      {(pad.buttons & kPadDpadRight) != 0, 0}, {(pad.buttons & kPadDpadLeft) != 0, 1},
      {(pad.buttons & kPadDpadDown) != 0, 2},  {(pad.buttons & kPadDpadUp) != 0, 3},
      {(pad.buttons & kPadB) != 0, 4},         {(pad.buttons & kPadY) != 0, 5},
      {(pad.buttons & kPadA) != 0, 6},         {(pad.buttons & kPadX) != 0, 7},
      {(pad.buttons & kPadRightShoulder) != 0, 4}, {pad.rightTrigger > kTriggerThreshold, 5},
      {pad.leftTrigger > kTriggerThreshold, 6},    {(pad.buttons & kPadLeftShoulder) != 0, 7},
  };
  for (const auto& p : presses)
    if (p.on) PressPhysicalControl(p.control, settings);
  gLiveButtonBits = gLivePhysicalBits;
  gLiveStickX = static_cast<int32_t>(pad.thumbLX) * 50 / 32767;
  gLiveStickY = static_cast<int32_t>(pad.thumbLY) * 50 / 32767;

  const uint8_t dirs = StickDirections(pad.thumbLX, pad.thumbLY, settings.StickRadius, settings.StickAllDirections);
  for (int d = 0; d < 4; ++d) {  // right, left, down, up
    if ((dirs & (1u << d)) == 0) continue;
    if (settings.StickFollowsDpad) PressPhysicalControl(d, settings);
    else PressKeyIndex(settings.StickKeys[static_cast<size_t>(d)]);
  }
  PadActive = true;
}

void TKvHostInput::ApplyKeysToEmulator(TKvlDisplaySim* sim) const {
  if (sim == nullptr) return;
  TKorvelEmulator& m = sim->Machine;
  // Starting from an empty matrix lets sources share keys: CAPS SHIFT stays down while any one of
  // them still needs it, and none has to know when another lets go.
  m.ReleaseAllKeys();
  auto held = [this](uint32_t code) { return code < 256 && HostKeyState[code] != 0; };
  if (held(vk::Shift) || held(vk::LShift) || held(vk::RShift)) PressMatrixKey(m, 0);
  if (held(vk::Control) || held(vk::LControl) || held(vk::RControl) || held(vk::Menu) || held(vk::LMenu) ||
      held(vk::RMenu))
    PressMatrixKey(m, 36);
  for (const TKvHostKeyPair& p : HostKeyMap)
    if (held(p.virtualKey)) PressMatrixKey(m, p.keyIndex);
  for (const TKvHostKeyPair& p : kCapsKeys)
    if (held(p.virtualKey)) {
      PressMatrixKey(m, 0);
      PressMatrixKey(m, p.keyIndex);
    }
  for (const TKvHostKeyPair& p : kSymbolKeys)
    if (held(p.virtualKey)) {
      PressMatrixKey(m, 36);
      PressMatrixKey(m, p.keyIndex);
    }
  for (int k = 0; k < 40; ++k)
    if (PadKeys[static_cast<size_t>(k)]) PressMatrixKey(m, k);
  m.SetKempston(PadKempston);
}

// Acts on the machine at once instead of waiting for the next poll. Pad buttons still held come
// back with that poll, whereas PC keys stay up until SetHostKey reports them down again.
void TKvHostInput::ReleaseAll(TKvlDisplaySim* sim) {
  TouchHeld = false;
  HostKeyState.fill(0);
  PadKeys.fill(0);
  PadKempston = 0;
  TouchKey = TouchSlot = -1;
  TouchCountdown = 0;
  if (sim) {
    sim->Machine.ReleaseAllKeys();
    sim->Machine.SetKempston(0);
    sim->SetHighlightedSideKey(-1);
  }
}

bool TKvHostInput::UpdateDiskIndicator(bool diskActive, bool blink) {
  bool lit;
  if (diskActive) {
    DiskLightHold = 100;
    lit = true;
  } else {
    lit = DiskLightLit;
    // With the hold at 100, the light survives 99 idle calls and goes out on the 100th; activity
    // in between restarts the hold.
    if (DiskLightHold > 0 && --DiskLightHold == 0) lit = false;
  }
  const bool red = lit && blink;
  if (lit == DiskLightLit && red == DiskLightRed) return false;
  DiskLightLit = lit;
  DiskLightRed = red;
  return true;
}

}  // namespace kvl
