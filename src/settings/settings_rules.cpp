/*
 * Translates between the settings record and the plain forms the dialogs show, and decodes the
 * result of the Save / Load window. The From functions bring slider values and the mode indices of
 * the side lights and turbo into the range of their controls. The Store functions write a form
 * back and settle options that exclude or depend on each other. Store functions change just the
 * fields of their own form, so the rest of the record survives an edit.
 */
#include "settings/settings_rules.h"

#include <algorithm>

namespace kvl {

int ChoiceIndex(int32_t value, int count) {
  // An empty list has no valid index, and clamping to 0..-1 would be undefined, so -1 (no
  // selection) comes back. With a count of 3, a value of 5 gives 2 and -4 gives 0.
  if (count <= 0) return -1;
  return std::clamp<int32_t>(value, 0, count - 1);
}

// min must not exceed max, as std::clamp requires.
int SliderPosition(int32_t value, int min, int max) { return std::clamp<int32_t>(value, min, max); }

const char* const kUlaPlusRefusalMessage =
    "ULA Plus can't be used together with the FX system.\r\n\r\n"
    "Turn off Colour palette, Shader, Backgrounds, Foreground transparency and FX Manager first, then enable ULA "
    "Plus.";

TKvDisplayForm DisplayFormFrom(const TKvSettings& s) {
  TKvDisplayForm f;
  f.sizeIndex = s.DisplaySize != 0 ? 1 : 0;
  f.scanlines = s.Scanlines;
  f.interlaced = s.Interlaced;
  f.ulaPlus = s.UlaPlus;
  f.sideKeyboards = s.SideKeyboards;
  f.softJoystick = s.SoftJoystick;
  f.softJoystickOpposite = s.SoftJoystickOpposite;
  f.bigKeyboard = s.BigKeyboard;
  f.hideSideSection = s.HideSideSection;
  f.autoHideSideSection = s.AutoHideSideSection;
  return f;
}

bool DisplayUlaPlusRefused(const TKvSettings& copy, const TKvDisplayForm& form) {
  const bool anyFx = copy.BackgroundsOn || copy.PaletteOn || copy.EdgeShaderOn || copy.FxManagerOn || copy.ForegroundOn;
  // Refuses only the step from off to on while an effect is active. If ULA Plus was already on in
  // the copy, keeping it on passes.
  return form.ulaPlus && !copy.UlaPlus && anyFx;
}

void StoreDisplayForm(const TKvDisplayForm& f, TKvSettings& s) {
  s.DisplaySize = f.sizeIndex == 1 ? 1 : 0;
  s.Scanlines = f.scanlines;
  // Scanlines win over interlace. This reads s.Scanlines, so that field must be stored first.
  s.Interlaced = f.interlaced && !s.Scanlines;
  s.UlaPlus = f.ulaPlus;
  s.SideKeyboards = f.sideKeyboards;
  s.SoftJoystick = f.softJoystick;
  s.SoftJoystickOpposite = f.softJoystickOpposite;
  // The soft joystick shares the side with the keyboards; the keyboards win.
  if (s.SideKeyboards && s.SoftJoystick) s.SoftJoystick = false;
  s.BigKeyboard = f.bigKeyboard;
  s.HideSideSection = f.hideSideSection;
  s.AutoHideSideSection = f.autoHideSideSection;
}

TKvSoundForm SoundFormFrom(const TKvSettings& s) {
  TKvSoundForm f;
  // A stored value outside the slider's range is shown at the nearest end, and OK then writes that
  // corrected value back.
  f.masterVolume = SliderPosition(s.MasterVolume, kMasterVolumeRange.min, kMasterVolumeRange.max);
  f.ayA = SliderPosition(s.AyVolumeA, kLevelRange.min, kLevelRange.max);
  f.ayB = SliderPosition(s.AyVolumeB, kLevelRange.min, kLevelRange.max);
  f.ayC = SliderPosition(s.AyVolumeC, kLevelRange.min, kLevelRange.max);
  f.noise = SliderPosition(s.NoiseVolume, kLevelRange.min, kLevelRange.max);
  f.beeper = SliderPosition(s.BeeperVolume, kLevelRange.min, kLevelRange.max);
  f.softwareAy = s.SoftwareAy;
  return f;
}

void StoreSoundForm(const TKvSoundForm& f, TKvSettings& s) {
  // Written without clamping: the form is expected to hold positions from sliders that already
  // keep to their ranges.
  s.MasterVolume = f.masterVolume;
  s.AyVolumeA = f.ayA;
  s.AyVolumeB = f.ayB;
  s.AyVolumeC = f.ayC;
  s.NoiseVolume = f.noise;
  s.BeeperVolume = f.beeper;
  s.SoftwareAy = f.softwareAy;
}

TKvSideLightsForm SideLightsFormFrom(const TKvSettings& s) {
  TKvSideLightsForm f;
  f.mode = ChoiceIndex(s.SideLightMode, kSideLightModeCount);
  f.brightness = SliderPosition(s.SideLightBrightness, kLevelRange.min, kLevelRange.max);
  f.red = SliderPosition(s.SideLightRed, kLevelRange.min, kLevelRange.max);
  f.green = SliderPosition(s.SideLightGreen, kLevelRange.min, kLevelRange.max);
  f.blue = SliderPosition(s.SideLightBlue, kLevelRange.min, kLevelRange.max);
  return f;
}

// The red, green and blue sliders matter in the custom mode alone; their values are stored in the
// other modes as well.
bool SideLightColourRowsEnabled(int modeIndex) { return modeIndex == kSideLightCustomMode; }

void StoreSideLightsForm(const TKvSideLightsForm& f, TKvSettings& s) {
  // A pick list without a selection reports -1, which is stored as mode 0.
  s.SideLightMode = f.mode < 0 ? 0 : f.mode;
  s.SideLightBrightness = f.brightness;
  s.SideLightRed = f.red;
  s.SideLightGreen = f.green;
  s.SideLightBlue = f.blue;
}

TKvMiscForm MiscFormFrom(const TKvSettings& s) {
  TKvMiscForm f;
  f.romIndex = ChoiceIndex(s.CustomRoms ? 1 : 0, 2);
  f.turboIndex = ChoiceIndex(s.TurboMode, 3);
  f.autoloadTape = s.AutoloadTape;
  f.autoloadUsr0 = s.AutoloadUsr0;
  f.autoloadPok = s.AutoloadPok;
  return f;
}

void StoreMiscForm(const TKvMiscForm& f, TKvSettings& s) {
  // No selection (-1) counts as the embedded ROM, since only index 1 means custom.
  s.CustomRoms = f.romIndex == 1;
  s.TurboMode = f.turboIndex < 0 ? 0 : f.turboIndex;
  s.AutoloadTape = f.autoloadTape;
  // USR0 start-up only makes sense when the tape loads itself.
  s.AutoloadUsr0 = f.autoloadUsr0 && s.AutoloadTape;
  s.AutoloadPok = f.autoloadPok;
}

TKvSaveLoadAction SaveLoadActionFor(int modalResult) {
  // Catches reject, which gives 0, and the base itself, so k below starts at 1.
  if (modalResult <= kSaveLoadResultBase) return {};
  const int k = modalResult - kSaveLoadResultBase;
  // Odd codes save: k = 1 gives slot 0, the default, and k = 7 gives slot 3.
  if (k >= 1 && k <= 7 && k % 2 == 1) return {TKvSaveLoadKind::SaveSlot, (k - 1) / 2};
  // Even codes load from the slot their odd neighbour saves to: k = 4 gives 4 / 2 - 1 = 1, the
  // same slot as k = 3.
  if (k >= 2 && k <= 8 && k % 2 == 0) return {TKvSaveLoadKind::LoadSlot, k / 2 - 1};
  // The remaining actions use no numbered slot and carry -1 in its place.
  if (k == 9) return {TKvSaveLoadKind::LoadFactory, -1};
  if (k == 10) return {TKvSaveLoadKind::SaveGame, -1};
  if (k == 11) return {TKvSaveLoadKind::LoadGame, -1};
  return {};
}

}  // namespace kvl
