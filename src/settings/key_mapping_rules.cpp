/*
 * Holds the fixed tables and pure decisions behind the key-mapping dialogs. A dialog passes in a
 * stored key, a box number, a radius or a stick position and gets back a text, a slot number or a
 * bit mask to show. The hint builders go through KeyMapName, and the bulk clear of the side keys
 * goes through SideBoxSlot, so range checks and the box order stay in one place. No state is kept
 * between calls.
 */
#include "settings/key_mapping_rules.h"

#include "console/key_art.h"
#include "console/stick_rule.h"

namespace kvl {

// The check must come before the lookup: a negative key cast to size_t would index far past the
// end of KeyNames.
std::string KeyMapName(int32_t key) { return IsMappedKey(key) ? KeyNames[static_cast<size_t>(key)] : std::string(); }

int32_t KeyMapBoxKey(int32_t stored) { return IsMappedKey(stored) ? stored : -1; }

std::string PresetAppliedHint(const std::string& presetName) { return "Preset applied: " + presetName; }
std::string AssignedHint(const std::string& boxName, int32_t key) { return boxName + " = " + KeyMapName(key); }
std::string UnmappedHint(const std::string& boxName) { return boxName + " = (unmapped)"; }

// ---- Physical keys ----
const std::array<const char*, kPhysicalBoxCount> kPhysicalBoxNames{"Right",  "Left",   "Down",   "Up",
                                                                   "Fire 1", "Fire 2", "Fire 3", "Fire 4"};
// Each row follows the order of kPhysicalBoxNames: Right, Left, Down, Up, then Fire 1 to Fire 4. A
// key may repeat within a row, as 44 does for Fire 1 and Fire 3 in "Kempston". The dialog finds a
// row by its place here, so rows and combo entries must keep the same order.
const std::array<TKvPhysicalPreset, 7> kPhysicalPresets{{
    {"Kempston", {40, 41, 42, 43, 44, 45, 44, 45}},
    {"Kempston alt", {40, 41, 42, 43, 44, 43, 44, 45}},
    {"Sinclair 1", {16, 15, 17, 18, 19, 18, 19, 18}},
    {"Sinclair 2", {23, 24, 22, 21, 20, 21, 20, 21}},
    {"QAOP Space", {25, 26, 5, 10, 35, 10, 37, 30}},
    {"Z/X/K/O", {2, 1, 32, 26, 35, 26, 30, 26}},
    {"WASD", {7, 5, 6, 11, 35, 11, 30, 11}},
}};
const char* const kPhysicalStartHint = "Click a box to select it, then click a key below to assign it.";
std::string PhysicalSelectedHint(const std::string& boxName) {
  return "Selected: " + boxName + "  -  click a key below to assign it.";
}

// ---- Side keyboards ----
int SideBoxSlot(int box) {
  if (box < 0 || box >= kSideBoxCount) return -1;
  // Slot 11 is the fixed ENTER and has no box, so later boxes move up by one: box 10 gives slot
  // 10, box 11 gives slot 12, box 12 gives slot 13.
  return box < kSideEnterSlot ? box : box + 1;
}
const char* const kSideStartHint = "Click a slot, then click a key below to assign it.";
const char* const kSideFixedHint = "Fixed - cannot be reassigned";
const char* const kSideClearedHint = "Slot cleared - that key won't appear on the console.";
const char* const kSideAllClearedHint = "All slots cleared.";
const char* const kSideDefaultHint = "Restored the default side keyboard layout.";
std::string SideAssignedHint(int32_t key) { return "Assigned: " + KeyMapName(key); }

void ClearAssignableSideKeys(std::array<int32_t, 16>& sideKeys) {
  // The loop stays within 0..12, so SideBoxSlot cannot return -1 here and the cast is a valid
  // index. Slots 11, 14 and 15 are never reached.
  for (int box = 0; box < kSideBoxCount; ++box) sideKeys[static_cast<size_t>(SideBoxSlot(box))] = kUnmappedKey;
}

TKvSettings SideKeyboardsResult(const TKvSettings& working, bool enableTicked) {
  TKvSettings s = working;
  s.SideKeyboards = enableTicked;
  // With the tick off, SoftJoystick keeps the value it had in the edited copy.
  if (s.SideKeyboards && s.SoftJoystick) s.SoftJoystick = false;
  return s;
}

// ---- Joystick ----
const std::array<const char*, kStickBoxCount> kStickBoxNames{"Right", "Left", "Down", "Up"};
const std::array<TKvStickPreset, 6> kStickPresets{{
    {"Kempston", {40, 41, 42, 43}},
    {"Sinclair 1", {16, 15, 17, 18}},
    {"Sinclair 2", {23, 24, 22, 21}},
    {"QAOP", {25, 26, 5, 10}},
    {"ZXOK", {2, 1, 32, 26}},
    {"ADWS", {7, 5, 6, 11}},
}};
const char* const kStickStartHint = "Click a direction, then click a key below to assign it.";
const char* const kStickFollowHint =
    "The stick follows the left D-pad - change that mapping on the Physical keys screen.";

int ClampStickRadius(int32_t radius) {
  // Values inside 15..40 pass unchanged; 10 becomes 15 and 60 becomes 40.
  return radius < kStickRadiusMin ? kStickRadiusMin : radius > kStickRadiusMax ? kStickRadiusMax : radius;
}
// 55 is the sum of the two radius limits, so the track covers the same 15..40 range: radius 15
// sits at 40 and radius 40 at 15. The formula is its own inverse, which is why both functions look
// alike.
int RadiusTrackPosition(int radius) { return 55 - radius; }
int RadiusFromTrack(int position) { return 55 - position; }

uint8_t StickLights(int32_t x, int32_t y, int32_t r, bool allDirections, bool followDpad, uint8_t buttonBits) {
  const uint8_t bits = StickDirectionBits(x, y, r, allDirections);
  // The mask drops the fire buttons in bits 4 to 7. With the stick lighting 1 and buttonBits at
  // 0x18, 0x08 is left and the result is 9, right and up.
  return followDpad ? static_cast<uint8_t>(bits | (buttonBits & 0x0F)) : bits;
}

}  // namespace kvl
