/*
 * Watches the captured screen for stored patterns and changes the effects when one appears.
 * FxEvaluateMarkers scans the block's markers and posts the background and colour action of a new
 * match as requests, while a slot is applied at once. Posted requests take effect only when
 * FxApplyRequests runs, so it has to follow the evaluation. The runtime remembers the marker that
 * acted, which keeps an unchanged match from acting again. The remaining functions mostly edit the
 * manager block or convert between it, the live settings block and plain values.
 */
#include "emulator/fx_manager.h"

#include <cstring>

#include "emulator/fx_colour_table.h"

namespace kvl {

namespace {

inline bool ValidMarker(int32_t i) { return i >= 0 && i < kFxMarkerCount; }
inline bool ValidSlot(int32_t s) { return s >= 0 && s < kFxSlotCount; }

// 3 position and shape bytes, 16 of pixels and 16 of attributes. Leaving out the action bytes lets
// markers with one pattern and different actions count as identical.
constexpr int kMarkerPatternBytes = 35;  // bytes 0..34: cells, shape, detect, pattern

// Bit 7 asks for the attribute comparison and bit 6 adds the pixels to it; 0 compares pixels
// alone.
uint8_t DetectCode(int32_t detect) { return detect == 1 ? 0x80 : detect == 2 ? 0xC0 : 0x00; }

// The eight bytes of a cell (its pixel rows) in a captured buffer.
bool CellEquals(const uint8_t* buffer, int column, int row, const uint8_t* expected) {
  // Both buffers hold 32 bytes for each of 192 pixel rows from the top down, attributes included,
  // so the largest index is (23 * 8 + 7) * 32 + 31 = 6143.
  for (int r = 0; r < 8; ++r)
    if (buffer[(row * 8 + r) * 32 + column] != expected[r]) return false;
  return true;
}

}  // namespace

TKvFxManagerRuntime& KvFxManager() {
  static TKvFxManagerRuntime runtime;
  return runtime;
}

bool FxIsBackgroundValid(const TKvFxMachineView& m, int32_t index) {
  return index >= 0 && index < m.BackgroundCount;
}

// The result has bits 3 and 7 clear, which is how FxApplyRequests tells a pair from 0xFF: colours
// 2 and 5 give 0x52, and two values out of range give 0x00, still a valid pair.
uint8_t FxColourPairByte(int32_t colourA, int32_t colourB) {
  const int32_t a = colourA >= 0 && colourA <= 7 ? colourA : 0;
  const int32_t b = colourB >= 1 && colourB <= 7 ? colourB : 0;
  return static_cast<uint8_t>((b << 4) | a);
}

uint8_t FxBackgroundByte(int32_t background) {
  return background >= 0 && background <= 254 ? static_cast<uint8_t>(background) : 255;
}

uint8_t FxSlotByte(int32_t slot) { return ValidSlot(slot) ? static_cast<uint8_t>(slot) : 255; }

bool FxApplySlot(TKvFxManagerRuntime& rt, const TKvFxMachineView& m, int32_t slot) {
  if (!ValidSlot(slot) || FxIsSlotEmpty(rt.Block, slot)) return false;
  const TKvFxSlot& s = rt.Block.Slots[slot];
  uint8_t* block = m.SettingsBlock;
  std::memcpy(block + fxb::kColourWords, s.Words, sizeof s.Words);
  block[fxb::kPaletteFlags] = s.PaletteFlags;
  block[fxb::kShaderFlags] = s.ShaderFlags;
  // The palette is built from the block, so the colour words and palette flags have to be copied
  // before this call.
  BuildPixelPaletteFromBlock(m.PixelPalette, m.FxControl, block);
  // 201 is the largest value kept, 100 percent with its switch bit set; anything above turns the
  // effect off.
  block[fxb::kForeground] = s.Foreground >= 202 ? 0 : s.Foreground;
  ++rt.SlotApplyCount;
  return true;
}

void FxCheckManagerSwitch(const TKvFxManagerRuntime& rt, const TKvFxMachineView& m) {
  // Runs every frame: the block is only looked at while the switch is on.
  uint8_t& flags = m.SettingsBlock[fxb::kFxManagerFlags];
  if (m.UseProjectBackgrounds && (flags & 1) && (!m.ProjectHasFxManagerBlock || FxBlockIsEmpty(rt.Block)))
    flags &= static_cast<uint8_t>(~1u);
}

void FxApplyRequests(TKvFxManagerRuntime& rt, const TKvFxMachineView& m) {
  uint8_t* block = m.SettingsBlock;
  if (block[fxb::kBackgroundsOn] == 0) {
    // Backgrounds off: requests are dropped, what is shown stays.
    *m.BackgroundRequest = -1;
    *m.ColourRequest = 0xFF;
  } else {
    // The order of the tests matters: 255 hides the background, an existing index shows it, and
    // 100..109 reach slots 0..9 only when no background has that number. Other codes are dropped.
    const int32_t r = *m.BackgroundRequest;
    if (r >= 0) {
      if (r == 255)
        *m.CurrentBackground = kNoBackground;
      else if (FxIsBackgroundValid(m, r))
        *m.CurrentBackground = r;
      else if (r >= 100 && r <= 109)
        FxApplySlot(rt, m, r - 100);
      *m.BackgroundRequest = -1;
    }
    const uint8_t c = *m.ColourRequest;
    if ((c & 0x88) == 0) {
      *m.Transparency = c;
      // Bit 7 is kept because FxApplyAtStart reads it as the wish for a first background. Storing
      // the pair here lets it return after a time without a background.
      block[fxb::kBackgroundByte] = static_cast<uint8_t>((block[fxb::kBackgroundByte] & 0x80) | c);
      *m.ColourRequest = 0xFF;
    }
    // Transparent colours act only while a background is shown.
    *m.Transparency = FxIsBackgroundValid(m, *m.CurrentBackground)
                          ? static_cast<uint8_t>(block[fxb::kBackgroundByte] & 0x7F)
                          : 0x0F;
  }
  FxCheckManagerSwitch(rt, m);
}

bool FxMarkerMatches(const TKvFxMarker& mk, const uint8_t* bitmap, const uint8_t* attrs) {
  const int column = mk.Column;
  const int row = mk.Row;
  const uint8_t code = mk.ShapeDetect;
  if (row > 23 || column > 31 || code == kFxEmpty) return false;
  const int shape = code & 3;
  // A second cell at column 32 would read from the start of the next pixel row, and one below row
  // 23 would read past the buffer.
  if (shape == 1 && column == 31) return false;
  if (shape == 2 && row == 23) return false;
  const int column2 = shape == 1 ? column + 1 : column;
  const int row2 = shape == 2 ? row + 1 : row;
  const bool twoCells = shape == 1 || shape == 2;
  if (code & 0x80) {
    if (!CellEquals(attrs, column, row, mk.Attributes)) return false;
    if (twoCells && !CellEquals(attrs, column2, row2, mk.Attributes + 8)) return false;
    if ((code & 0xC0) == 0x80) return true;
  }
  if (!CellEquals(bitmap, column, row, mk.Pixels)) return false;
  if (twoCells && !CellEquals(bitmap, column2, row2, mk.Pixels + 8)) return false;
  return true;
}

void FxEvaluateMarkers(TKvFxManagerRuntime& rt, const TKvFxMachineView& m) {
  int start;
  // While a marker is current the scan starts at it, so it keeps its hold over later markers with
  // the same pattern. After a miss the scan starts one further: with LastMatched 3 and markers 3
  // and 4 alike, the pattern's next appearance selects 4.
  if (rt.CurrentMarker < kFxMarkerCount)
    start = rt.LastMatched;
  else
    start = rt.LastMatched >= kFxMarkerCount - 1 ? 0 : rt.LastMatched + 1;
  // A set flag means the last match ended its run of identical patterns, even a run of one, so the
  // lowest matching index wins again.
  if (rt.ChainFlag) start = 0;
  start %= kFxMarkerCount;

  int matched = -1;
  for (int n = 0; n < kFxMarkerCount; ++n) {
    const int i = (start + n) % kFxMarkerCount;
    if (FxMarkerMatches(rt.Block.Markers[i], m.Bitmap, m.Attributes)) {
      matched = i;
      break;
    }
  }

  if (matched < 0) {
    // Read before CurrentMarker is overwritten: the At Start entry serves only a first evaluation
    // that finds nothing, and later misses leave the effects as they are.
    const bool firstEvaluation = rt.CurrentMarker == kFxMarkerNotEvaluated;
    rt.CurrentMarker = kFxNoMarkerMatched;
    if (firstEvaluation) {
      const TKvFxAtStart& at = rt.Block.AtStart;
      *m.BackgroundRequest = at.Background;
      *m.ColourRequest = at.Colours;
      if (at.Slot <= 9) FxApplySlot(rt, m, at.Slot);
    }
    return;
  }

  rt.LastMatched = static_cast<uint8_t>(matched);
  const TKvFxMarker& mk = rt.Block.Markers[matched];
  // Comparing the whole record, action bytes included, makes an edited marker act again. An
  // unchanged one posts nothing, so it does not undo changes made since.
  if (matched != rt.CurrentMarker || std::memcmp(&mk, &rt.ActedMarker, sizeof mk) != 0) {
    rt.CurrentMarker = static_cast<uint8_t>(matched);
    rt.ActedMarker = mk;
    rt.ChainFlag = 0;
    *m.BackgroundRequest = mk.Background;
    *m.ColourRequest = mk.Colours;
    if (mk.Slot <= 9) FxApplySlot(rt, m, mk.Slot);
  }
  // The end of a chain of identical markers sends the next scan back to 0.
  if (rt.ChainFlag == 0 && matched < kFxMarkerCount - 1 &&
      std::memcmp(&rt.Block.Markers[matched], &rt.Block.Markers[matched + 1], kMarkerPatternBytes) != 0)
    rt.ChainFlag = 1;
}

void FxApplyAtStart(TKvFxManagerRuntime& rt, const TKvFxMachineView& m) {
  const bool firstBackground = (m.SettingsBlock[fxb::kBackgroundByte] & 0x80) != 0 && m.BackgroundCount >= 1;
  *m.BackgroundRequest = firstBackground ? 0 : 255;
  // The first background is applied before the At Start entry is posted, since both use the same
  // request field and the second would overwrite the first. This call may also clear the manager
  // switch tested next.
  FxApplyRequests(rt, m);
  if (m.SettingsBlock[fxb::kFxManagerFlags] & 1) {
    const TKvFxAtStart& at = rt.Block.AtStart;
    *m.BackgroundRequest = at.Background;
    *m.ColourRequest = at.Colours;
    if (at.Slot <= 9) FxApplySlot(rt, m, at.Slot);
    FxApplyRequests(rt, m);
  }
}

bool FxBlockIsEmpty(const TKvFxManagerBlock& block) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(&block);
  for (size_t i = 0; i < sizeof block; ++i)
    if (p[i] != kFxEmpty) return false;
  return true;
}

