#pragma once
// The FX manager at run time (screen markers, FX slots, At Start entry) and
// the FX requests, over explicit state so that the machine and the tests
// drive the same code.
#include <cstdint>
#include <cstring>

#include "emulator/fx_types.h"

namespace kvl {

inline constexpr uint8_t kFxMarkerNotEvaluated = 0xFF;
inline constexpr uint8_t kFxNoMarkerMatched = 50;
inline constexpr int32_t kNoBackground = 128;

// Process-wide FX manager state.
struct TKvFxManagerRuntime {
  // Starts empty: an all-zero block would hold fifty markers matching a blank
  // corner, each applying an all-zero slot over the user's FX settings.
  TKvFxManagerBlock Block;
  uint8_t CurrentMarker = kFxMarkerNotEvaluated;
  uint8_t LastMatched = 0;
  uint8_t ChainFlag = 0;
  // The current marker's record as it was when it acted: an edit of that
  // record (its action, pattern or place, or another marker moved or copied
  // there) makes it act again while it still matches.
  TKvFxMarker ActedMarker;
  uint32_t SlotApplyCount = 0;

  TKvFxManagerRuntime() {
    std::memset(&Block, kFxEmpty, sizeof Block);
    ResetMarkers();
  }
  void ResetMarkers() {
    CurrentMarker = kFxMarkerNotEvaluated;
    LastMatched = 0;
    ChainFlag = 0;
    std::memset(&ActedMarker, kFxEmpty, sizeof ActedMarker);
  }
};

// The one FX manager state of the process (the machine is process-wide).
TKvFxManagerRuntime& KvFxManager();

// What the FX manager reaches of the machine during one call.
struct TKvFxMachineView {
  uint8_t* SettingsBlock = nullptr;  // live 315-byte block
  uint32_t* PixelPalette = nullptr;  // 256 entries, rebuilt when a slot applies
  uint8_t FxControl = 0x80;
  uint8_t* Transparency = nullptr;   // run-time transparency colour byte
  int16_t* BackgroundRequest = nullptr;
  uint8_t* ColourRequest = nullptr;
  int32_t* CurrentBackground = nullptr;
  int32_t BackgroundCount = 0;
  bool UseProjectBackgrounds = false;
  bool ProjectHasFxManagerBlock = true;  // the active project owns an FX manager block
  const uint8_t* Bitmap = nullptr;      // captured 6144 bytes
  const uint8_t* Attributes = nullptr;  // captured 6144 bytes
};

bool FxIsBackgroundValid(const TKvFxMachineView& m, int32_t index);

// Copies FX slot s (0..9) into the settings block, rebuilds the colour table
// and counts the application; false, with nothing changed, for another index
// or an empty slot (a slot never stored holds no effects to apply: its 0xFF
// bytes would paint the picture white).
bool FxApplySlot(TKvFxManagerRuntime& rt, const TKvFxMachineView& m, int32_t slot);

// Carries out the pending background / FX-slot and colour requests.
void FxApplyRequests(TKvFxManagerRuntime& rt, const TKvFxMachineView& m);

// Compares the captured picture with the markers and posts the action of the
// one that matches when it is another marker than the last one or its record
// changed since it acted (or the At Start entry on a first evaluation without
// a match).
void FxEvaluateMarkers(TKvFxManagerRuntime& rt, const TKvFxMachineView& m);

// Start Game: first background (when asked for) and the At Start entry.
void FxApplyAtStart(TKvFxManagerRuntime& rt, const TKvFxMachineView& m);

// The FX manager switch while a project's backgrounds are in use: it stays on
// only when the project owns an FX manager block and that block holds an entry.
void FxCheckManagerSwitch(const TKvFxManagerRuntime& rt, const TKvFxMachineView& m);

bool FxMarkerMatches(const TKvFxMarker& marker, const uint8_t* bitmap, const uint8_t* attrs);
bool FxBlockIsEmpty(const TKvFxManagerBlock& block);

// ---- block edits (all indices range-checked, negatives included) ----
bool FxGetMarker(const TKvFxManagerBlock& b, int32_t index, TKvFxMarkerInfo& out);
bool FxDefineMarker(TKvFxManagerBlock& b, int32_t index, int32_t column, int32_t row, int32_t shape,
                    int32_t detect, const uint8_t* pixels16, const uint8_t* attrs16);
bool FxMoveMarker(TKvFxManagerBlock& b, int32_t index, int32_t column, int32_t row);
bool FxSetMarkerDetect(TKvFxManagerBlock& b, int32_t index, int32_t detect);
bool FxSetMarkerAction(TKvFxManagerBlock& b, int32_t index, int32_t background, int32_t colourA,
                       int32_t colourB, int32_t slot);
bool FxClearMarker(TKvFxManagerBlock& b, int32_t index);
bool FxSwapMarkers(TKvFxManagerBlock& b, int32_t first, int32_t second);
bool FxCopyMarker(TKvFxManagerBlock& b, int32_t from, int32_t to);
void FxGetAtStart(const TKvFxManagerBlock& b, int32_t& background, int32_t& colourA, int32_t& colourB,
                  int32_t& slot);
void FxSetAtStart(TKvFxManagerBlock& b, int32_t background, int32_t colourA, int32_t colourB,
                  int32_t slot);
bool FxGetSlot(const TKvFxManagerBlock& b, int32_t slot, TKvFxState& out);
bool FxSetSlot(TKvFxManagerBlock& b, int32_t slot, const TKvFxState& state);
bool FxIsSlotEmpty(const TKvFxManagerBlock& b, int32_t slot);
bool FxClearSlot(TKvFxManagerBlock& b, int32_t slot);

// Transparent-colour codes: A' is A when 0..7, else 0; B' is B when 1..7, else 0 (none).
uint8_t FxColourPairByte(int32_t colourA, int32_t colourB);
// Background codes: 0..254 kept, anything else 255 (none).
uint8_t FxBackgroundByte(int32_t background);
// Slot codes: 0..9 kept, anything else 255 (none).
uint8_t FxSlotByte(int32_t slot);

// ---- the live settings block and the state record ----
void FxStateFromBlock(const uint8_t* block, TKvFxState& out);
// Palette part (bytes 0..47 and the palette flags), shader part (48..95 and
// the shader flags) or both with the foreground (0 when above 201).
void FxStateToBlock(const TKvFxState& s, uint8_t* block, bool palette, bool shader, bool foreground);

}  // namespace kvl
