/*
 * Checks, without any widget, the functions and tables the key mapping dialogs rest on: key names
 * and hints, presets, the slot behind each side keyboard box, the rule between side keyboards and
 * soft joystick, the stick's lights and the radius scale. The tests walk local tables of inputs
 * and expected results, with rows placed on both sides of a limit.
 */
#include "settings/key_mapping_rules.h"

#include <gtest/gtest.h>

namespace kvl {
namespace {

TEST(KeyMappingRules, NamesAndHints) {
  EXPECT_EQ(KeyMapName(0), "CAPS SHIFT");
  EXPECT_EQ(KeyMapName(35), "SPACE");
  EXPECT_EQ(KeyMapName(45), "JOY F2");
  EXPECT_EQ(KeyMapName(46), "");
  EXPECT_EQ(KeyMapName(255), "");
  EXPECT_EQ(KeyMapName(-1), "");
  // Only 0 to 45 reach a box as they are; the codes outside, the unmapped 255 among them, become
  // -1.
  const struct {
    int32_t stored, shown;
  } boxKeys[] = {{0, 0}, {45, 45}, {46, -1}, {255, -1}, {-3, -1}};
  for (const auto& c : boxKeys) EXPECT_EQ(KeyMapBoxKey(c.stored), c.shown) << c.stored;

  EXPECT_EQ(AssignedHint("Fire 2", 35), "Fire 2 = SPACE");
  EXPECT_EQ(AssignedHint("Fire 4", 39), "Fire 4 = B");
  EXPECT_EQ(UnmappedHint("Up"), "Up = (unmapped)");
  EXPECT_EQ(PresetAppliedHint("QAOP Space"), "Preset applied: QAOP Space");
  EXPECT_EQ(PhysicalSelectedHint("Up"), "Selected: Up  -  click a key below to assign it.");
  EXPECT_EQ(SideAssignedHint(32), "Assigned: K");
}

TEST(KeyMappingRules, PresetTables) {
  // The factory keys are the "Kempston alt" row.
  EXPECT_EQ(kPhysicalPresets[1].keys, TKvSettings{}.PhysicalKeys);
  // Each row runs right, left, down, up, then fire 1 to 4.
  const struct {
    const char* name;
    std::array<int32_t, 8> keys;
  } physical[] = {{"Kempston", {40, 41, 42, 43, 44, 45, 44, 45}},
                  {"Kempston alt", {40, 41, 42, 43, 44, 43, 44, 45}},
                  {"Sinclair 1", {16, 15, 17, 18, 19, 18, 19, 18}},
                  {"Sinclair 2", {23, 24, 22, 21, 20, 21, 20, 21}},
                  {"QAOP Space", {25, 26, 5, 10, 35, 10, 37, 30}},
                  {"Z/X/K/O", {2, 1, 32, 26, 35, 26, 30, 26}},
                  {"WASD", {7, 5, 6, 11, 35, 11, 30, 11}}};
  // An ASSERT, because the loop indexes both tables with one counter and must not run past the
  // shorter.
  ASSERT_EQ(std::size(physical), kPhysicalPresets.size());
  for (size_t i = 0; i < kPhysicalPresets.size(); ++i) {
    EXPECT_STREQ(kPhysicalPresets[i].name, physical[i].name);
    EXPECT_EQ(kPhysicalPresets[i].keys, physical[i].keys) << physical[i].name;
  }
  // Only the four directions, in the same order. Each row equals the first four keys of a physical
  // preset, though the name may differ, as "ADWS" does from "WASD".
  const struct {
    const char* name;
    std::array<int32_t, 4> keys;
  } stick[] = {{"Kempston", {40, 41, 42, 43}}, {"Sinclair 1", {16, 15, 17, 18}}, {"Sinclair 2", {23, 24, 22, 21}},
               {"QAOP", {25, 26, 5, 10}},      {"ZXOK", {2, 1, 32, 26}},         {"ADWS", {7, 5, 6, 11}}};
  ASSERT_EQ(std::size(stick), kStickPresets.size());
  for (size_t i = 0; i < kStickPresets.size(); ++i) {
    EXPECT_STREQ(kStickPresets[i].name, stick[i].name);
    EXPECT_EQ(kStickPresets[i].keys, stick[i].keys) << stick[i].name;
  }
}

TEST(KeyMappingRules, SideBoxesSkipTheFixedEnterSlot) {
  // Slot 11 is left out, so boxes 0 to 10 match their slots, while boxes 11 and 12 stand for slots
  // 12 and 13.
  const int slots[kSideBoxCount] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13};
  for (int box = 0; box < kSideBoxCount; ++box) EXPECT_EQ(SideBoxSlot(box), slots[box]) << box;
  EXPECT_EQ(SideBoxSlot(-1), -1);
  EXPECT_EQ(SideBoxSlot(13), -1);

