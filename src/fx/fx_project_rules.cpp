/*
 * Stateless helpers that turn background indexes, paths and marker records into texts, button
 * states and move targets, and copy cell patterns out of the frame buffers. They build on each
 * other: list lines use BackgroundNumber and FileNamePart, the move buttons ask
 * BackgroundMoveTarget, so a button is on exactly when its move has a target, and the slot texts
 * share FormatSlotName. ExtractFxCapture calls ClampCaptureCell before it computes an offset,
 * which keeps its reads inside the picture. Out-of-range input gives a fallback such as -1, "?" or
 * "None".
 */
#include "fx/fx_project_rules.h"

#include <algorithm>
#include <iterator>

namespace kvl {

std::u16string BackgroundNumber(int32_t index) {
  // The sign is taken off before padding and put back after the B, so the zeros follow it: -3
  // becomes "3", then "03", then "B-03".
  std::string digits = std::to_string(index < 0 ? -index : index);
  if (digits.size() < 2) digits.insert(0, 2 - digits.size(), '0');
  std::u16string out = u"B";
  if (index < 0) out += u'-';
  for (char c : digits) out += static_cast<char16_t>(c);
  return out;
}

std::u16string FileNamePart(const std::u16string& path) {
  const auto slash = path.find_last_of(u"/\\");
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

std::u16string FileStem(const std::u16string& path) {
  const std::u16string name = FileNamePart(path);
  const auto dot = name.find_last_of(u'.');
  // Only the last dot counts, so "a.tar.gz" gives "a.tar". A dot in first place starts the name
  // rather than an extension, so ".art" stays whole instead of becoming empty.
  return dot == std::u16string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::u16string BackgroundLine(int32_t index, const std::u16string& name, const std::u16string& path) {
  return BackgroundNumber(index) + u": " + (name.empty() ? FileNamePart(path) : name);
}

int32_t PrevBackgroundIndex(int32_t current, int32_t count) {
  // With three backgrounds the ring runs 2, 1, 0, -1 and then 2 again. An index left over from a
  // longer list counts as "none" and also leads to the last one.
  if (current >= 0 && current < count) return current - 1;  // -1 from background 0
  return count > 0 ? count - 1 : -1;
}

int32_t NextBackgroundIndex(int32_t current, int32_t count) {
  if (current >= 0 && current < count) return current + 1 < count ? current + 1 : -1;
  return count > 0 ? 0 : -1;
}

TBackgroundEditButtons BackgroundEditButtons(bool projectMode, int32_t highlighted, int32_t count) {
  TBackgroundEditButtons b;
  if (!projectMode) return b;
  b.Add = true;
  const bool row = highlighted >= 0 && highlighted < count;
  // Without a valid row these stay off, and the two moves below need no check of their own, since
  // their target is then -1. With three rows and row 0 highlighted, up gives -1 (off) and down
  // gives 1 (on).
  b.Remove = b.Rename = b.ChangeFile = b.Quality = row;
  b.MoveUp = BackgroundMoveTarget(highlighted, -1, count) >= 0;
  b.MoveDown = BackgroundMoveTarget(highlighted, 1, count) >= 0;
  return b;
}

int32_t BackgroundMoveTarget(int32_t highlighted, int32_t step, int32_t count) {
  // Must come before the step is added: -1 (no highlight) with step 1 would otherwise give 0 and
  // pass as a real target.
  if (highlighted < 0 || highlighted >= count) return -1;
  const int32_t to = highlighted + step;
  return to >= 0 && to < count ? to : -1;
}

namespace {
bool SameIgnoringAsciiCase(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  // Only A to Z are folded; other letters, accented ones included, must match exactly.
  auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}
}  // namespace

std::u16string NameAfterFileChange(const std::u16string& name, const std::u16string& oldPath,
                                   const std::u16string& newPath) {
  // With old file "art/Forest.png", the name "forest" becomes "cave" when the file changes to
  // "cave.bmp", while "Level 1" was chosen by hand and stays.
  if (name.empty() || SameIgnoringAsciiCase(name, FileStem(oldPath))) return FileStem(newPath);
  return name;
}

const char* FxShapeName(int32_t shape) {
  static const char* const names[] = {"8x8", "16x8", "8x16"};
  return shape >= 0 && shape <= 2 ? names[shape] : "?";
}

const char* FxDetectName(int32_t detect) {
  static const char* const names[] = {"Pixel", "Attrib", "Both"};
  return detect >= 0 && detect <= 2 ? names[detect] : "?";
}

const char* SpectrumColourName(int32_t colour) {
  static const char* const names[] = {"Black", "Blue", "Red", "Magenta", "Green", "Cyan", "Yellow", "White"};
  return colour >= 0 && colour <= 7 ? names[colour] : "?";
}

namespace {
constexpr char kEmptySlotMark[] = " (empty)";
}  // namespace

std::string FormatSlotName(int32_t slot, bool empty) {
  if (slot < 0 || slot > 9) return "None";
  return "Slot " + std::to_string(slot) + (empty ? kEmptySlotMark : "");
}

std::u16string FxSlotChoiceText(int32_t slot, const std::u16string& description, bool empty) {
  // Asked for without the empty mark, so that the mark can follow the description: "Slot 3: sunset
  // (empty)".
  const std::string name = FormatSlotName(slot, false);
  std::u16string text(name.begin(), name.end());
  if (!description.empty()) text += u": " + description;
  // The array ends in a terminating zero; the -1 keeps it out of the text.
  if (empty) text.append(std::begin(kEmptySlotMark), std::end(kEmptySlotMark) - 1);
  return text;
}

TFxActionTexts FxActionTexts(int32_t background, int32_t colourA, int32_t colourB, int32_t slot,
                             bool slotEmpty) {
  TFxActionTexts t;
  if (background == -1) {
    t.Background = "(none)";
  } else {
    const std::u16string n = BackgroundNumber(background);
    // Narrowing to char loses nothing here, as the number holds only B, a minus sign and digits.
    t.Background.assign(n.begin(), n.end());
  }
  t.ColourA = SpectrumColourName(colourA);
  // Unlike the first colour, 0 means "None" here and not "Black".
  t.ColourB = colourB >= 1 && colourB <= 7 ? SpectrumColourName(colourB) : "None";
  t.Slot = FormatSlotName(slot, slotEmpty);
  return t;
}

std::string FxMarkerCellText(const TKvFxMarkerInfo& m) {
  return m.Defined ? std::to_string(m.Column) + "," + std::to_string(m.Row) : "-";
}

std::string FxMarkerTypeText(const TKvFxMarkerInfo& m) {
  if (!m.Defined) return "(empty)";
  return std::string(FxShapeName(m.Shape)) + "/" + FxDetectName(m.Detect);
}

void ClampCaptureCell(int32_t shape, int32_t& column, int32_t& row) {
  column = std::clamp(column, 0, 31);
  row = std::clamp(row, 0, 23);
  // A two-cell shape also covers the next column or row, so its first cell must stop one short:
  // 16x8 typed at column 31 moves to 30.
  if (shape == 1) column = std::min(column, 30);
  if (shape == 2) row = std::min(row, 22);
}

TFxCapture ExtractFxCapture(const uint8_t* pixelBuffer, const uint8_t* attrBuffer, int32_t shape, int32_t column,
                            int32_t row) {
  TFxCapture c;
  c.Shape = shape >= 0 && shape <= 2 ? shape : 0;
  c.Column = column;
  c.Row = row;
  ClampCaptureCell(c.Shape, c.Column, c.Row);
  for (int k = 0; k < 8; ++k) {
    const int first = (8 * c.Row + k) * 32 + c.Column;
    c.Pixels[k] = pixelBuffer[first];
    c.Attributes[k] = attrBuffer[first];
    if (c.Shape == 0) continue;
    const int second = c.Shape == 1 ? first + 1 : (8 * (c.Row + 1) + k) * 32 + c.Column;
    c.Pixels[8 + k] = pixelBuffer[second];
    c.Attributes[8 + k] = attrBuffer[second];
  }
  return c;
}

}  // namespace kvl
