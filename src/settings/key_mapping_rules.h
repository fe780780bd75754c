#pragma once
// What the key-mapping dialogs (Physical keys, Side keyboards, Joystick)
// decide: their preset tables, hint texts, the side-keyboard box to slot map,
// the OK rule of the side keyboards, which stick directions light, and the
// trigger-radius clamps. Plain functions, tested without widgets.
#include <array>
#include <cstdint>
#include <string>

#include "emulator/settings_block.h"

namespace kvl {

// A key's display name ("CAPS SHIFT" .. "JOY F2"); empty for an unmapped value.
std::string KeyMapName(int32_t key);
// The key a box shows for a stored value: the value 0..45, else -1 (empty).
int32_t KeyMapBoxKey(int32_t stored);

// ---- hints ----
std::string PresetAppliedHint(const std::string& presetName);
std::string AssignedHint(const std::string& boxName, int32_t key);  // "Fire 2 = SPACE"
std::string UnmappedHint(const std::string& boxName);              // "Up = (unmapped)"

// A named set of keys for a dialog's boxes, in box order.
template <std::size_t N>
struct TKvKeyPreset {
  const char* name;
  std::array<int32_t, N> keys;
};

// ---- Physical keys ----
inline constexpr int kPhysicalBoxCount = 8;
inline constexpr int kPhysicalFirstSelected = 3;  // "Up"
extern const std::array<const char*, kPhysicalBoxCount> kPhysicalBoxNames;
using TKvPhysicalPreset = TKvKeyPreset<kPhysicalBoxCount>;
extern const std::array<TKvPhysicalPreset, 7> kPhysicalPresets;
extern const char* const kPhysicalStartHint;
std::string PhysicalSelectedHint(const std::string& boxName);

// ---- Side keyboards ----
inline constexpr int kSideBoxCount = 13;
inline constexpr int kSideEnterSlot = 11;
inline constexpr int kSideSpaceSlots[2] = {14, 15};
// The slot of an assignable box (boxes 11 and 12 sit under slots 12 and 13);
// -1 for a box number out of range.
int SideBoxSlot(int box);
extern const char* const kSideStartHint;
extern const char* const kSideFixedHint;
extern const char* const kSideClearedHint;
extern const char* const kSideAllClearedHint;
extern const char* const kSideDefaultHint;
std::string SideAssignedHint(int32_t key);  // "Assigned: K"
// Empties the 13 assignable slots; the fixed ENTER and SPACE slots keep theirs.
void ClearAssignableSideKeys(std::array<int32_t, 16>& sideKeys);
// The record handed back on OK: the edited copy with the enable tick; turning
// the side keyboards on switches the soft joystick off (they share the sides).
TKvSettings SideKeyboardsResult(const TKvSettings& working, bool enableTicked);

// ---- Joystick ----
inline constexpr int kStickBoxCount = 4;
inline constexpr int kStickFirstSelected = 3;  // "Up"
extern const std::array<const char*, kStickBoxCount> kStickBoxNames;
using TKvStickPreset = TKvKeyPreset<kStickBoxCount>;
extern const std::array<TKvStickPreset, 6> kStickPresets;
extern const char* const kStickStartHint;
extern const char* const kStickFollowHint;
inline constexpr int kStickRadiusMin = 15;
inline constexpr int kStickRadiusMax = 40;
int ClampStickRadius(int32_t radius);
// The radius track runs the other way: position = 55 - radius.
int RadiusTrackPosition(int radius);
int RadiusFromTrack(int position);
// Direction bits (1 right, 2 left, 4 down, 8 up) lit by the stick at (x, y)
// in dial units (-50..50, y upwards) with trigger radius r; when following the
// D-pad the D-pad bits (0..3) of the pad's buttons are added.
uint8_t StickLights(int32_t x, int32_t y, int32_t r, bool allDirections, bool followDpad, uint8_t buttonBits);

}  // namespace kvl
