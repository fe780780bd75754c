#pragma once
// What the settings dialogs show for a settings record and how their controls
// go back into it: the clamps, the combinations kept valid and the refusals.
// Plain functions, so the rules are tested without widgets.
#include <cstdint>
#include <string>

#include "emulator/settings_block.h"

namespace kvl {

// The selection of a pick-only list of count items for a stored value: the
// value clamped to 0 .. count - 1, or -1 (nothing selected) for an empty list.
int ChoiceIndex(int32_t value, int count);
// A slider position for a stored value.
int SliderPosition(int32_t value, int min, int max);

// ---- Display ----
struct TKvDisplayForm {
  int sizeIndex = 0;  // 0 "2x", 1 "3x"
  bool scanlines = false;
  bool interlaced = false;
  bool ulaPlus = false;
  bool sideKeyboards = false;
  bool softJoystick = false;
  bool softJoystickOpposite = false;
  bool bigKeyboard = false;
  bool hideSideSection = false;
  bool autoHideSideSection = false;
};
TKvDisplayForm DisplayFormFrom(const TKvSettings& s);
// True when ULA Plus is being switched on while an FX feature is on.
bool DisplayUlaPlusRefused(const TKvSettings& copy, const TKvDisplayForm& form);
extern const char* const kUlaPlusRefusalMessage;
void StoreDisplayForm(const TKvDisplayForm& form, TKvSettings& s);

// ---- Sound ----
struct TKvSliderRange {
  int min;
  int max;
};
inline constexpr TKvSliderRange kMasterVolumeRange{48, 127};
inline constexpr TKvSliderRange kLevelRange{0, 100};
struct TKvSoundForm {
  int masterVolume = 48;
  int ayA = 0, ayB = 0, ayC = 0, noise = 0, beeper = 0;
  bool softwareAy = false;
};
TKvSoundForm SoundFormFrom(const TKvSettings& s);
void StoreSoundForm(const TKvSoundForm& form, TKvSettings& s);

// ---- Side lights ----
inline constexpr int kSideLightModeCount = 4;
inline constexpr int kSideLightCustomMode = 3;
struct TKvSideLightsForm {
  int mode = 0;  // -1 nothing selected
  int brightness = 0, red = 0, green = 0, blue = 0;
};
TKvSideLightsForm SideLightsFormFrom(const TKvSettings& s);
bool SideLightColourRowsEnabled(int modeIndex);
void StoreSideLightsForm(const TKvSideLightsForm& form, TKvSettings& s);

// ---- Misc ----
struct TKvMiscForm {
  int romIndex = 0;    // 0 embedded, 1 custom ROMs; -1 nothing selected
  int turboIndex = 0;  // 0 off, 1 CPU turbo, 2 double emulation; -1 nothing selected
  bool autoloadTape = false;
  bool autoloadUsr0 = false;
  bool autoloadPok = false;
};
TKvMiscForm MiscFormFrom(const TKvSettings& s);
void StoreMiscForm(const TKvMiscForm& form, TKvSettings& s);

// ---- Save / Load ----
// Modal results of the Save / Load window's buttons: 1000 + action code.
inline constexpr int kSaveLoadResultBase = 1000;
enum class TKvSaveLoadKind { None, SaveSlot, LoadSlot, LoadFactory, SaveGame, LoadGame };
struct TKvSaveLoadAction {
  TKvSaveLoadKind kind = TKvSaveLoadKind::None;
  int slot = -1;  // 0 default, 1..3 for the slot actions
  bool IsLoad() const {
    return kind == TKvSaveLoadKind::LoadSlot || kind == TKvSaveLoadKind::LoadFactory ||
           kind == TKvSaveLoadKind::LoadGame;
  }
};
// The action a modal result stands for; None for Close, cancel and unknown codes.
TKvSaveLoadAction SaveLoadActionFor(int modalResult);

}  // namespace kvl
