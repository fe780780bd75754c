#include "console/host_input.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <functional>
#include <string>
#include <vector>

#include "console/kvl_display_sim.h"
#include "console/sdl_gamepad.h"
#include "emulator/spectrum_bus.h"
#include "support/offscreen_gui_app.h"

namespace kvl {
namespace {

// A pad whose state the test sets; Load may fail on purpose.
class FakePad : public TKvGamepadSource {
 public:
  bool Load() override {
    ++loads;
    return loadOk;
  }
  bool GetState(int user, TKvPadState& s) override {
    if (!connected || user != 0) return false;
    s = state;
    return true;
  }
  bool loadOk = true;
  bool connected = true;
  int loads = 0;
  TKvPadState state;
};

class HostInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::OffscreenGuiApp();
    sim = std::make_unique<TKvlDisplaySim>();
    sim->Machine.Settings = TKvSettings{};  // factory mapping
    auto p = std::make_unique<FakePad>();
    pad = p.get();
    pad->connected = false;
    input.SetGamepadSource(std::move(p));
  }
  // The matrix as the Spectrum reads it: the keys pressed, as key indexes.
  std::vector<int> Pressed() const {
    std::vector<int> keys;
    for (int k = 0; k < 40; ++k)
      if ((sim->Machine.KeyRows[k / 5] & (1 << (k % 5))) == 0) keys.push_back(k);
    return keys;
  }
  uint8_t Kempston() const { return KvMachine().Bus.Kempston; }
  void Hold(const std::vector<uint16_t>& codes) {
    for (uint16_t c : codes) input.SetHostKey(c, true);
    input.ApplyKeysToEmulator(sim.get());
  }
  std::unique_ptr<TKvlDisplaySim> sim;
  TKvHostInput input;
  FakePad* pad = nullptr;
};

TEST_F(HostInputTest, PcKeysPressTheirSpectrumKeys) {
  struct Case {
    std::vector<uint16_t> held;
    std::vector<int> keys;
  } cases[] = {
      {{'Q'}, {10}},
      {{vk::Shift}, {0}},
      {{vk::RShift}, {0}},
      {{vk::Control}, {36}},
      {{vk::LMenu}, {36}},
      {{vk::Control, 'O'}, {26, 36}},
      {{vk::Left}, {0, 19}},
      {{vk::Right}, {0, 22}},
      {{vk::Up}, {0, 23}},
      {{vk::Down}, {0, 24}},
      {{vk::Back}, {0, 20}},
      {{vk::Delete}, {0, 20}},
      {{vk::Escape}, {0, 35}},
      {{vk::Return}, {30}},
      {{vk::Space}, {35}},
      {{vk::OemPlus}, {32, 36}},
      {{vk::Add}, {32, 36}},
      {{vk::Oem7}, {25, 36}},
      {{vk::Oem1}, {26, 36}},
      {{vk::OemMinus}, {33, 36}},
      {{vk::OemComma}, {36, 38}},
      {{vk::Decimal}, {36, 37}},
      {{vk::Divide}, {4, 36}},
      {{0x67}, {23}},  // keypad 7
      {{0x60}, {20}},  // keypad 0
      {{'7'}, {23}},
      {{'B'}, {39}},
      {{vk::Multiply}, {}},
      {{vk::Separator}, {}},
      {{112}, {}},  // F1
  };
  for (const Case& c : cases) {
    input.HostKeyState.fill(0);
    Hold(c.held);
    EXPECT_EQ(Pressed(), c.keys) << "first key " << c.held.front();
  }
  // Released, the matrix is empty again.
  input.HostKeyState.fill(0);
  input.ApplyKeysToEmulator(sim.get());
  EXPECT_TRUE(Pressed().empty());
  EXPECT_EQ(BusReadKeyboard(KvMachine().Bus, 0xFBFE) & 0x1F, 0x1F);
  Hold({'Q'});
  EXPECT_EQ(BusReadKeyboard(KvMachine().Bus, 0xFBFE) & 0x1F, 0x1E);
}

