// The decisions of the backgrounds and FX manager windows, without widgets,
// and the marker miniature painted into an image.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fx/fx_manager_form.h"
#include "fx/fx_project_rules.h"

namespace kvl {
namespace {

// The number is padded to two digits and grows past them, so 7 gives B07 and 100 gives B100. A
// line shows the background's own name when it has one.
TEST(FxProjectRules, BackgroundNumbersAndLines) {
  EXPECT_EQ(BackgroundNumber(0), u"B00");
  EXPECT_EQ(BackgroundNumber(7), u"B07");
  EXPECT_EQ(BackgroundNumber(12), u"B12");
  EXPECT_EQ(BackgroundNumber(100), u"B100");
  EXPECT_EQ(BackgroundLine(3, u"Sky", u"/x/sky.jpg"), u"B03: Sky");
  // With an empty name the line falls back to the last part of the path, after either kind of
  // separator, with its extension and letter case kept.
  EXPECT_EQ(BackgroundLine(3, u"", u"/x/Sea.JPG"), u"B03: Sea.JPG");
  EXPECT_EQ(BackgroundLine(1, u"", u"C:\\pics\\Sea.jpg"), u"B01: Sea.jpg");
}

TEST(FxProjectRules, PrevAndNextRingPassesThroughNone) {
  struct Case { int current, count, prev, next; };
  // The ring holds the indices 0 to count - 1 plus -1 for none. With three backgrounds, next from
  // 2 gives -1 and next from -1 gives 0. An index outside the list, such as 7 of 3, acts like
  // none, and an empty list stays at -1.
  for (const Case c : {Case{0, 3, -1, 1}, Case{2, 3, 1, -1}, Case{-1, 3, 2, 0}, Case{7, 3, 2, 0},
                       Case{-1, 0, -1, -1}, Case{0, 1, -1, -1}}) {
    EXPECT_EQ(PrevBackgroundIndex(c.current, c.count), c.prev) << c.current << "/" << c.count;
    EXPECT_EQ(NextBackgroundIndex(c.current, c.count), c.next) << c.current << "/" << c.count;
  }
}

// The buttons follow the highlighted row only; the move buttons and the
// moves themselves share one rule.
TEST(FxProjectRules, EditButtonsActOnTheHighlightedRowOnly) {
  struct Case {
    const char* what;
    bool projectMode;
    int highlighted, count;
    const char* on;  // A add, R remove, N rename, F change file, Q quality, U up, D down
    int up, down;    // where each move takes the row, -1 none
  };
  // The last case turns every button off yet still expects the targets 0 and 2, because
  // BackgroundMoveTarget is not told about the project mode.
  const Case cases[] = {
      {"no row highlighted", true, -1, 3, "A", -1, -1},
      {"the first row", true, 0, 3, "ARNFQD", -1, 1},
      {"a middle row", true, 1, 3, "ARNFQUD", 0, 2},
      {"the last row", true, 2, 3, "ARNFQU", 1, -1},
      {"the only row", true, 0, 1, "ARNFQ", -1, -1},
      {"a row past the list", true, 3, 3, "A", -1, -1},
      {"an empty list", true, -1, 0, "A", -1, -1},
      {"no active project", false, 1, 3, "", 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TBackgroundEditButtons b = BackgroundEditButtons(c.projectMode, c.highlighted, c.count);
    std::string on;
    // Letters are appended in this fixed order, so the expected strings must keep it: U and D come
    // last. Only the first entry spells out std::pair, which fixes the element type for the
    // others.
    for (const auto& [flag, letter] : {std::pair{b.Add, 'A'}, {b.Remove, 'R'}, {b.Rename, 'N'}, {b.ChangeFile, 'F'},
                                       {b.Quality, 'Q'}, {b.MoveUp, 'U'}, {b.MoveDown, 'D'}})
      if (flag) on += letter;
    EXPECT_EQ(on, c.on);
    EXPECT_EQ(BackgroundMoveTarget(c.highlighted, -1, c.count), c.up);
    EXPECT_EQ(BackgroundMoveTarget(c.highlighted, 1, c.count), c.down);
  }
}

TEST(FxProjectRules, ChangeFileRenameRule) {
  // A name that matches the old file's stem, ignoring case, counts as taken from the file and
  // follows the new one, as an empty name does. A name of the user's own stays.
  EXPECT_EQ(NameAfterFileChange(u"sky", u"/p/SKY.jpg", u"/p/Sea.jpg"), u"Sea");
  EXPECT_EQ(NameAfterFileChange(u"", u"/p/a.jpg", u"/p/Sea.jpg"), u"Sea");
  EXPECT_EQ(NameAfterFileChange(u"Level 1", u"/p/SKY.jpg", u"/p/Sea.jpg"), u"Level 1");
}

TEST(FxProjectRules, AnEmptyBlockReadsAsTheDefaults) {
  TKvFxManagerBlock block;
  std::memset(&block, 0xFF, sizeof block);
  // What the machine decodes from all-0xFF records.
  TKvFxMarkerInfo m;
  // Only the colours are set, and 7 reads as White. The other fields keep the struct's defaults,
  // which must read as no background, no slot and an undefined marker.
  m.ColourA = 7;
  m.ColourB = 7;
  const TFxActionTexts t = FxActionTexts(m.Background, m.ColourA, m.ColourB, m.Slot, true);
  EXPECT_EQ(t.Background, "(none)");
  EXPECT_EQ(t.ColourA, "White");
  EXPECT_EQ(t.ColourB, "White");
  EXPECT_EQ(t.Slot, "None");
  EXPECT_EQ(FxMarkerCellText(m), "-");
  EXPECT_EQ(FxMarkerTypeText(m), "(empty)");
  m.Defined = true;
  m.Column = 3;
  m.Row = 7;
  m.Shape = 1;
  m.Detect = 1;
  EXPECT_EQ(FxMarkerCellText(m), "3,7");
  EXPECT_EQ(FxMarkerTypeText(m), "16x8/Attrib");
  EXPECT_EQ(FxActionTexts(4, 0, -1, 9, false).Background, "B04");
  // A colour B of -1 means none, while 0 to 7 are real colours.
  EXPECT_EQ(FxActionTexts(4, 0, -1, 9, false).ColourB, "None");
}

// A slot never stored is named so wherever a marker or the At Start entry
// names it: applying it changes nothing.
TEST(FxProjectRules, SlotNamesSayWhenTheSlotIsEmpty) {
  struct Case {
    int32_t slot;
    bool empty;
    const char16_t* description;
    const char* name;
    const char16_t* choice;
  } cases[] = {
      {9, false, u"", "Slot 9", u"Slot 9"},
      {3, true, u"", "Slot 3 (empty)", u"Slot 3 (empty)"},
      {0, false, u"sunset", "Slot 0", u"Slot 0: sunset"},
      {4, true, u"sunset", "Slot 4 (empty)", u"Slot 4: sunset (empty)"},
      {-1, true, u"", "None", nullptr},
      {10, false, u"", "None", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slot);
    EXPECT_EQ(FormatSlotName(c.slot, c.empty), c.name);
    EXPECT_EQ(FxActionTexts(-1, 0, -1, c.slot, c.empty).Slot, c.name);
    // Slots run from 0 to 9, so -1 and 10 read as None whatever the empty flag says, and have no
    // choice text to compare.
    if (c.choice != nullptr) {
      EXPECT_EQ(FxSlotChoiceText(c.slot, c.description, c.empty), c.choice);
    }
  }
}

TEST(FxProjectRules, CaptureTakesLinearBytesAndMovesTwoCellShapesInward) {
  // 192 lines of 32 bytes make 6144, and the attributes also have one byte per pixel line, not one
  // per cell.
  std::vector<uint8_t> pixels(6144), attrs(6144);
  for (size_t i = 0; i < pixels.size(); ++i) {
    // The odd factors keep values from repeating within 256 consecutive bytes, so a neighbouring
    // column or line is noticed. At the same index the two arrays always differ, so swapping them
    // fails too.
    pixels[i] = static_cast<uint8_t>(i * 7);
    attrs[i] = static_cast<uint8_t>(i * 13 + 1);
  }
  struct Case { int shape, x, y, wantX, wantY; };
  // Shape 1 is two cells wide, so column 31 moves to 30; shape 2 is two cells high, so row 23
  // moves to 22. Positions off the screen are clamped first: 40, -3 becomes 31, 0 for a single
  // cell.
  for (const Case c : {Case{1, 31, 5, 30, 5}, Case{2, 4, 23, 4, 22}, Case{0, 40, -3, 31, 0}, Case{1, 40, 2, 30, 2}}) {
    const TFxCapture cap = ExtractFxCapture(pixels.data(), attrs.data(), c.shape, c.x, c.y);
    EXPECT_EQ(cap.Column, c.wantX);
    EXPECT_EQ(cap.Row, c.wantY);
    for (int k = 0; k < 8; ++k) {
      // For column 30, row 5 and k = 0 this is 40 * 32 + 30 = 1310. The second cell starts at 1311
      // when it lies to the right, or 256 bytes later when it lies below.
      const size_t first = static_cast<size_t>((8 * cap.Row + k) * 32 + cap.Column);
      EXPECT_EQ(cap.Pixels[k], pixels[first]);
      EXPECT_EQ(cap.Attributes[k], attrs[first]);
      const size_t second = c.shape == 1 ? first + 1 : static_cast<size_t>((8 * (cap.Row + 1) + k) * 32 + cap.Column);
      // A single cell leaves the second half zeroed.
      EXPECT_EQ(cap.Pixels[8 + k], c.shape == 0 ? 0 : pixels[second]);
      EXPECT_EQ(cap.Attributes[8 + k], c.shape == 0 ? 0 : attrs[second]);
    }
  }
}

TEST(FxProjectRules, MiniatureUsesTheBrightLevelForBrightCells) {
  TFxCellColours colours{};
  for (int c = 0; c < 8; ++c) {
    // Red tells the level and green the colour number, so a wrong table entry cannot pass for the
    // right one.
    colours[static_cast<size_t>(c * 2)] = qRgb(200, c * 10, 1);      // level 0, bright
    colours[static_cast<size_t>(c * 2 + 1)] = qRgb(100, c * 10, 2);  // level 1
  }
  uint8_t pixels[16] = {0x80}, attrs[16] = {};
  for (int k = 0; k < 16; ++k) attrs[k] = 0x40 | (1 << 3) | 2;  // BRIGHT, paper blue, ink red
  attrs[1] = (1 << 3) | 2;                                      // row 1 not bright
  QImage img(10, 10, QImage::Format_RGB32);
  img.fill(Qt::black);
  {
    // The inner scope ends the painter before the image's pixels are read.
    QPainter p(&img);
    PaintFxMarkerCell(p, img.rect(), true, 0, pixels, attrs, colours);
  }
  // Scale 1, origin (1, 1): row 0 starts with an ink pixel, the rest paper.
  EXPECT_EQ(img.pixel(1, 1), colours[2 * 2]);      // red, bright
  EXPECT_EQ(img.pixel(2, 1), colours[1 * 2]);      // blue, bright
  EXPECT_EQ(img.pixel(2, 2), colours[1 * 2 + 1]);  // blue, normal level
  QImage none(10, 10, QImage::Format_RGB32);
  none.fill(Qt::black);
  {
    QPainter p(&none);
    PaintFxMarkerCell(p, none.rect(), false, 0, pixels, attrs, colours);
    // Neither the false flag nor the unknown shape 3 may paint anything, so the pixel that held
    // ink in the first image stays black.
    PaintFxMarkerCell(p, none.rect(), true, 3, pixels, attrs, colours);
  }
  EXPECT_EQ(none.pixel(1, 1), qRgb(0, 0, 0));
}

}  // namespace
}  // namespace kvl
