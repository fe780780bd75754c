/*
 * Drives the FX manager against a small in-memory machine and checks what its markers, requests,
 * slots and At Start entry do to the shown background, the transparency and the settings block. A
 * marker that matches the screen, or At Start when none does, posts requests and may name an
 * effect slot; FxApplyRequests then turns pending requests into the current background and
 * colours. Frame() runs both steps in that order, and some tests call single steps directly. The
 * runtime keeps its marker state and slot count between frames, so the order of frames inside a
 * test matters.
 */
#include "emulator/fx_manager.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "emulator/fx_colour_table.h"

namespace kvl {
namespace {

// A machine in miniature: settings block, requests, backgrounds and a
// captured screen that the tests draw on.
struct TFxRig {
  // Carries state from frame to frame: the marker block, the marker that matched last and the
  // count of applied slots. A fresh rig is therefore needed wherever a case must start without
  // history.
  TKvFxManagerRuntime rt;
  std::array<uint8_t, fxb::kBlockSize> block{};
  std::array<uint32_t, 256> palette{};
  uint8_t transparency = 0x0F;
  // -1 means that no background request is pending; 255 is a real request, the one that switches
  // the background off.
  int16_t backgroundRequest = -1;
  // 0xFF means that no colour request is pending.
  uint8_t colourRequest = 0xFF;
  int32_t currentBackground = kNoBackground;
  int32_t backgroundCount = 6;
  bool useProjectBackgrounds = false;
  // 192 pixel lines of 32 bytes, stored top to bottom, so line y and column x sit at y * 32 + x.
  std::vector<uint8_t> bitmap = std::vector<uint8_t>(6144, 0);
  // One attribute byte for each pixel line of a cell, not one for the whole cell, which is why it
  // is as large as the bitmap.
  std::vector<uint8_t> attrs = std::vector<uint8_t>(6144, 0x38);