// ---------------------------------------------------------------------------
// Block edits

bool FxGetMarker(const TKvFxManagerBlock& b, int32_t index, TKvFxMarkerInfo& out) {
  if (!ValidMarker(index)) return false;
  const TKvFxMarker& mk = b.Markers[index];
  TKvFxMarkerInfo info;
  info.Defined = mk.Column != kFxEmpty && mk.Row != kFxEmpty && mk.ShapeDetect != kFxEmpty;
  if (info.Defined) {
    info.Column = mk.Column;
    info.Row = mk.Row;
    info.Shape = mk.ShapeDetect & 3;
    info.Detect = mk.ShapeDetect > 0xBF ? 2 : (mk.ShapeDetect & 0xC0) == 0x80 ? 1 : 0;
  }
  std::memcpy(info.Pixels, mk.Pixels, sizeof info.Pixels);
  std::memcpy(info.Attributes, mk.Attributes, sizeof info.Attributes);
  info.Background = mk.Background == 255 ? -1 : mk.Background;
  info.ColourA = mk.Colours & 7;
  info.ColourB = (mk.Colours >> 4) & 7;
  if (info.ColourB == 0) info.ColourB = -1;
  info.Slot = mk.Slot < 10 ? mk.Slot : -1;
  out = info;
  return true;
}