  std::array<int32_t, 16> keys = TKvSettings{}.SideKeys;
  keys[11] = 7;  // whatever the fixed slots hold stays
  ClearAssignableSideKeys(keys);
  for (int slot = 0; slot < 16; ++slot) {
    const int32_t want = slot == 11 ? 7 : (slot == 14 || slot == 15) ? 35 : kUnmappedKey;
    EXPECT_EQ(keys[static_cast<size_t>(slot)], want) << slot;
  }
}

TEST(KeyMappingRules, SideKeyboardsOnSwitchTheSoftJoystickOff) {
  // A tick forces the soft joystick off; without one it keeps its value. SideKeyboards follows the
  // tick alone, whatever it was before.
  const struct {
    bool sideBefore, softBefore, tick;
    bool sideAfter, softAfter;
  } cases[] = {
      {false, true, true, true, false},   // ticked with the soft joystick on
      {true, true, false, false, true},   // unticked: soft joystick as it was
      {false, false, true, true, false},  // nothing to switch off
      {true, false, false, false, false},
  };
  for (const auto& c : cases) {
    TKvSettings working;
    working.SideKeyboards = c.sideBefore;
    working.SoftJoystick = c.softBefore;
    // Stands for the rest of the record, which has to pass through unchanged.
    working.SideKeys[3] = 9;
    const TKvSettings out = SideKeyboardsResult(working, c.tick);
    EXPECT_EQ(out.SideKeyboards, c.sideAfter);
    EXPECT_EQ(out.SoftJoystick, c.softAfter);
    EXPECT_EQ(out.SideKeys[3], 9);
  }
}

TEST(KeyMappingRules, StickLights) {
  enum : uint8_t { R = 1, L = 2, D = 4, U = 8 };
  // The stick counts once x*x + y*y reaches r*r: (16, 12) gives 400 and lights Right at radius 20,
  // (15, 13) gives 394 and lights nothing. With four directions the larger axis wins; with all,
  // each axis lights by itself above half the radius. While following, the low four button bits
  // are added: 0xF5 leaves 0101, right and down.
  const struct {
    int32_t x, y, r;
    bool all, follow;
    uint8_t buttons, lit;
  } cases[] = {
      {16, 12, 20, false, false, 0, R},      // 400 is not below 400
      {15, 13, 20, false, false, 0, 0},      // 394 is
      {20, 20, 20, false, false, 0, R},      // ties go to the horizontal axis
      {20, 20, 20, true, false, 0, R | U},   // both above 10
      {-20, -20, 20, true, false, 0, L | D},
      {25, 8, 20, true, false, 0, R},        // 8 is not above 10
      {-10, 30, 20, false, false, 0, U},
      {0, -40, 40, false, false, 0, D},
      {-20, 0, 20, false, false, 0, L},
      {0, 0, 20, false, true, 0x08, U},      // D-pad up with the stick at rest
      {0, 0, 20, false, false, 0x08, 0},     // not following: buttons ignored
      {0, 0, 20, false, true, 0xF5, R | D},  // only the D-pad bits count
      {30, 0, 20, false, true, 0x02, R | L},
  };
  for (const auto& c : cases)
    EXPECT_EQ(StickLights(c.x, c.y, c.r, c.all, c.follow, c.buttons), c.lit)
        << c.x << "," << c.y << " r" << c.r << " all " << c.all << " follow " << c.follow;
}

TEST(KeyMappingRules, RadiusClampsAndTrack) {
  // Stored values are clamped to 15..40 first, and the clamped one is turned into a track
  // position, 55 - radius: 33 gives 22, and 22 gives 33 back.
  const struct {
    int32_t stored, radius, track;
  } cases[] = {{10, 15, 40}, {50, 40, 15}, {20, 20, 35}, {15, 15, 40}, {40, 40, 15}, {-5, 15, 40}, {33, 33, 22}};
  for (const auto& c : cases) {
    EXPECT_EQ(ClampStickRadius(c.stored), c.radius) << c.stored;
    EXPECT_EQ(RadiusTrackPosition(c.radius), c.track) << c.stored;
    EXPECT_EQ(RadiusFromTrack(c.track), c.radius) << c.stored;
  }
}

}  // namespace
}  // namespace kvl
