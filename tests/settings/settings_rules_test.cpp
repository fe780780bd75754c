/*
 * Checks the rules behind the settings dialogs as plain functions on plain structs, with no
 * widgets. The dialog groups share one round trip: a form is made from stored settings, a test may
 * edit it as a user would, and a store function writes it back, clamping values and settling
 * options that exclude each other. The last group maps the result code of the save and load window
 * to an action and a slot.
 */
#include "settings/settings_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace kvl {
namespace {

// With 4 entries, 7 becomes the last index 3 and -2 becomes 0. An empty list has no valid index
// and gives -1, which a Qt combo box takes as no selection.
TEST(ChoiceIndex, ClampsIntoTheListAndGivesNoneForAnEmptyList) {
  struct Case { int32_t value; int count; int expected; };
  for (const Case& c : {Case{0, 4, 0}, Case{3, 4, 3}, Case{7, 4, 3}, Case{-2, 4, 0}, Case{5, 0, -1}}) {
    EXPECT_EQ(ChoiceIndex(c.value, c.count), c.expected) << c.value << " of " << c.count;
  }
}

// ---- Display ----

TEST(DisplayRules, UlaPlusRefusedOnlyWhenSwitchedOnOverActiveFx) {
  struct Case {
    const char* name;
    bool storedUlaPlus;
    bool ticked;
    // Points to the one FX flag the case switches on, or is null for none, so a single loop can
    // set a different member for each row.
    bool TKvSettings::*fx;
    bool refused;
  };
  const Case cases[] = {
      {"already on, FX on: kept", true, true, &TKvSettings::PaletteOn, false},
      {"off, palette on", false, true, &TKvSettings::PaletteOn, true},
      {"off, backgrounds on", false, true, &TKvSettings::BackgroundsOn, true},
      {"off, shader on", false, true, &TKvSettings::EdgeShaderOn, true},
      {"off, FX manager on", false, true, &TKvSettings::FxManagerOn, true},
      {"off, foreground on", false, true, &TKvSettings::ForegroundOn, true},
      {"off, no FX", false, true, nullptr, false},
      {"not ticked, FX on", false, false, &TKvSettings::PaletteOn, false},
  };
  for (const Case& c : cases) {
    TKvSettings s;
    s.UlaPlus = c.storedUlaPlus;
    if (c.fx) s.*c.fx = true;
    // The form is made first and ticked afterwards, so s keeps the old ULA Plus state. The refusal
    // needs both: stored on and ticked passes even with the palette on, while stored off and
    // ticked is refused.
    TKvDisplayForm f = DisplayFormFrom(s);
    f.ulaPlus = c.ticked;
    EXPECT_EQ(DisplayUlaPlusRefused(s, f), c.refused) << c.name;
  }
  // The dialog test compares the shown message with this same constant, so a change of wording
  // shows up here and not there.
  EXPECT_EQ(std::string(kUlaPlusRefusalMessage),
            "ULA Plus can't be used together with the FX system.\r\n\r\nTurn off Colour palette, Shader, Backgrounds, "
            "Foreground transparency and FX Manager first, then enable ULA Plus.");
}

TEST(DisplayRules, StoreKeepsTheCombinationsValid) {
  struct Case {
    const char* name;
    bool scanlines, interlaced, sideKeyboards, softJoystick, opposite;
    bool wantScanlines, wantInterlaced, wantSoftJoystick;
  };
  // The third case drops the soft joystick because the side keyboards are on, but still stores its
  // opposite flag, so that choice is there when the joystick is switched on again.
  const Case cases[] = {
      {"scanlines win over interlaced", true, true, false, false, false, true, false, false},
      {"interlaced alone", false, true, false, false, false, false, true, false},
      {"side keyboards win over soft joystick, opposite kept", false, false, true, true, true, false, false, false},
      {"soft joystick alone", false, false, false, true, true, false, false, true},
  };
  for (const Case& c : cases) {
    TKvSettings s;
    TKvDisplayForm f;
    f.scanlines = c.scanlines;
    f.interlaced = c.interlaced;
    f.sideKeyboards = c.sideKeyboards;
    f.softJoystick = c.softJoystick;
    f.softJoystickOpposite = c.opposite;
    StoreDisplayForm(f, s);
    EXPECT_EQ(s.Scanlines, c.wantScanlines) << c.name;
    EXPECT_EQ(s.Interlaced, c.wantInterlaced) << c.name;
    EXPECT_EQ(s.SideKeyboards, c.sideKeyboards) << c.name;
    EXPECT_EQ(s.SoftJoystick, c.wantSoftJoystick) << c.name;
    EXPECT_EQ(s.SoftJoystickOpposite, c.opposite) << c.name;
  }
}

TEST(DisplayRules, AnyNonZeroSizeOpensAs3xAndStoresOne) {
  // The form knows two sizes, 0 and anything else, negative values included. Opening and storing
  // therefore turns 77 into 1.
  for (int32_t stored : {1, 2, 77, -1}) {
    TKvSettings s;
    s.DisplaySize = stored;
    const TKvDisplayForm f = DisplayFormFrom(s);
    EXPECT_EQ(f.sizeIndex, 1) << stored;
    StoreDisplayForm(f, s);
    EXPECT_EQ(s.DisplaySize, 1) << stored;
  }
  TKvSettings s;
  s.DisplaySize = 0;
  EXPECT_EQ(DisplayFormFrom(s).sizeIndex, 0);
}

TEST(DisplayRules, FieldsTheDialogDoesNotShowTravelBackUnchanged) {
  TKvSettings s;
  // These values have no control in the display dialog, so the store must write into the existing
  // settings and not rebuild them. Comparing the whole struct also requires the display defaults
  // to survive the trip.
  s.PaletteOn = true;
  s.MasterVolume = 77;
  s.SideKeys[3] = 9;
  s.TapeTurbo = true;
  TKvSettings before = s;
  StoreDisplayForm(DisplayFormFrom(s), s);
  EXPECT_EQ(s, before);
}

// ---- Sound ----

TEST(SoundRules, SliderValuesAreClampedIntoTheirRanges) {
  struct Case { int32_t master, level; int wantMaster, wantLevel; };
  // The master volume is held within 48 to 127 and the five levels within 0 to 100, so 200 and -5
  // become 127 and 0, while 90 and 40 pass unchanged.
  for (const Case& c : {Case{30, 150, 48, 100}, Case{200, -5, 127, 0}, Case{90, 40, 90, 40}}) {
    TKvSettings s;
    s.MasterVolume = c.master;
    // One level goes into all five channels, so a channel that is clamped differently or mixed up
    // with the master shows in the loop below.
    s.AyVolumeA = s.AyVolumeB = s.AyVolumeC = s.NoiseVolume = s.BeeperVolume = c.level;
    s.SoftwareAy = true;
    const TKvSoundForm f = SoundFormFrom(s);
    StoreSoundForm(f, s);
    EXPECT_EQ(s.MasterVolume, c.wantMaster);
    for (int32_t v : {s.AyVolumeA, s.AyVolumeB, s.AyVolumeC, s.NoiseVolume, s.BeeperVolume}) EXPECT_EQ(v, c.wantLevel);
    EXPECT_TRUE(s.SoftwareAy);
  }
}

// ---- Side lights ----

TEST(SideLightRules, ModeIsClampedAndOnlyTheCustomModeEnablesTheColourRows) {
  struct Case { int32_t stored; int wantIndex; bool colourRows; };
  // Clamping comes before the colour rule: 7 becomes 3, the custom mode, and so enables the rows,
  // while -4 becomes 0 and does not.
  for (const Case& c : {Case{7, 3, true}, Case{3, 3, true}, Case{-4, 0, false}, Case{1, 1, false}, Case{2, 2, false}}) {
    TKvSettings s;
    s.SideLightMode = c.stored;
    s.SideLightRed = 150;
    s.SideLightBlue = -3;
    const TKvSideLightsForm f = SideLightsFormFrom(s);
    EXPECT_EQ(f.mode, c.wantIndex) << c.stored;
    EXPECT_EQ(SideLightColourRowsEnabled(f.mode), c.colourRows) << c.stored;
    StoreSideLightsForm(f, s);
    EXPECT_EQ(s.SideLightMode, c.wantIndex);
    // The colours are clamped in each mode, also where their rows are disabled: 150 becomes 100
    // and -3 becomes 0.
    EXPECT_EQ(s.SideLightRed, 100);
    EXPECT_EQ(s.SideLightBlue, 0);
  }
  TKvSettings s;
  TKvSideLightsForm none;
  // A combo box with nothing selected reports -1, which is stored as mode 0.
  none.mode = -1;
  StoreSideLightsForm(none, s);
  EXPECT_EQ(s.SideLightMode, 0);
}

// ---- Misc ----

TEST(MiscRules, Usr0OnlyWithAutoloadTapeAndTurboClamped) {
  struct Case { bool tape, usr0; int32_t turbo; bool wantUsr0; int32_t wantTurbo; };
  // In the first case usr0 is ticked without the tape autoload and is dropped, and turbo 5 becomes
  // 2, the highest mode.
  for (const Case& c : {Case{false, true, 5, false, 2}, Case{true, true, -1, true, 0}, Case{true, false, 1, false, 1}}) {
    TKvSettings s;
    s.TurboMode = c.turbo;
    // Turbo enters through the settings and so passes both conversions; the two ticks are set on
    // the form and test the store alone.
    TKvMiscForm f = MiscFormFrom(s);
    f.autoloadTape = c.tape;
    f.autoloadUsr0 = c.usr0;
    StoreMiscForm(f, s);
    EXPECT_EQ(s.AutoloadTape, c.tape);
    EXPECT_EQ(s.AutoloadUsr0, c.wantUsr0);
    EXPECT_EQ(s.TurboMode, c.wantTurbo);
  }
  TKvSettings s;
  TKvMiscForm f = MiscFormFrom(s);
  f.romIndex = 1;
  // No selection again: -1 is stored as turbo 0, while ROM index 1 sets CustomRoms.
  f.turboIndex = -1;
  StoreMiscForm(f, s);
  EXPECT_TRUE(s.CustomRoms);
  EXPECT_EQ(s.TurboMode, 0);
}

// ---- Save / Load ----

TEST(SaveLoadRules, EachResultMapsToItsAction) {
  using K = TKvSaveLoadKind;
  struct Case { int result; K kind; int slot; };
  // From 1001 to 1008 saves and loads alternate, two codes to a slot: 1006 is 5 above 1001, and 5
  // / 2 gives slot 2 with a remainder of 1, so it is a load. Actions without a slot carry -1, as
  // do codes outside 1001 to 1011.
  const Case cases[] = {
      {1001, K::SaveSlot, 0}, {1002, K::LoadSlot, 0}, {1003, K::SaveSlot, 1}, {1004, K::LoadSlot, 1},
      {1005, K::SaveSlot, 2}, {1006, K::LoadSlot, 2}, {1007, K::SaveSlot, 3}, {1008, K::LoadSlot, 3},
      {1009, K::LoadFactory, -1}, {1010, K::SaveGame, -1}, {1011, K::LoadGame, -1},
      {1012, K::None, -1}, {1000, K::None, -1}, {2, K::None, -1}, {0, K::None, -1}, {-1, K::None, -1},
  };
  for (const Case& c : cases) {
    const TKvSaveLoadAction a = SaveLoadActionFor(c.result);
    EXPECT_EQ(a.kind, c.kind) << c.result;
    EXPECT_EQ(a.slot, c.slot) << c.result;
  }
  // Factory and game loads count as loads although they have no slot.
  EXPECT_TRUE(SaveLoadActionFor(1009).IsLoad());
  EXPECT_TRUE(SaveLoadActionFor(1011).IsLoad());
  EXPECT_FALSE(SaveLoadActionFor(1010).IsLoad());
}

}  // namespace
}  // namespace kvl