bool FxDefineMarker(TKvFxManagerBlock& b, int32_t index, int32_t column, int32_t row, int32_t shape,
                    int32_t detect, const uint8_t* pixels16, const uint8_t* attrs16) {
  if (!ValidMarker(index) || column < 0 || column > 31 || row < 0 || row > 23 || shape < 0 ||
      shape > 2 || detect < 0 || detect > 2 || (shape == 1 && column == 31) || (shape == 2 && row == 23) ||
      pixels16 == nullptr || attrs16 == nullptr)
    return false;
  // The checks are complete by now, so a refused call leaves the old marker whole. The action
  // bytes are not touched, so a redefined marker keeps its action.
  TKvFxMarker& mk = b.Markers[index];
  mk.Column = static_cast<uint8_t>(column);
  mk.Row = static_cast<uint8_t>(row);
  mk.ShapeDetect = static_cast<uint8_t>(shape | DetectCode(detect));
  std::memcpy(mk.Pixels, pixels16, sizeof mk.Pixels);
  std::memcpy(mk.Attributes, attrs16, sizeof mk.Attributes);
  return true;
}

bool FxMoveMarker(TKvFxManagerBlock& b, int32_t index, int32_t column, int32_t row) {
  if (!ValidMarker(index) || column < 0 || column > 31 || row < 0 || row > 23) return false;
  TKvFxMarker& mk = b.Markers[index];
  if (mk.ShapeDetect == kFxEmpty) return false;
  mk.Column = static_cast<uint8_t>(column);
  mk.Row = static_cast<uint8_t>(row);
  return true;
}