  TFxRig() {
    // All bytes 0xFF is the empty state of markers, slots and the At Start entry; zeros would read
    // as stored data.
    std::memset(&rt.Block, 0xFF, sizeof rt.Block);
    block[fxb::kBackgroundsOn] = 1;
    block[fxb::kFxManagerFlags] = 1;
  }
  // Most members point into the rig, so the manager's writes land here. BackgroundCount and
  // UseProjectBackgrounds are plain values taken at the call, so a test must set them before it
  // calls View() or Frame().
  TKvFxMachineView View() {
    TKvFxMachineView v;
    v.SettingsBlock = block.data();
    v.PixelPalette = palette.data();
    v.Transparency = &transparency;
    v.BackgroundRequest = &backgroundRequest;
    v.ColourRequest = &colourRequest;
    v.CurrentBackground = &currentBackground;
    v.BackgroundCount = backgroundCount;
    v.UseProjectBackgrounds = useProjectBackgrounds;
    v.Bitmap = bitmap.data();
    v.Attributes = attrs.data();
    return v;
  }
  // One frame end as the machine runs it.
  void Frame() {
    TKvFxMachineView v = View();
    // The flag gates only the marker step; pending requests are applied either way. Evaluating
    // first lets a request posted by a marker take effect in the same frame.
    if (block[fxb::kFxManagerFlags] & 1) FxEvaluateMarkers(rt, v);
    FxApplyRequests(rt, v);
  }
  void DrawCell(int column, int row, const uint8_t* pixels8, uint8_t attr) {
    for (int r = 0; r < 8; ++r) {
      bitmap[(row * 8 + r) * 32 + column] = pixels8[r];
      attrs[(row * 8 + r) * 32 + column] = attr;
    }
  }
  // Puts the cell back to the rig's initial blank contents, so markers that look for attributes
  // lose their match as well as those that look for pixels.
  void EraseCell(int column, int row) {
    for (int r = 0; r < 8; ++r) {
      bitmap[(row * 8 + r) * 32 + column] = 0;
      attrs[(row * 8 + r) * 32 + column] = 0x38;
    }
  }
};

// Two cells of eight lines each: a one-cell marker compares the first eight bytes, a two-cell
// marker all sixteen.
const uint8_t kFace[16] = {0x3C, 0x42, 0xA5, 0x81, 0xA5, 0x99, 0x42, 0x3C,
                           0x18, 0x18, 0x7E, 0x18, 0x18, 0x24, 0x42, 0x81};
// The halves differ, 0x47 and 0x0A, so a mix-up of first and second cell shows in the attribute
// tests.
const uint8_t kFaceAttrs[16] = {0x47, 0x47, 0x47, 0x47, 0x47, 0x47, 0x47, 0x47,
                                0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A};

TEST(FxManager, ChainOfIdenticalMarkersRotatesBackgrounds) {
  TFxRig rig;
  // Same place, same pattern, pixels only; the markers differ just in the background they ask for,
  // which equals their own index. The background thus tells which marker acted.
  for (int i = 3; i <= 5; ++i) {
    ASSERT_TRUE(FxDefineMarker(rig.rt.Block, i, 12, 7, 0, 0, kFace, kFaceAttrs));
    ASSERT_TRUE(FxSetMarkerAction(rig.rt.Block, i, i, 0, 0, -1));
  }
  auto show = [&] { rig.DrawCell(12, 7, kFace, 0x47); };
  auto hide = [&] { rig.EraseCell(12, 7); };

  rig.Frame();  // nothing shown: the (empty) At Start entry requests nothing shown
  EXPECT_EQ(rig.currentBackground, kNoBackground);
  // Each entry is one frame: a background to expect with the pattern shown, or -1 for a frame with
  // it hidden. 3 and 4 hold while the pattern stays and the next marker acts after a gap, but 5 is
  // followed by 3 with no gap between them.
  const int expected[] = {3, 3, -1, 4, 4, -1, 5, 3, 3, -1, 4};
  for (int step = 0; const int e : expected) {
    SCOPED_TRACE(step++);
    if (e < 0) {
      hide();
      const int32_t before = rig.currentBackground;
      rig.Frame();
      EXPECT_EQ(rig.currentBackground, before);  // the last marker's effects stay
      continue;
    }
    show();
    rig.Frame();
    EXPECT_EQ(rig.currentBackground, e);
  }
}

// An edit of the marker that matches now takes effect in the next frame,
// while its pattern stays on screen; an edit that leaves its record as it was,
// or of another marker, posts nothing again.
TEST(FxManager, AnEditOfTheMatchingMarkerActsWhileItsPatternStays) {
  // Every bit inverted, so marker 9 can match neither the drawn face nor the blank cell at its own
  // position (0, 0).
  uint8_t other[16];
  for (int i = 0; i < 16; ++i) other[i] = static_cast<uint8_t>(~kFace[i]);
  struct Case {
    const char* name;
    // Takes the block alone, so an edit has no way to tell the runtime about itself; the change
    // has to be noticed from the records.
    void (*edit)(TKvFxManagerBlock& b);
    int32_t background;  // after the next frame; 0 was set by the game
  } cases[] = {
      {"a new action applied", [](TKvFxManagerBlock& b) { FxSetMarkerAction(b, 2, 5, 0, 0, -1); }, 5},
      {"a marker of the same pattern copied over it", [](TKvFxManagerBlock& b) { FxCopyMarker(b, 3, 2); }, 3},
      {"a marker of the same pattern moved into its place", [](TKvFxManagerBlock& b) { FxSwapMarkers(b, 2, 3); }, 3},
      {"its own action applied again", [](TKvFxManagerBlock& b) { FxSetMarkerAction(b, 2, 1, 0, 0, -1); }, 0},
      {"another marker's action applied", [](TKvFxManagerBlock& b) { FxSetMarkerAction(b, 9, 2, 0, 0, -1); }, 0},
      {"another marker copied elsewhere", [](TKvFxManagerBlock& b) { FxCopyMarker(b, 9, 10); }, 0},
      {"two other markers moved", [](TKvFxManagerBlock& b) { FxSwapMarkers(b, 9, 10); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TFxRig rig;
    // Markers 2 and 3 share the pattern on screen; marker 9 looks for another.
    ASSERT_TRUE(FxDefineMarker(rig.rt.Block, 2, 12, 7, 0, 0, kFace, kFaceAttrs));
    ASSERT_TRUE(FxSetMarkerAction(rig.rt.Block, 2, 1, 0, 0, -1));
    // The copy goes from marker 2 to marker 3 and brings the action along, so marker 3 is given
    // its own background afterwards.
    ASSERT_TRUE(FxCopyMarker(rig.rt.Block, 2, 3));
    ASSERT_TRUE(FxSetMarkerAction(rig.rt.Block, 3, 3, 0, 0, -1));
    ASSERT_TRUE(FxDefineMarker(rig.rt.Block, 9, 0, 0, 0, 0, other, kFaceAttrs));
    ASSERT_TRUE(FxSetMarkerAction(rig.rt.Block, 9, 4, 0, 0, -1));
    rig.DrawCell(12, 7, kFace, 0x47);
    rig.Frame();
    ASSERT_EQ(rig.currentBackground, 1);
    // Both markers match, and the lower one is reached first. The edits below rely on marker 2
    // being the current one.
    ASSERT_EQ(rig.rt.CurrentMarker, 2);
    // Written directly, not as a request, so a marker that posted again would show up as a change
    // from 0 back to 1.
    rig.currentBackground = 0;  // the game's own choice since
    rig.Frame();
    ASSERT_EQ(rig.currentBackground, 0);

    c.edit(rig.rt.Block);
    rig.Frame();
    EXPECT_EQ(rig.currentBackground, c.background);
    // It acts once, as a pattern that has just appeared does.
    rig.currentBackground = 0;
    // The pattern is still on screen and the record is unchanged since the last frame, so the edit
    // must not post a second time.
    rig.Frame();
    EXPECT_EQ(rig.currentBackground, 0);
  }
}

TEST(FxManager, FirstScanAfterAResetStartsAtMarkerOne) {
  TFxRig rig;
  ASSERT_TRUE(FxDefineMarker(rig.rt.Block, 0, 0, 0, 0, 0, kFace, kFaceAttrs));
  ASSERT_TRUE(FxSetMarkerAction(rig.rt.Block, 0, 0, 0, 0, -1));
  ASSERT_TRUE(FxCopyMarker(rig.rt.Block, 0, 1));
  ASSERT_TRUE(FxSetMarkerAction(rig.rt.Block, 1, 1, 0, 0, -1));
  // The attribute 0x10 differs from the marker's 0x47, which is harmless since both markers look
  // at pixels only.
  rig.DrawCell(0, 0, kFace, 0x10);
  rig.Frame();
  EXPECT_EQ(rig.currentBackground, 1);
  // Markers 0 and 1 both match here, so the result depends on where the scan begins, not on what
  // is drawn.
  EXPECT_EQ(rig.rt.CurrentMarker, 1);
}

TEST(FxManager, AtStartActsOnlyOnTheFirstEvaluationWithoutAMatch) {
  TFxRig rig;
  // The arguments are background 2, colour A 1, colour B 3 and slot 4. The colours pack with B in
  // the high digit, which gives the 0x31 expected below.
  FxSetAtStart(rig.rt.Block, 2, 1, 3, 4);
  // A zeroed state counts as stored, because only 0xFF bytes mark a slot as empty.
  TKvFxState slot{};
  slot.PaletteFlags = 0x01;
  slot.Foreground = 101;
  ASSERT_TRUE(FxSetSlot(rig.rt.Block, 4, slot));
  // The blank screen holds 0x38 where this marker wants 0x47, so the first frame has no match and
  // At Start gets its turn.
  ASSERT_TRUE(FxDefineMarker(rig.rt.Block, 7, 1, 1, 0, 1, kFace, kFaceAttrs));  // attributes only
  ASSERT_TRUE(FxSetMarkerAction(rig.rt.Block, 7, 5, 0, 0, -1));

  rig.Frame();
  EXPECT_EQ(rig.currentBackground, 2);
  EXPECT_EQ(rig.transparency, 0x31);
  EXPECT_EQ(rig.block[fxb::kBackgroundByte], 0x31);
  EXPECT_EQ(rig.block[fxb::kForeground], 101);
  EXPECT_EQ(rig.rt.SlotApplyCount, 1u);

  // Someone else changes the background; later frames without a match leave it.
  rig.backgroundRequest = 0;
  for (int i = 0; i < 3; ++i) rig.Frame();
  EXPECT_EQ(rig.currentBackground, 0);
  EXPECT_EQ(rig.rt.SlotApplyCount, 1u);

  // A marker match and its loss do not bring At Start back...
  rig.DrawCell(1, 1, kFace, 0x47);
  rig.Frame();
  EXPECT_EQ(rig.currentBackground, 5);
  rig.EraseCell(1, 1);
  rig.Frame();
  EXPECT_EQ(rig.currentBackground, 5);
  // ...but a fresh block (a project activation, opening media) does.
  rig.rt.ResetMarkers();
  rig.Frame();
  EXPECT_EQ(rig.currentBackground, 2);
  EXPECT_EQ(rig.rt.SlotApplyCount, 2u);
}

TEST(FxManager, MarkerMatching) {
  uint8_t otherPixels[16];
  uint8_t otherAttrs[16];
  for (int i = 0; i < 16; ++i) {
    // One changed pixel in every line is enough to break a pixel match.
    otherPixels[i] = static_cast<uint8_t>(kFace[i] ^ 0x01);
    otherAttrs[i] = static_cast<uint8_t>(kFaceAttrs[i] ^ 0x80);  // FLASH counts
  }
  struct Case {
    const char* name;
    int column, row;
    // The low two bits hold the shape: 0 one cell, 1 two wide, 2 two tall. The top bits choose
    // what is compared: 0x00 pixels, 0x80 attributes, 0xC0 both. 0xFF marks an empty marker, even
    // when its other bytes would match.
    uint8_t shapeDetect;
    bool pixelsOnScreen, attrsOnScreen;
    bool match;
  } cases[] = {
      {"pixels, both right", 5, 5, 0x00, true, true, true},
      {"pixels only ignores colours", 5, 5, 0x00, true, false, true},
      {"pixels only needs the pixels", 5, 5, 0x00, false, true, false},
      {"attributes only ignores pixels", 5, 5, 0x80, false, true, true},
      {"attributes only needs the colours", 5, 5, 0x80, true, false, false},
      {"both needs pixels", 5, 5, 0xC0, false, true, false},
      {"both needs colours", 5, 5, 0xC0, true, false, false},
      {"both", 5, 5, 0xC0, true, true, true},
      {"two wide", 5, 5, 0xC1, true, true, true},
      {"two tall", 5, 5, 0xC2, true, true, true},
      {"shape 3 compares one cell", 5, 5, 0xC3, true, true, true},
      {"empty marker", 5, 5, 0xFF, true, true, false},
      {"two wide in column 31", 31, 5, 0x01, true, true, false},
      {"two tall in row 23", 5, 23, 0x02, true, true, false},
      {"column out of range", 32, 5, 0x00, true, true, false},
      {"row out of range", 5, 24, 0x00, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TFxRig rig;
    TKvFxMarker mk;
    std::memset(&mk, 0xFF, sizeof mk);
    mk.Column = static_cast<uint8_t>(c.column);
    mk.Row = static_cast<uint8_t>(c.row);
    mk.ShapeDetect = c.shapeDetect;
    std::memcpy(mk.Pixels, kFace, 16);
    std::memcpy(mk.Attributes, kFaceAttrs, 16);
    const int shape = c.shapeDetect & 3;
    // Column 32 and row 24 lie off the screen, so the pattern is drawn in the nearest valid cell
    // instead. Without this, row 24 would start at byte 6144, just past the end of the buffers.
    const int col = c.column > 31 ? 31 : c.column;
    const int row = c.row > 23 ? 23 : c.row;
    for (int cell = 0; cell < 2; ++cell) {
      const int cx = cell == 1 && shape == 1 ? col + 1 : col;
      const int cy = cell == 1 && shape == 2 ? row + 1 : row;
      // Shape 3 gets no second cell on screen and must still match, which shows that only its
      // first cell is compared. A second cell that would leave the screen is not drawn either.
      if (cell == 1 && (shape == 0 || shape == 3 || cx > 31 || cy > 23)) break;
      for (int r = 0; r < 8; ++r) {
        const int at = (cy * 8 + r) * 32 + cx;
        rig.bitmap[at] = (c.pixelsOnScreen ? kFace : otherPixels)[cell * 8 + r];
        rig.attrs[at] = (c.attrsOnScreen ? kFaceAttrs : otherAttrs)[cell * 8 + r];
      }
    }
    EXPECT_EQ(FxMarkerMatches(mk, rig.bitmap.data(), rig.attrs.data()), c.match);
  }
  // The second cell of a two-cell marker counts.
  TFxRig rig;
  TKvFxMarker mk;
  std::memset(&mk, 0xFF, sizeof mk);
  mk.Column = 3;
  mk.Row = 3;
  mk.ShapeDetect = 0x01;
  std::memcpy(mk.Pixels, kFace, 16);
  rig.DrawCell(3, 3, kFace, 0x38);
  // The first cell is right but the one beside it is blank, so the marker as a whole must fail.
  EXPECT_FALSE(FxMarkerMatches(mk, rig.bitmap.data(), rig.attrs.data()));
  rig.DrawCell(4, 3, kFace + 8, 0x38);
  EXPECT_TRUE(FxMarkerMatches(mk, rig.bitmap.data(), rig.attrs.data()));
}

TEST(FxManager, Requests) {
  struct Case {
    const char* name;
    uint8_t backgroundsOn;
    int32_t count;
    int32_t current;
    // Below the background count, a value selects that background. Otherwise 100 to 109 name slots
    // 0 to 9, so 103 applies slot 3 with two backgrounds but selects background 103 when there are
    // 104.
    int16_t bgRequest;
    uint8_t colourRequest;
    // Bit 7 is kept apart from the colours: a request of 0x52 over 0x83 stores 0xD2, while the
    // transparency shows 0x52.
    uint8_t byte163;
    int32_t expectCurrent;
    // With no background shown this is 0x0F; with one shown it follows the background byte without
    // bit 7. With backgrounds off it is not touched.
    uint8_t expectTransparency;
    uint8_t expect163;
    int16_t expectBgRequest;
    // A handled or dropped request returns to 0xFF. One with bit 3 or bit 7 set is left as it was,
    // neither applied nor cleared.
    uint8_t expectColourRequest;
    uint32_t expectSlotApplies;
  } cases[] = {
      {"backgrounds off drop both", 0, 6, 2, 3, 0x12, 0x05, 2, 0x44, 0x05, -1, 0xFF, 0},
      {"255 switches off", 1, 6, 2, 255, 0xFF, 0x05, 128, 0x0F, 0x05, -1, 0xFF, 0},
      {"valid index", 1, 6, 128, 4, 0xFF, 0x85, 4, 0x05, 0x85, -1, 0xFF, 0},
      {"index beyond the count ignored", 1, 6, 1, 6, 0xFF, 0x05, 1, 0x05, 0x05, -1, 0xFF, 0},
      {"103 with two backgrounds applies slot 3", 1, 2, 1, 103, 0xFF, 0x05, 1, 0x05, 0x05, -1, 0xFF, 1},
      {"105 names an empty slot: dropped", 1, 2, 1, 105, 0xFF, 0x05, 1, 0x05, 0x05, -1, 0xFF, 0},
      {"103 with 104 backgrounds selects it", 1, 104, 1, 103, 0xFF, 0x05, 103, 0x05, 0x05, -1, 0xFF, 0},
      {"110 ignored", 1, 6, 1, 110, 0xFF, 0x05, 1, 0x05, 0x05, -1, 0xFF, 0},
      {"colour request stored and shown", 1, 6, 1, -1, 0x52, 0x83, 1, 0x52, 0xD2, -1, 0xFF, 0},
      {"colour request without background waits", 1, 6, 128, -1, 0x52, 0x03, 128, 0x0F, 0x52, -1, 0xFF, 0},
      {"bit 3 request stays pending", 1, 6, 1, -1, 0x08, 0x03, 1, 0x03, 0x03, -1, 0x08, 0},
      {"bit 7 request stays pending", 1, 6, 1, -1, 0x81, 0x03, 1, 0x03, 0x03, -1, 0x81, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TFxRig rig;
    rig.block[fxb::kBackgroundsOn] = c.backgroundsOn;
    rig.backgroundCount = c.count;
    rig.currentBackground = c.current;
    rig.backgroundRequest = c.bgRequest;
    rig.colourRequest = c.colourRequest;
    rig.block[fxb::kBackgroundByte] = c.byte163;
    // A value no other rule here produces, so finding it afterwards proves that the transparency
    // was not written.
    rig.transparency = 0x44;
    // Only slot 3 is stored, so a request of 103 has something to apply while 105 meets an empty
    // slot.
    ASSERT_TRUE(FxSetSlot(rig.rt.Block, 3, TKvFxState{}));
    // Called without the marker step, since the empty At Start entry would otherwise post a
    // request of its own over the one under test.
    FxApplyRequests(rig.rt, rig.View());
    EXPECT_EQ(rig.currentBackground, c.expectCurrent);
    EXPECT_EQ(rig.transparency, c.expectTransparency);
    EXPECT_EQ(rig.block[fxb::kBackgroundByte], c.expect163);
    EXPECT_EQ(rig.backgroundRequest, c.expectBgRequest);
    EXPECT_EQ(rig.colourRequest, c.expectColourRequest);
    EXPECT_EQ(rig.rt.SlotApplyCount, c.expectSlotApplies);
  }
}

TEST(FxManager, ApplyingASlot) {
  TFxRig rig;
  // An empty slot holds no effects: the block and the colour table stay as
  // they were, and nothing counts as applied.
  for (size_t i = 0; i < rig.block.size(); ++i) rig.block[i] = static_cast<uint8_t>(i * 7);
  BuildPixelPaletteFromBlock(rig.palette.data(), 0x80, rig.block.data());
  const auto blockBefore = rig.block;
  const auto paletteBefore = rig.palette;
  EXPECT_FALSE(FxApplySlot(rig.rt, rig.View(), 0));
  EXPECT_EQ(rig.block, blockBefore);
  EXPECT_EQ(rig.palette, paletteBefore);
  EXPECT_EQ(rig.rt.SlotApplyCount, 0u);

  TKvFxState s{};
  for (int i = 0; i < kFxComponentCount; ++i) {
    s.Palette[i] = static_cast<uint8_t>(i);
    s.Shader[i] = static_cast<uint8_t>(100 + i);
  }
  s.PaletteFlags = 0x01;
  s.ShaderFlags = 0x92;
  // 201 is the largest foreground that applies unchanged.
  s.Foreground = 201;
  ASSERT_TRUE(FxSetSlot(rig.rt.Block, 9, s));
  EXPECT_TRUE(FxApplySlot(rig.rt, rig.View(), 9));
  EXPECT_EQ(rig.block[fxb::kForeground], 201);
  EXPECT_EQ(rig.block[fxb::kShaderFlags], 0x92);
  TKvFxState back{};
  FxStateFromBlock(rig.block.data(), back);
  // Reading the state back out of the block must give the slot byte for byte, so no component is
  // lost or moved on the way.
  EXPECT_EQ(std::memcmp(&back, &s, sizeof s), 0);
  // Three components pack into one colour, the first in the high byte: 0, 1, 2 become 0x000102.
  // Entry 0x18 takes the first palette components and entry 0x30 the first shader ones.
  EXPECT_EQ(rig.palette[0x18], 0x000102u);
  EXPECT_EQ(rig.palette[0x30], (100u << 16) | (101u << 8) | 102u);

  // A foreground of 202 or more stored in a slot (from a file) applies as 0.
  rig.rt.Block.Slots[9].Foreground = 202;
  FxApplySlot(rig.rt, rig.View(), 9);
  EXPECT_EQ(rig.block[fxb::kForeground], 0);

  // Out of range: nothing happens.
  for (int slot : {-1, 10, 255}) EXPECT_FALSE(FxApplySlot(rig.rt, rig.View(), slot));
  // The two applies of slot 9 count; the empty slot and the out-of-range numbers do not.
  EXPECT_EQ(rig.rt.SlotApplyCount, 2u);

  // One stored byte makes a slot stored: it applies as it is.
  ASSERT_TRUE(FxClearSlot(rig.rt.Block, 9));
  rig.rt.Block.Slots[9].Foreground = 41;
  EXPECT_TRUE(FxApplySlot(rig.rt, rig.View(), 9));
  EXPECT_EQ(rig.block[fxb::kForeground], 41);
  // The cleared bytes of a stored slot are not skipped: their 0xFF reaches the block like any
  // other value.
  EXPECT_EQ(rig.block[fxb::kPaletteFlags], 0xFF);
}

TEST(FxManager, ApplyAtStart) {
  struct Case {
    const char* name;
    // Bit 7 asks to start with background 0, which needs at least one background. Otherwise the
    // start ends with none shown, which is 128.
    uint8_t byte163;
    int32_t count;
    uint8_t managerOn;
    int32_t expectCurrent;
    uint32_t expectSlotApplies;
  } cases[] = {
      {"start with the first background", 0x80, 3, 0, 0, 0},
      {"first background asked, none there", 0x80, 0, 0, 128, 0},
      {"not asked", 0x00, 3, 0, 128, 0},
      {"FX manager's entry wins", 0x80, 3, 1, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TFxRig rig;
    rig.block[fxb::kBackgroundByte] = c.byte163;
    rig.backgroundCount = c.count;
    // Neither an expected result nor the empty value, so each case proves that the start replaced
    // the earlier background.
    rig.currentBackground = 1;
    rig.block[fxb::kFxManagerFlags] = c.managerOn;
    // Set in every case, but it may act only where the manager is on; then background 2 and slot 1
    // apply in this one call, with no frame run.
    FxSetAtStart(rig.rt.Block, 2, 0, 0, 1);
    ASSERT_TRUE(FxSetSlot(rig.rt.Block, 1, TKvFxState{}));
    FxApplyAtStart(rig.rt, rig.View());
    EXPECT_EQ(rig.currentBackground, c.expectCurrent);
    EXPECT_EQ(rig.rt.SlotApplyCount, c.expectSlotApplies);
  }
}

TEST(FxManager, ProjectBackgroundsKeepTheManagerOnlyWithABlock) {
  TFxRig rig;
  rig.useProjectBackgrounds = true;
  // This single entry is enough for the block to count as present, though no marker is defined.
  FxSetAtStart(rig.rt.Block, 1, 0, 0, -1);
  rig.Frame();
  EXPECT_EQ(rig.block[fxb::kFxManagerFlags] & 1, 1);
  std::memset(&rig.rt.Block, 0xFF, sizeof rig.rt.Block);
  // Bit 1 is set as well to show that only bit 0 is cleared and the other flag survives.
  rig.block[fxb::kFxManagerFlags] = 0x03;
  rig.Frame();
  EXPECT_EQ(rig.block[fxb::kFxManagerFlags], 0x02);
  // A package's backgrounds never switch it off.
  rig.useProjectBackgrounds = false;
  rig.block[fxb::kFxManagerFlags] = 0x01;
  rig.Frame();
  EXPECT_EQ(rig.block[fxb::kFxManagerFlags], 0x01);
}

TEST(FxManager, MarkerRecordsDecodeAndEdit) {
  TKvFxManagerBlock b;
  std::memset(&b, 0xFF, sizeof b);
  TKvFxMarkerInfo info;
  ASSERT_TRUE(FxGetMarker(b, 49, info));
  // The action fields are decoded separately: colours of 0xFF give 7 for B, while background and
  // slot turn 0xFF into -1.
  EXPECT_FALSE(info.Defined);
  EXPECT_EQ(info.Column, -1);
  EXPECT_EQ(info.Detect, -1);
  EXPECT_EQ(info.Background, -1);
  EXPECT_EQ(info.ColourB, 7);  // the action bytes decode as they are
  EXPECT_EQ(info.Slot, -1);

  ASSERT_TRUE(FxDefineMarker(b, 2, 30, 22, 1, 2, kFace, kFaceAttrs));
  ASSERT_TRUE(FxSetMarkerAction(b, 2, 7, 3, 5, 9));
  ASSERT_TRUE(FxGetMarker(b, 2, info));
  EXPECT_TRUE(info.Defined);
  EXPECT_EQ(info.Column, 30);
  EXPECT_EQ(info.Row, 22);
  EXPECT_EQ(info.Shape, 1);
  EXPECT_EQ(info.Detect, 2);
  EXPECT_EQ(std::memcmp(info.Pixels, kFace, 16), 0);
  EXPECT_EQ(std::memcmp(info.Attributes, kFaceAttrs, 16), 0);
  EXPECT_EQ(info.Background, 7);
  EXPECT_EQ(info.ColourA, 3);
  EXPECT_EQ(info.ColourB, 5);
  EXPECT_EQ(info.Slot, 9);
  // Detect 2 gives 0xC0 and shape 1 adds 1.
  EXPECT_EQ(b.Markers[2].ShapeDetect, 0xC1);
  // B is the high digit and A the low one, so A 3 and B 5 give 0x53.
  EXPECT_EQ(b.Markers[2].Colours, 0x53);
  EXPECT_EQ(b.Markers[2].Reserved, 0xFF);

  // Detect changes keep the shape; a move may put a wide marker at column 31.
  ASSERT_TRUE(FxSetMarkerDetect(b, 2, 1));
  EXPECT_EQ(b.Markers[2].ShapeDetect, 0x81);
  // The move is accepted although the second cell would fall in column 32; such a marker simply
  // never matches while it stands there.
  ASSERT_TRUE(FxMoveMarker(b, 2, 31, 0));
  ASSERT_TRUE(FxGetMarker(b, 2, info));
  EXPECT_EQ(info.Detect, 1);
  EXPECT_EQ(info.Column, 31);

  // Swap and copy move whole records.
  ASSERT_TRUE(FxSwapMarkers(b, 2, 40));
  // Marker 40 was empty, so the swap leaves marker 2 empty: whole records change places, including
  // unused ones.
  EXPECT_EQ(b.Markers[2].ShapeDetect, 0xFF);
  EXPECT_EQ(b.Markers[40].ShapeDetect, 0x81);
  ASSERT_TRUE(FxCopyMarker(b, 40, 41));
  EXPECT_EQ(std::memcmp(&b.Markers[40], &b.Markers[41], sizeof(TKvFxMarker)), 0);
  ASSERT_TRUE(FxClearMarker(b, 40));
  ASSERT_TRUE(FxGetMarker(b, 40, info));
  EXPECT_FALSE(info.Defined);

  // An action can be set on an empty marker; it stays empty.
  ASSERT_TRUE(FxSetMarkerAction(b, 45, 3, 1, 2, 4));
  ASSERT_TRUE(FxGetMarker(b, 45, info));
  // Unlike a slot, a marker does not become defined through just any stored byte; the action waits
  // in the record until a pattern is defined.
  EXPECT_FALSE(info.Defined);
  EXPECT_EQ(info.Background, 3);
  EXPECT_EQ(info.Slot, 4);

  int32_t bg, a, bb, slot;
  std::memset(&b.AtStart, 0xFF, sizeof b.AtStart);
  FxGetAtStart(b, bg, a, bb, slot);
  EXPECT_EQ(bg, -1);
  EXPECT_EQ(slot, -1);
  // The low digit gives A as 4, and a high digit of zero reads back as -1 for B.
  b.AtStart.Colours = 0x04;
  FxGetAtStart(b, bg, a, bb, slot);
  EXPECT_EQ(a, 4);
  EXPECT_EQ(bb, -1);
  // 254 is the highest background that can be read back, because 255 stands for none.
  FxSetAtStart(b, 254, 7, 7, 0);
  FxGetAtStart(b, bg, a, bb, slot);
  EXPECT_EQ(bg, 254);
  EXPECT_EQ(a, 7);
  EXPECT_EQ(bb, 7);
  EXPECT_EQ(slot, 0);
  EXPECT_EQ(b.AtStart.Reserved, 0xFF);
}

}  // namespace
}  // namespace kvl
