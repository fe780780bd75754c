#pragma once
// The decisions of the in-game backgrounds and FX manager windows, kept free
// of widgets: background numbers and list lines, the Prev / Next ring, the
// edit buttons and moves, the rename rules, the texts of the marker and slot
// tables and the cell capture.
#include <cstdint>
#include <string>

#include "emulator/fx_types.h"

namespace kvl {

// "B" and the index with at least two digits: B00, B07, B100.
std::u16string BackgroundNumber(int32_t index);
// The file name part of a path (with its extension); '/' and '\' both split.
std::u16string FileNamePart(const std::u16string& path);
// The file name without its extension.
std::u16string FileStem(const std::u16string& path);
// "B03: name", or the file name when the name is empty.
std::u16string BackgroundLine(int32_t index, const std::u16string& name, const std::u16string& path);

// Prev / Next over the backgrounds with one "none" (-1) position between the
// last and the first.
int32_t PrevBackgroundIndex(int32_t current, int32_t count);
int32_t NextBackgroundIndex(int32_t current, int32_t count);

// The edit buttons of the backgrounds window. Add needs an active project;
// the others act on the row the user highlighted (-1 none) and are off
// without one: a row that is merely current (Qt makes one current when the
// list takes the focus) is nobody's choice.
struct TBackgroundEditButtons {
  bool Add = false, Remove = false, Rename = false, ChangeFile = false, Quality = false, MoveUp = false,
       MoveDown = false;
};
TBackgroundEditButtons BackgroundEditButtons(bool projectMode, int32_t highlighted, int32_t count);
// Where Move up (step -1) or Move down (+1) takes the highlighted entry; -1
// when there is none or it is at that end.
int32_t BackgroundMoveTarget(int32_t highlighted, int32_t step, int32_t count);

// The name an entry keeps when its file changes: a name that was empty or
// the old file's stem (ASCII case ignored) follows the new file.
std::u16string NameAfterFileChange(const std::u16string& name, const std::u16string& oldPath,
                                   const std::u16string& newPath);

// Name tables of the FX manager.
const char* FxShapeName(int32_t shape);    // "8x8", "16x8", "8x16"; "?" else
const char* FxDetectName(int32_t detect);  // "Pixel", "Attrib", "Both"; "?" else
const char* SpectrumColourName(int32_t colour);  // "Black".."White"; "?" else
// "Slot 3", "Slot 3 (empty)" for a slot never stored (applying it changes
// nothing), or "None".
std::string FormatSlotName(int32_t slot, bool empty);
// An item of the editor's slot list: "Slot 3" or "Slot 3: sunset", followed
// by " (empty)" for a slot never stored.
std::u16string FxSlotChoiceText(int32_t slot, const std::u16string& description, bool empty);

// Texts of one row of the marker table, columns 2 to 7 (column 0 is the row
// number, 1 the miniature, 8 the description).
struct TFxActionTexts {
  std::string Background, ColourA, ColourB, Slot;
};
TFxActionTexts FxActionTexts(int32_t background, int32_t colourA, int32_t colourB, int32_t slot,
                             bool slotEmpty);
std::string FxMarkerCellText(const TKvFxMarkerInfo& m);  // "3,7" or "-"
std::string FxMarkerTypeText(const TKvFxMarkerInfo& m);  // "16x8/Attrib" or "(empty)"

// A typed cell held to the picture, the two-cell shapes moved inward.
void ClampCaptureCell(int32_t shape, int32_t& column, int32_t& row);

// Copies a cell pattern out of the captured frame: buffers of 6144 bytes laid
// out linearly (byte (8y + k) * 32 + x). The cell is clamped first and handed
// back. Shape 0 leaves the second cell's bytes 0.
struct TFxCapture {
  int32_t Column = 0, Row = 0, Shape = 0;
  uint8_t Pixels[16] = {};
  uint8_t Attributes[16] = {};
};
TFxCapture ExtractFxCapture(const uint8_t* pixelBuffer, const uint8_t* attrBuffer, int32_t shape, int32_t column,
                            int32_t row);

}  // namespace kvl