bool FxSetMarkerDetect(TKvFxManagerBlock& b, int32_t index, int32_t detect) {
  if (!ValidMarker(index) || detect < 0 || detect > 2) return false;
  TKvFxMarker& mk = b.Markers[index];
  if (mk.ShapeDetect == kFxEmpty) return false;
  // Both patterns are stored whatever the mode, so switching needs no new capture; 0x81 with
  // detect 2 becomes 0xC1 and keeps its shape.
  mk.ShapeDetect = static_cast<uint8_t>((mk.ShapeDetect & 3) | DetectCode(detect));
  return true;
}

bool FxSetMarkerAction(TKvFxManagerBlock& b, int32_t index, int32_t background, int32_t colourA,
                       int32_t colourB, int32_t slot) {
  if (!ValidMarker(index)) return false;
  TKvFxMarker& mk = b.Markers[index];
  mk.Background = FxBackgroundByte(background);
  mk.Colours = FxColourPairByte(colourA, colourB);
  mk.Reserved = kFxEmpty;
  mk.Slot = FxSlotByte(slot);
  return true;
}

bool FxClearMarker(TKvFxManagerBlock& b, int32_t index) {
  if (!ValidMarker(index)) return false;
  // 0xFF puts the row above 23, so FxMarkerMatches rejects the marker, and FxBlockIsEmpty counts
  // its bytes as unused.
  std::memset(&b.Markers[index], kFxEmpty, sizeof(TKvFxMarker));
  return true;
}

// The scan takes the first match it meets, so swapping can change which of several matching
// markers acts.
bool FxSwapMarkers(TKvFxManagerBlock& b, int32_t first, int32_t second) {
  if (!ValidMarker(first) || !ValidMarker(second)) return false;
  if (first == second) return true;
  const TKvFxMarker t = b.Markers[first];
  b.Markers[first] = b.Markers[second];
  b.Markers[second] = t;
  return true;
}

bool FxCopyMarker(TKvFxManagerBlock& b, int32_t from, int32_t to) {
  if (!ValidMarker(from) || !ValidMarker(to)) return false;
  if (from != to) b.Markers[to] = b.Markers[from];
  return true;
}