TEST_F(HostInputTest, EmulatorKeysAreExactlyTheMappedBlocks) {
  std::string got;
  for (int k = 0; k < 256; ++k)
    if (IsEmulatorKey(static_cast<uint16_t>(k))) got += std::to_string(k) + " ";
  std::string want = "8 13 16 17 18 27 32 37 38 39 40 46 ";
  for (int k = 48; k <= 57; ++k) want += std::to_string(k) + " ";
  for (int k = 65; k <= 90; ++k) want += std::to_string(k) + " ";
  for (int k = 96; k <= 111; ++k) want += std::to_string(k) + " ";
  for (int k = 160; k <= 165; ++k) want += std::to_string(k) + " ";
  for (int k = 186; k <= 191; ++k) want += std::to_string(k) + " ";
  want += "222 ";
  EXPECT_EQ(got, want);
}

TEST_F(HostInputTest, TouchedKeyIsPressedWhileHeldAndInTwoPollsAfterRelease) {
  const int key = 12;  // E
  auto polledPressed = [&] {
    input.PollInput(sim.get());
    return (sim->Machine.KeyRows[2] & (1 << 2)) == 0;
  };
  // Touched and let go before the next poll: exactly two polls.
  input.TouchSideKey(key, 5);
  sim->SetHighlightedSideKey(5);
  input.ReleaseTouch();
  EXPECT_TRUE(polledPressed());
  EXPECT_TRUE(polledPressed());
  EXPECT_EQ(sim->Panels().HighlightedSideKey(), 5);
  EXPECT_FALSE(polledPressed());
  EXPECT_EQ(input.TouchKey, -1);
  EXPECT_EQ(input.TouchSlot, -1);
  EXPECT_EQ(sim->Panels().HighlightedSideKey(), -1);
  EXPECT_FALSE(polledPressed());

  // Held over several polls, then the same two.
  input.TouchSideKey(key, 5);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(polledPressed()) << i;
  input.ReleaseTouch();
  EXPECT_TRUE(polledPressed());
  EXPECT_TRUE(polledPressed());
  EXPECT_FALSE(polledPressed());

  // A touched Kempston key goes to the port, and a held PC key survives polls.
  input.TouchSideKey(44, 3);
  input.SetHostKey('Q', true);
  input.PollInput(sim.get());
  EXPECT_EQ(Kempston(), 0x10);
  EXPECT_EQ(Pressed(), std::vector<int>{10});
}

TEST_F(HostInputTest, DeactivationLetsGoOfEverything) {
  input.TouchSideKey(12, 5);
  sim->SetHighlightedSideKey(5);
  pad->connected = true;
  pad->state.buttons = kPadDpadRight;
  Hold({vk::Shift, 'A'});
  input.PollInput(sim.get());
  ASSERT_FALSE(Pressed().empty());
  ASSERT_NE(Kempston(), 0);
  input.ReleaseAll(sim.get());
  EXPECT_TRUE(Pressed().empty());
  EXPECT_EQ(Kempston(), 0);
  EXPECT_EQ(input.TouchKey, -1);
  EXPECT_FALSE(input.TouchHeld);
  EXPECT_EQ(sim->Panels().HighlightedSideKey(), -1);
  for (uint8_t v : input.HostKeyState) ASSERT_EQ(v, 0);
}

TEST_F(HostInputTest, DiskLightFollowsTheDrive) {
  // Each step: drive active, blink pending -> changed, lit, red.
  struct Step {
    bool active, blink, changed, lit, red;
  } steps[] = {
      {false, false, false, false, false},  // idle: nothing happens
      {false, true, false, false, false},   // a blink alone lights nothing
      {true, true, true, true, true},
      {true, false, true, true, false},
      {false, true, true, true, true},  // still lit after activity, blinking
      {false, false, true, true, false},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    const Step& s = steps[i];
    EXPECT_EQ(input.UpdateDiskIndicator(s.active, s.blink), s.changed) << i;
    EXPECT_EQ(input.DiskLightLit, s.lit) << i;
    EXPECT_EQ(input.DiskLightRed, s.red) << i;
  }
  // It goes out on the 100th tick after the last active one.
  input.UpdateDiskIndicator(true, false);
  for (int t = 1; t < 100; ++t) {
    input.UpdateDiskIndicator(false, false);
    ASSERT_TRUE(input.DiskLightLit) << t;
  }
  EXPECT_TRUE(input.UpdateDiskIndicator(false, false));
  EXPECT_FALSE(input.DiskLightLit);
}

