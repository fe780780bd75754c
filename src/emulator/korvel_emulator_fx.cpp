// The machine's FX interface: everything outside the emulator reads and
// changes the display effects through these operations.
#include <algorithm>
#include <array>
#include <cstring>

#include "common/part_workers.h"
#include "emulator/fx_colour_table.h"
#include "emulator/fx_manager.h"
#include "emulator/fx_render.h"
#include "emulator/korvel_emulator.h"

namespace kvl {

namespace {

// The shader frame handed to the display simulator.
alignas(64) uint8_t g_indexFrame[kFxFrameSize];
// A row's stamp changes whenever the row is drawn again.
uint32_t g_indexRowStamps[kFxFrameHeight];
// Goes up once per render that draws at least one row, and the rows drawn then share the new
// value. Stamps start at 0, so the first render gives every row stamp 1.
uint32_t g_indexStampSerial = 0;

// What g_indexFrame was rendered from: a frame row is a function of these
// alone (its own captured row and the two beside it), so only rows near a
// changed one are rendered again, and a still picture not at all.
struct TFxFrameSource {
  // False until the first render, when the zeroed arrays below are not yet a picture to compare
  // with. It forces every row to be drawn.
  bool Valid = false;
  uint8_t Flash = 0;
  uint8_t ShaderFlags = 0;
  uint8_t TurboMode = 0;
  TKvEdgeShaderParams Params;
  // Copies rather than pointers: the input points at the bus capture buffers, which later captures
  // overwrite, so a pointer would compare the new picture with itself.
  uint8_t Bitmap[kCapturedScreenSize];
  uint8_t Attributes[kCapturedScreenSize];
};
TFxFrameSource g_indexFrameSource;

// A field added to the parameters and used in rendering has to be compared here too, or a change
// in it alone would leave old rows on show.
bool SameParams(const TKvEdgeShaderParams& a, const TKvEdgeShaderParams& b) {
  return a.A == b.A && a.B == b.B && a.C == b.C && a.D == b.D && a.Mode == b.Mode;
}

// Fewer rows than this are rendered on the calling thread alone.
constexpr int kRowsWorthHelp = 48;
constexpr int kRowsPerChunk = 16;

// Collects the rows to draw by comparing the input with g_indexFrameSource, draws them in chunks,
// stamps them, then saves the input as the new source. Rows not drawn keep their pixels from
// earlier calls, so frame has to be the same buffer each time.
void RenderChangedFxRows(const TKvFxScreenInput& in, uint8_t flash, uint8_t* frame, TKvPartWorkers* workers) {
  TFxFrameSource& s = g_indexFrameSource;
  const TKvEdgeShaderParams p = ChooseFxParams(in, flash);
  // These inputs affect the whole frame, so a difference in one of them marks every row as
  // changed.
  const bool same = s.Valid && s.Flash == flash && s.ShaderFlags == in.ShaderFlags && s.TurboMode == in.TurboMode &&
                    SameParams(s.Params, p);
  // One bit per pixel. The attributes are captured with the same row length, one byte per eight
  // pixels on every line, so one offset serves both arrays.
  constexpr int kRowBytes = kFxFrameWidth / 8;
  // A changed captured row is rendered with the rows above and below it,
  // which see it too.
  std::array<uint8_t, kFxFrameHeight> rows;
  // The first count entries of rows are filled, in ascending order and without duplicates, so the
  // array cannot overflow. Its uint8_t entries need a frame height of at most 256.
  int count = 0;
  bool previousChanged = false;
  for (int y = 0; y < kFxFrameHeight; ++y) {
    const int o = y * kRowBytes;
    const bool changed = !same || std::memcmp(s.Bitmap + o, in.Bitmap + o, kRowBytes) != 0 ||
                         std::memcmp(s.Attributes + o, in.Attributes + o, kRowBytes) != 0;
    if (changed) {
      // Adds the row above unless it is already listed. With rows 10 and 12 changed, row 10 adds 9
      // and 10, row 11 is added as the one below, and row 12 finds 11 as the last entry and adds
      // just itself. Row 13 follows, giving 9 to 13 once each.
      if (!previousChanged && y > 0 && (count == 0 || rows[count - 1] != y - 1))
        rows[count++] = static_cast<uint8_t>(y - 1);
      rows[count++] = static_cast<uint8_t>(y);
    } else if (previousChanged) {
      rows[count++] = static_cast<uint8_t>(y);
    }
    // Records whether the captured row itself changed, not whether it was listed. Otherwise one
    // change would spread down through all the rows below it.
    previousChanged = changed;
  }
  // A chunk of the rows is rendered a run of neighbours at a time.
  auto renderChunk = [&](int chunk) {
    const int end = std::min(count, (chunk + 1) * kRowsPerChunk);
    // Rows 9, 10, 11, 40 in one chunk become two calls, 9 up to 12 and 40 up to 41, the end row
    // being exclusive. A run that crosses a chunk boundary is split there, so no two chunks draw
    // the same row.
    for (int i = chunk * kRowsPerChunk; i < end;) {
      int j = i + 1;
      while (j < end && rows[j] == rows[j - 1] + 1) ++j;
      RenderFxRows(in, flash, p, frame, rows[i], rows[j - 1] + 1);
      i = j;
    }
  };
  // The chunk count rounds up: 50 rows make 4 chunks, the last with 2 rows, and 0 rows make none.
  // The lambda uses this function's locals by reference, so all chunks must be finished before the
  // stamps and the saved source are updated.
  RunChunks(count >= kRowsWorthHelp ? workers : nullptr, (count + kRowsPerChunk - 1) / kRowsPerChunk, renderChunk);
  if (count > 0) ++g_indexStampSerial;
  for (int i = 0; i < count; ++i) g_indexRowStamps[rows[i]] = g_indexStampSerial;
  // Saved last, because the comparison above needs the previous input intact.
  s.Valid = true;
  s.Flash = flash;
  s.ShaderFlags = in.ShaderFlags;
  s.TurboMode = in.TurboMode;
  s.Params = p;
  std::memcpy(s.Bitmap, in.Bitmap, kCapturedScreenSize);
  std::memcpy(s.Attributes, in.Attributes, kCapturedScreenSize);
}

// Pointers in the view let the FX functions change the machine and the current background.
// FxControl, the background count and the project flags are copies, so callers build a new view
// for each call instead of keeping one.
TKvFxMachineView MachineView(TKorvelEmulator& e) {
  TKvMachineState& m = KvMachine();
  TKvFxMachineView v;
  v.SettingsBlock = m.LiveBlock.data();
  v.PixelPalette = m.PixelPalette.data();
  v.FxControl = m.FxControl;
  v.Transparency = &m.FxTransparency;
  v.BackgroundRequest = &m.Bus.FxBackgroundRequest;
  v.ColourRequest = &m.Bus.FxColourRequest;
  v.CurrentBackground = &e.CurrentBackground;
  v.BackgroundCount = e.GetBackgroundCount();
  v.UseProjectBackgrounds = e.UseProjectBackgrounds;
  v.ProjectHasFxManagerBlock = e.ProjectHasFxManagerBlock;
  v.Bitmap = m.Bus.CapturePixels;
  v.Attributes = m.Bus.CaptureAttrs;
  return v;
}

uint8_t* Live() { return KvMachine().LiveBlock.data(); }

}  // namespace

// ---------------------------------------------------------------------------
// Backgrounds

int32_t TKorvelEmulator::GetBackgroundCount() const {
  return UseProjectBackgrounds ? static_cast<int32_t>(ProjectBackgrounds.size()) : PackageBackgroundCount;
}

bool TKorvelEmulator::IsBackgroundActive() const {
  return Live()[fxb::kBackgroundsOn] != 0 && CurrentBackground >= 0 && CurrentBackground < GetBackgroundCount();
}

// An empty list still switches to project backgrounds. The count is then 0 and no background stays
// current.
void TKorvelEmulator::SetProjectBackgrounds(const std::vector<ByteBuffer>& backgrounds) {
  ProjectBackgrounds = backgrounds;
  UseProjectBackgrounds = true;
  // Read after UseProjectBackgrounds is set, so that it counts the new list and not the package's.
  const int32_t count = GetBackgroundCount();
  if (CurrentBackground != kNoBackground && (CurrentBackground < 0 || CurrentBackground >= count))
    CurrentBackground = kNoBackground;
  FxCheckManagerSwitch(KvFxManager(), MachineView(*this));
  // Read back from the block after the manager check, which is handed the block and may have
  // changed the flag.
  Settings.FxManagerOn = (Live()[fxb::kFxManagerFlags] & 1) != 0;
}

void TKorvelEmulator::ClearProjectBackgrounds() {
  ProjectBackgrounds.clear();
  // clear() alone keeps the vector's capacity; this asks for the memory to be released as well.
  ProjectBackgrounds.shrink_to_fit();
  UseProjectBackgrounds = false;
  // The package's list may be shorter: no index past its end stays current.
  if (CurrentBackground != kNoBackground && (CurrentBackground < 0 || CurrentBackground >= GetBackgroundCount()))
    CurrentBackground = kNoBackground;
}

// Gives out a pointer, not a copy. For a project background it points into ProjectBackgrounds, so
// setting or clearing that list invalidates it. On failure data is null and length is 0.
bool TKorvelEmulator::GetBackgroundJpeg(int32_t index, const uint8_t*& data, int32_t& length) const {
  data = nullptr;
  length = 0;
  if (UseProjectBackgrounds) {
    if (index < 0 || index >= GetBackgroundCount()) return false;
    const ByteBuffer& b = ProjectBackgrounds[static_cast<size_t>(index)];
    if (b.empty()) return false;
    data = b.data();
    length = static_cast<int32_t>(b.size());
    return true;
  }
  if (index < 0 || index >= PackageBackgroundCount || PackageBytes.empty() || PackageBlocks.empty())
    return false;
  ByteView payload;
  // Backgrounds have consecutive block numbers: index 2 is looked up as kKpkFirstBackgroundBlock +
  // 2.
  if (!FindKpkBlock(PackageBytes, PackageBlocks, static_cast<uint16_t>(kKpkFirstBackgroundBlock + index), payload))
    return false;
  data = payload.data();
  length = static_cast<int32_t>(payload.size());
  return true;
}

void TKorvelEmulator::SelectBackground(int32_t index) {
  const bool valid = index >= 0 && index < GetBackgroundCount();
  // An index outside the list, such as -1, is sent as 255. The request goes through the same bus
  // field that MachineView hands to the FX code, and is applied at once below.
  KvMachine().Bus.FxBackgroundRequest = static_cast<int16_t>(valid ? index : 255);
  ApplyFxRequests();
}

bool TKorvelEmulator::IsBackgroundsEnabled() const { return Live()[fxb::kBackgroundsOn] != 0; }

void TKorvelEmulator::SetBackgroundsEnabled(uint8_t value) {
  Live()[fxb::kBackgroundsOn] = value;
  Settings.BackgroundsOn = value != 0;
  ApplyFxRequests();
}

// The background byte packs three settings: bit 7 is this switch, bits 0-2 are the first
// transparent colour and bits 4-6 the second. 0xA3 means switch on, colours 3 and 2.
bool TKorvelEmulator::GetStartWithFirstBackground() const { return (Live()[fxb::kBackgroundByte] & 0x80) != 0; }

void TKorvelEmulator::SetStartWithFirstBackground(bool on) {
  uint8_t& b = Live()[fxb::kBackgroundByte];
  b = static_cast<uint8_t>(on ? (b | 0x80) : (b & 0x7F));
}

void TKorvelEmulator::GetTransparentColours(int32_t& colourA, int32_t& colourB) const {
  const uint8_t b = Live()[fxb::kBackgroundByte];
  colourA = b & 7;
  colourB = (b >> 4) & 7;
  // A second colour of 0 stands for none and is reported as -1: 0x52 gives 2 and 5, 0x02 gives 2
  // and -1.
  if (colourB == 0) colourB = -1;
}

void TKorvelEmulator::SetTransparentColours(int32_t colourA, int32_t colourB) {
  const uint8_t pair = FxColourPairByte(colourA, colourB);
  uint8_t& b = Live()[fxb::kBackgroundByte];
  // Bit 7 belongs to SetStartWithFirstBackground and is kept. The pair must leave that bit clear,
  // or it would turn the switch on.
  b = static_cast<uint8_t>((b & 0x80) | pair);
  KvMachine().Bus.FxColourRequest = pair;
  ApplyFxRequests();
}

void TKorvelEmulator::ApplyFxAtStart() { FxApplyAtStart(KvFxManager(), MachineView(*this)); }

// ---------------------------------------------------------------------------
// Switches, palette, shader, foreground

bool TKorvelEmulator::IsEdgeShaderOn() const {
  return (Live()[fxb::kShaderFlags] & 0x80) != 0 && (KvMachine().FxControl & kFxSystemOnBit) != 0;
}

bool TKorvelEmulator::IsAnyFxActive() const {
  // Looks at the switches in the settings block and not at the master bit in FxControl, so this
  // can be true while IsFxOn is false.
  const uint8_t* b = Live();
  return (b[fxb::kPaletteFlags] & 1) || (b[fxb::kBackgroundsOn] & 1) || (b[fxb::kShaderFlags] & 0x80) ||
         (b[fxb::kForeground] & 1);
}

uint8_t TKorvelEmulator::GetFxControlByte() const { return KvMachine().FxControl; }

bool TKorvelEmulator::IsFxOn() const { return (KvMachine().FxControl & kFxSystemOnBit) != 0; }

void TKorvelEmulator::SetFxOn(bool on) {
  uint8_t& c = KvMachine().FxControl;
  c = static_cast<uint8_t>(on ? (c | kFxSystemOnBit) : (c & ~kFxSystemOnBit));
  PackSettings();
}

bool TKorvelEmulator::IsUlaPlusOn() const { return false; }

uint8_t TKorvelEmulator::GetPaletteFlags() const { return Live()[fxb::kPaletteFlags]; }

uint8_t TKorvelEmulator::GetPaletteComponent(int32_t colour, int32_t level, int32_t component) const {
  if (colour < 0 || colour > 7 || level < 0 || level > 1 || component < 0 || component > 2) return 0;
  // Each component takes two bytes and its value is in the second. Colour 2, level 1, component 0
  // is entry 6*2 + 3*1 + 0 = 15, read at byte offset 31.
  return Live()[fxb::kColourWords + 2 * (6 * colour + 3 * level + component) + 1];
}

void TKorvelEmulator::ApplyPalettePreset(int32_t preset, bool on, bool greyscale) {
  const int32_t p = preset < 0 ? 0 : preset >= kFxPresetCount ? kFxPresetCount - 1 : preset;
  const uint8_t* bytes = PresetBytes(p);
  uint8_t* b = Live();
  for (int i = 0; i < kFxComponentCount; ++i) b[fxb::kColourWords + 2 * i + 1] = bytes[i];
  // Bit 0 is on, bit 1 greyscale, and the preset number starts at bit 2: preset 3, on, without
  // greyscale gives 1 + 12 = 13.
  b[fxb::kPaletteFlags] = static_cast<uint8_t>((on ? 1 : 0) | (greyscale ? 2 : 0) | (p << 2));
  // Settings still holds the values from before the edit, so it is reloaded from the block before
  // being packed. The other setters that edit the block directly keep this order too.
  Settings = UnpackSettings();
  PackSettings();
}

uint8_t TKorvelEmulator::GetPresetComponent(int32_t preset, int32_t colour, int32_t level,
                                            int32_t component) const {
  return PresetComponent(preset, colour, level, component);
}

uint8_t TKorvelEmulator::GetForegroundByte() const { return Live()[fxb::kForeground]; }

void TKorvelEmulator::SetForegroundByte(uint8_t value) {
  Live()[fxb::kForeground] = value > 201 ? 201 : value;
  Settings = UnpackSettings();
  PackSettings();
}

void TKorvelEmulator::GetFxState(TKvFxState& out) const { FxStateFromBlock(Live(), out); }

void TKorvelEmulator::SetFxState(const TKvFxState& state) {
  // The three flags choose which parts of the state are written. SetPaletteTable passes just the
  // first and SetShaderTable just the second.
  FxStateToBlock(state, Live(), true, true, true);
  // GetPixelPalette hands out this table, so it is rebuilt once the block holds the new values.
  BuildPixelPalette(KvMachine().PixelPalette.data());
  Settings = UnpackSettings();
  PackSettings();
}

void TKorvelEmulator::SetPaletteTable(const TKvFxState& state) {
  FxStateToBlock(state, Live(), true, false, false);
  BuildPixelPalette(KvMachine().PixelPalette.data());
  Settings = UnpackSettings();
  PackSettings();
}

void TKorvelEmulator::SetShaderTable(const TKvFxState& state) {
  FxStateToBlock(state, Live(), false, true, false);
  BuildPixelPalette(KvMachine().PixelPalette.data());
  Settings = UnpackSettings();
  PackSettings();
}

// ---------------------------------------------------------------------------
// Slots, markers, At Start, block

bool TKorvelEmulator::GetFxSlot(int32_t slot, TKvFxState& out) const {
  return FxGetSlot(KvFxManager().Block, slot, out);
}

// Changes the stored slot in the manager block. The live effects stay as they are until the slot
// is applied.
bool TKorvelEmulator::SetFxSlot(int32_t slot, const TKvFxState& state) {
  return FxSetSlot(KvFxManager().Block, slot, state);
}

bool TKorvelEmulator::ApplyFxSlot(int32_t slot) {
  // On failure Settings is left alone. On success the slot has gone into the live block through
  // the view, so Settings is reloaded from there.
  if (!FxApplySlot(KvFxManager(), MachineView(*this), slot)) return false;
  Settings = UnpackSettings();
  PackSettings();
  return true;
}

bool TKorvelEmulator::IsFxSlotEmpty(int32_t slot) const { return FxIsSlotEmpty(KvFxManager().Block, slot); }

bool TKorvelEmulator::ClearFxSlot(int32_t slot) { return FxClearSlot(KvFxManager().Block, slot); }

uint32_t TKorvelEmulator::GetFxSlotApplyCount() const { return KvFxManager().SlotApplyCount; }

// The destination needs room for sizeof(TKvFxManagerBlock) bytes; a null pointer is ignored.
void TKorvelEmulator::GetFxManagerBlock(uint8_t* destination) const {
  if (destination == nullptr) return;
  std::memcpy(destination, &KvFxManager().Block, sizeof(TKvFxManagerBlock));
}

void TKorvelEmulator::SetFxManagerBlock(const uint8_t* source) {
  if (source == nullptr) return;
  TKvFxManagerRuntime& rt = KvFxManager();
  std::memcpy(&rt.Block, source, sizeof(TKvFxManagerBlock));
  // The marker state kept at run time belongs to the replaced block, so it must not carry over to
  // the new markers.
  rt.ResetMarkers();
}

bool TKorvelEmulator::GetFxMarker(int32_t index, TKvFxMarkerInfo& out) const {
  return FxGetMarker(KvFxManager().Block, index, out);
}

bool TKorvelEmulator::DefineFxMarker(int32_t index, int32_t column, int32_t row, int32_t shape, int32_t detect,
                                     const uint8_t* pixels16, const uint8_t* attributes16) {
  return FxDefineMarker(KvFxManager().Block, index, column, row, shape, detect, pixels16, attributes16);
}

bool TKorvelEmulator::MoveFxMarker(int32_t index, int32_t column, int32_t row) {
  return FxMoveMarker(KvFxManager().Block, index, column, row);
}

bool TKorvelEmulator::SetFxMarkerDetect(int32_t index, int32_t detect) {
  return FxSetMarkerDetect(KvFxManager().Block, index, detect);
}

bool TKorvelEmulator::SetFxMarkerAction(int32_t index, int32_t background, int32_t colourA, int32_t colourB,
                                        int32_t slot) {
  return FxSetMarkerAction(KvFxManager().Block, index, background, colourA, colourB, slot);
}

bool TKorvelEmulator::ClearFxMarker(int32_t index) { return FxClearMarker(KvFxManager().Block, index); }

bool TKorvelEmulator::SwapFxMarkers(int32_t first, int32_t second) {
  return FxSwapMarkers(KvFxManager().Block, first, second);
}

bool TKorvelEmulator::CopyFxMarker(int32_t from, int32_t to) { return FxCopyMarker(KvFxManager().Block, from, to); }

void TKorvelEmulator::GetFxAtStart(int32_t& background, int32_t& colourA, int32_t& colourB, int32_t& slot) const {
  FxGetAtStart(KvFxManager().Block, background, colourA, colourB, slot);
}

void TKorvelEmulator::SetFxAtStart(int32_t background, int32_t colourA, int32_t colourB, int32_t slot) {
  FxSetAtStart(KvFxManager().Block, background, colourA, colourB, slot);
}

void TKorvelEmulator::ResetFxManagerRuntime() { KvFxManager().ResetMarkers(); }

void TKorvelEmulator::ApplyPackageFxAtStart() {
  TKvFxManagerRuntime& rt = KvFxManager();
  TKvMachineState& m = KvMachine();
  if (HasFxManagerBlock() && (Live()[fxb::kFxManagerFlags] & 1)) {
    const TKvFxAtStart& a = rt.Block.AtStart;
    m.Bus.FxBackgroundRequest = a.Background;
    m.Bus.FxColourRequest = a.Colours;
    FxApplySlot(rt, MachineView(*this), a.Slot);
  }
  // Outside the condition, so requests already waiting on the bus are applied even without a
  // manager block or with the manager off.
  ApplyFxRequests();
}

// ---------------------------------------------------------------------------
// Frame end

void TKorvelEmulator::FxManagerFrame() { FxEvaluateMarkers(KvFxManager(), MachineView(*this)); }

void TKorvelEmulator::ApplyFxRequests() { FxApplyRequests(KvFxManager(), MachineView(*this)); }

// ---------------------------------------------------------------------------
// Pixels

void TKorvelEmulator::BuildPixelPalette(uint32_t* table) {
  const TKvMachineState& m = KvMachine();
  BuildPixelPaletteFromBlock(table, m.FxControl, m.LiveBlock.data());
}

// Bitmap and Attributes point into the live capture buffers, so the result describes the picture
// only until the next capture writes there.
TKvFxScreenInput TKorvelEmulator::GetFxScreenInput() const {
  const TKvMachineState& m = KvMachine();
  TKvFxScreenInput in;
  in.Bitmap = m.Bus.CapturePixels;
  in.Attributes = m.Bus.CaptureAttrs;
  in.ShaderFlags = m.LiveBlock[fxb::kShaderFlags];
  in.TurboMode = m.LiveBlock[fxb::kTurboMode];
  in.FxManagerOn = (m.LiveBlock[fxb::kFxManagerFlags] & 1) != 0;
  in.TransparencyByte = m.FxTransparency;
  return in;
}

// Returns the same static buffer every time, and the next call draws over it. The buffer, stamps
// and saved source are shared without a lock, so calls must not overlap.
const uint8_t* TKorvelEmulator::RenderFxFrame(bool flashPhase, TKvPartWorkers* workers) {
  RenderChangedFxRows(GetFxScreenInput(), flashPhase ? 0x80 : 0, g_indexFrame, workers);
  return g_indexFrame;
}

// One stamp per frame row. A reader that keeps the stamps from its last look needs to copy just
// the rows whose stamp differs.
const uint32_t* TKorvelEmulator::GetFxRowStamps() const { return g_indexRowStamps; }

uint8_t TKorvelEmulator::GetForegroundAlpha() const {
  return ForegroundAlpha(KvMachine().FxControl, Live()[fxb::kForeground]);
}

const uint32_t* TKorvelEmulator::GetPixelPalette() const { return KvMachine().PixelPalette.data(); }
const uint8_t* TKorvelEmulator::GetPixelBuffer() const { return KvMachine().Bus.CapturePixels; }
const uint8_t* TKorvelEmulator::GetRowAttrBuffer() const { return KvMachine().Bus.CaptureAttrs; }
const uint8_t* TKorvelEmulator::GetBorderLineTable() const { return KvMachine().Bus.BorderLines; }

void TKorvelEmulator::CaptureScreenNow() {
  TKvSpectrumBus& b = KvMachine().Bus;
  b.CaptureIndex = 0;
  BusCaptureComplete(b);
  b.CaptureIndex = 0;  // the next frame captures from its start again
  // The whole table takes the current border value, replacing the lines recorded earlier. The
  // sizeof relies on BorderLines being an array, not a pointer.
  std::memset(b.BorderLines, b.BorderByte, sizeof b.BorderLines);
}
int32_t TKorvelEmulator::GetFirstPaperLine() const { return KvMachine().Bus.timings.firstPaperLine; }
// The value in force on the machine, which the FX code can change through MachineView.
// GetTransparentColours reads the pair stored in the settings block instead.
uint8_t TKorvelEmulator::GetTransparencyColour() const { return KvMachine().FxTransparency; }

}  // namespace kvl