void FxGetAtStart(const TKvFxManagerBlock& b, int32_t& background, int32_t& colourA, int32_t& colourB,
                  int32_t& slot) {
  const TKvFxAtStart& at = b.AtStart;
  background = at.Background == 255 ? -1 : at.Background;
  colourA = at.Colours & 7;
  colourB = (at.Colours >> 4) & 7;
  if (colourB == 0) colourB = -1;
  slot = at.Slot < 10 ? at.Slot : -1;
}

void FxSetAtStart(TKvFxManagerBlock& b, int32_t background, int32_t colourA, int32_t colourB,
                  int32_t slot) {
  TKvFxAtStart& at = b.AtStart;
  at.Background = FxBackgroundByte(background);
  at.Colours = FxColourPairByte(colourA, colourB);
  at.Reserved = kFxEmpty;
  at.Slot = FxSlotByte(slot);
}

// An empty slot is not refused: it yields 0xFF values and true, and only FxIsSlotEmpty tells it
// apart.
bool FxGetSlot(const TKvFxManagerBlock& b, int32_t slot, TKvFxState& out) {
  if (!ValidSlot(slot)) return false;
  const TKvFxSlot& s = b.Slots[slot];
  for (int i = 0; i < kFxComponentCount; ++i) {
    out.Palette[i] = s.Words[2 * i + 1];
    out.Shader[i] = s.Words[2 * i];
  }
  out.PaletteFlags = s.PaletteFlags;
  out.ShaderFlags = s.ShaderFlags;
  out.Foreground = s.Foreground;
  return true;
}

bool FxSetSlot(TKvFxManagerBlock& b, int32_t slot, const TKvFxState& state) {
  if (!ValidSlot(slot)) return false;
  TKvFxSlot& s = b.Slots[slot];
  for (int i = 0; i < kFxComponentCount; ++i) {
    s.Words[2 * i] = state.Shader[i];
    s.Words[2 * i + 1] = state.Palette[i];
  }
  s.PaletteFlags = state.PaletteFlags;
  s.ShaderFlags = state.ShaderFlags;
  // The limit also keeps a stored slot from being all 0xFF, which FxIsSlotEmpty would take for
  // empty.
  s.Foreground = state.Foreground > 201 ? 0 : state.Foreground;
  return true;
}

bool FxIsSlotEmpty(const TKvFxManagerBlock& b, int32_t slot) {
  if (!ValidSlot(slot)) return true;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(&b.Slots[slot]);
  for (size_t i = 0; i < sizeof(TKvFxSlot); ++i)
    if (p[i] != kFxEmpty) return false;
  return true;
}

bool FxClearSlot(TKvFxManagerBlock& b, int32_t slot) {
  if (!ValidSlot(slot)) return false;
  std::memset(&b.Slots[slot], kFxEmpty, sizeof(TKvFxSlot));
  return true;
}

// ---------------------------------------------------------------------------
// State record

void FxStateFromBlock(const uint8_t* block, TKvFxState& out) {
  const uint8_t* words = block + fxb::kColourWords;
  for (int i = 0; i < kFxComponentCount; ++i) {
    out.Palette[i] = words[2 * i + 1];
    out.Shader[i] = words[2 * i];
  }
  out.PaletteFlags = block[fxb::kPaletteFlags];
  out.ShaderFlags = block[fxb::kShaderFlags];
  out.Foreground = block[fxb::kForeground];
}

// The two halves interleave, low byte shader and high byte palette, so each can be written without
// disturbing the other. The pixel palette is not rebuilt here; after a palette or shader change
// BuildPixelPaletteFromBlock has to run for the colours to follow.
void FxStateToBlock(const TKvFxState& s, uint8_t* block, bool palette, bool shader, bool foreground) {
  uint8_t* words = block + fxb::kColourWords;
  for (int i = 0; i < kFxComponentCount; ++i) {
    if (palette) words[2 * i + 1] = s.Palette[i];
    if (shader) words[2 * i] = s.Shader[i];
  }
  if (palette) block[fxb::kPaletteFlags] = s.PaletteFlags;
  if (shader) block[fxb::kShaderFlags] = s.ShaderFlags;
  if (foreground) block[fxb::kForeground] = s.Foreground > 201 ? 0 : s.Foreground;
}

}  // namespace kvl