TEST_F(HostInputTest, StickDeadZoneAndDirections) {
  for (int r = 1; r <= 11; ++r) EXPECT_EQ(StickDeadZone(r), 7849) << r;
  EXPECT_EQ(StickDeadZone(12), 7864);
  EXPECT_EQ(StickDeadZone(20), 13106);
  EXPECT_EQ(StickDeadZone(50), 32767);
  // A point on the circle counts as deflected.
  EXPECT_EQ(StickDirections(13106, 0, 20, false), 1);
  EXPECT_EQ(StickDirections(13105, 0, 20, false), 0);
  EXPECT_EQ(StickDirections(0, -13106, 20, true), 4);
  // Ties go horizontal when only the dominant axis counts.
  EXPECT_EQ(StickDirections(-20000, 20000, 20, false), 2);
  EXPECT_EQ(StickDirections(20000, 20000, 20, true), 1 | 8);
  EXPECT_EQ(StickDirections(5000, 30000, 20, false), 8);
  // All directions: beyond half the radius on each axis.
  EXPECT_EQ(StickDirections(6553, 20000, 20, true), 8);
  EXPECT_EQ(StickDirections(6554, 20000, 20, true), 1 | 8);
}

TEST_F(HostInputTest, PadButtonsTriggersAndStickPressPhysicalControls) {
  TKvSettings& s = sim->Machine.Settings;
  s.PhysicalKeys = {40, 41, 42, 43, 44, 10, 255, 45};  // Fire 2 is Q, Fire 3 unmapped
  pad->connected = true;

  struct Case {
    TKvPadState state;
    uint8_t kempston;
    std::vector<int> keys;
    uint8_t physical;
  } cases[] = {
      {{kPadDpadRight, 0, 0, 0, 0}, 0x01, {}, 0x01},
      {{kPadDpadUp | kPadB, 0, 0, 0, 0}, 0x18, {}, 0x18},
      {{kPadRightShoulder, 0, 0, 0, 0}, 0x10, {}, 0x10},
      {{0, 0, 97, 0, 0}, 0, {10}, 0x20},       // right trigger above 96
      {{0, 0, 96, 0, 0}, 0, {}, 0x00},         // 96 is not above
      {{0, 97, 0, 0, 0}, 0, {}, 0x40},         // unmapped: live bit only
      {{kPadX | kPadLeftShoulder, 0, 0, 0, 0}, 0x20, {}, 0x80},
      {{kPadStart | kPadBack, 0, 0, 0, 0}, 0, {}, 0x00},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    pad->state = cases[i].state;
    input.PollInput(sim.get());
    EXPECT_TRUE(input.PadActive);
    EXPECT_EQ(Kempston(), cases[i].kempston) << i;
    EXPECT_EQ(Pressed(), cases[i].keys) << i;
    EXPECT_EQ(GetLivePhysicalBits(), cases[i].physical) << i;
    EXPECT_EQ(GetButtonBits(), cases[i].physical) << i;
  }

  // The stick follows the D-pad: live bits, but not among the button bits.
  pad->state = {0, 0, 0, 30000, -32768};
  input.PollInput(sim.get());
  EXPECT_EQ(Kempston(), 0x01 | 0x04);
  EXPECT_EQ(GetLivePhysicalBits(), 0x05);
  EXPECT_EQ(GetButtonBits(), 0);
  int32_t x = 0, y = 0;
  GetLiveStick(x, y);
  EXPECT_EQ(x, 45);
  EXPECT_EQ(y, -50);
  // Not following: the stick keys, without live bits.
  s.StickFollowsDpad = false;
  input.PollInput(sim.get());
  EXPECT_EQ(Pressed(), (std::vector<int>{1, 3}));  // right Z, down C
  EXPECT_EQ(GetLivePhysicalBits(), 0);

  // The pad goes away: nothing of it stays.
  pad->connected = false;
  input.PollInput(sim.get());
  EXPECT_FALSE(input.PadActive);
  EXPECT_EQ(Kempston(), 0);
  EXPECT_TRUE(Pressed().empty());
}

TEST_F(HostInputTest, WithoutAGamepadServiceKeysStillWorkAndNoRetry) {
  pad->loadOk = false;
  pad->connected = true;
  pad->state.buttons = kPadDpadRight;
  input.SetHostKey('Q', true);
  for (int i = 0; i < 3; ++i) input.PollInput(sim.get());
  EXPECT_EQ(pad->loads, 1);
  EXPECT_FALSE(input.PadActive);
  EXPECT_EQ(Kempston(), 0);
  EXPECT_EQ(Pressed(), std::vector<int>{10});
  // No service at all behaves the same.
  TKvHostInput bare;
  bare.SetHostKey(vk::Escape, true);
  bare.PollInput(sim.get());
  EXPECT_EQ(Pressed(), (std::vector<int>{0, 35}));
}

// SDL's virtual joystick stands in for a controller; no hardware is needed.
class SdlGamepadTest : public HostInputTest {
 protected:
  void SetUp() override {
    HostInputTest::SetUp();
    input.SetGamepadSource(MakeSdlGamepadSource());
  }
  void TearDown() override {
    if (device >= 0) SDL_JoystickDetachVirtual(device);
  }
  // Attaches after the first poll brought the service up, as a pad plugged in later.
  bool Attach() {
    input.PollInput(sim.get());
    if (!input.GamepadLoaded()) return false;
    device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                       SDL_CONTROLLER_BUTTON_MAX, 0);
    if (device < 0) return false;
    joystick = SDL_JoystickOpen(device);
    if (joystick == nullptr) return false;
    SetTrigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 0);
    SetTrigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0);
    return true;
  }
  // A trigger's raw axis spans the whole signed range; the controller layer
  // maps it onto 0..32767.
  void SetTrigger(SDL_GameControllerAxis axis, int value) {
    SDL_JoystickSetVirtualAxis(joystick, axis, static_cast<int16_t>(2 * value - 32768));
  }
  int device = -1;
  SDL_Joystick* joystick = nullptr;
};

TEST_F(SdlGamepadTest, VirtualControllerDrivesKempstonAndControls) {
  if (!Attach()) GTEST_SKIP() << "SDL game controllers unavailable: " << SDL_GetError();
  // While no pad is open, arrivals are looked for every tenth poll.
  for (int i = 0; i < 10 && !input.PadActive; ++i) input.PollInput(sim.get());
  ASSERT_TRUE(input.PadActive) << "a pad plugged in is noticed within ten polls";
  SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 1);
  input.PollInput(sim.get());
  EXPECT_TRUE(input.PadActive);
  EXPECT_EQ(Kempston(), 0x01);
  SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 0);

  // Triggers on XInput's scale: 97 presses Fire 2 (right), 96 does not.
  ASSERT_EQ(ScaleTriggerAxis(12400), 96);
  ASSERT_EQ(ScaleTriggerAxis(12530), 97);
  SetTrigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 12400);
  input.PollInput(sim.get());
  EXPECT_EQ(GetLivePhysicalBits(), 0);
  SetTrigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 12530);
  input.PollInput(sim.get());
  EXPECT_EQ(GetLivePhysicalBits(), 0x20);
  SetTrigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0);

  // SDL's stick pointing up (negative) is up for the console.
  SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTY, -32768);
  input.PollInput(sim.get());
  EXPECT_EQ(Kempston(), 0x08);
  int32_t x = 0, y = 0;
  GetLiveStick(x, y);
  EXPECT_EQ(y, 50);

  // Unplugged: the pad drops out on the next poll.
  SDL_JoystickClose(joystick);
  SDL_JoystickDetachVirtual(device);
  device = -1;
  input.PollInput(sim.get());
  EXPECT_FALSE(input.PadActive);
  EXPECT_EQ(Kempston(), 0);
}

TEST(SdlGamepadScale, TriggersAndStickY) {
  EXPECT_EQ(ScaleTriggerAxis(0), 0);
  EXPECT_EQ(ScaleTriggerAxis(32767), 255);
  EXPECT_EQ(ScaleTriggerAxis(-5), 0);
  EXPECT_EQ(InvertStickAxis(-32768), 32767);
  EXPECT_EQ(InvertStickAxis(32767), -32767);
  EXPECT_EQ(InvertStickAxis(0), 0);
}

}  // namespace
}  // namespace kvl
