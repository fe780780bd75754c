/*
 * Checks how a settings block becomes the 256-entry pixel colour table, and what the preset and
 * foreground helpers return. The table tests fill a block with known colour words, set its palette
 * flags and pass it with a control byte through one builder. Entries 0x10 to 0x1F must follow the
 * palette flags, while 0x20 to 0x3F take the shader colours whatever those flags are and the rest
 * stay zero, so one shared check covers everything outside the palette range.
 */
#include "emulator/fx_colour_table.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace kvl {
namespace {

using Block = std::array<uint8_t, fxb::kBlockSize>;

// Colour word k = 6 colour + 3 level + component: low byte shader, high byte palette.
void SetWord(Block& b, int k, uint8_t palette, uint8_t shader) {
  b[fxb::kColourWords + 2 * k] = shader;
  b[fxb::kColourWords + 2 * k + 1] = palette;
}

// Red goes first: the shifts are 16, 8 and 0 for components 0, 1 and 2. Colour 1 at level 0 fills
// words 6, 7 and 8.
void SetColour(Block& b, int colour, int level, uint32_t paletteRgb, uint32_t shaderRgb) {
  for (int k = 0; k < 3; ++k)
    SetWord(b, 6 * colour + 3 * level + k, static_cast<uint8_t>(paletteRgb >> (16 - 8 * k)),
            static_cast<uint8_t>(shaderRgb >> (16 - 8 * k)));
}

// A block whose palette words hold recognisable colours and whose shader words
// differ from them.
Block WordsBlock() {
  Block b{};
  // Adding up to 7 to each component never carries into its neighbour, so each colour stays
  // distinct and predictable.
  for (int c = 0; c < 8; ++c) {
    SetColour(b, c, 0, 0x102030u + 0x010101u * static_cast<uint32_t>(c), 0xA0B0C0u + static_cast<uint32_t>(c));
    SetColour(b, c, 1, 0x405060u + 0x010101u * static_cast<uint32_t>(c), 0x708090u + static_cast<uint32_t>(c));
  }
  return b;
}

std::array<uint32_t, 256> Build(uint8_t control, const Block& b) {
  std::array<uint32_t, 256> t;
  t.fill(0xDEADBEEF);  // every entry must be written
  BuildPixelPaletteFromBlock(t.data(), control, b.data());
  return t;
}

// Level 0 shader colours fill 0x30 to 0x37 and repeat at 0x38; level 1 does the same from 0x20.
// Entries 0x10 to 0x1F are left to the caller, because only they depend on the palette.
void ExpectShaderEntriesAndZeros(const std::array<uint32_t, 256>& t) {
  for (int i = 0; i < 0x10; ++i) EXPECT_EQ(t[i], 0u) << i;
  for (int i = 0x40; i < 0x100; ++i) EXPECT_EQ(t[i], 0u) << i;
  for (uint32_t c = 0; c < 8; ++c) {
    EXPECT_EQ(t[0x30 + c], 0xA0B0C0u + c);
    EXPECT_EQ(t[0x38 + c], 0xA0B0C0u + c);
    EXPECT_EQ(t[0x20 + c], 0x708090u + c);
    EXPECT_EQ(t[0x28 + c], 0x708090u + c);
  }
}

TEST(FxColourTable, SpectrumColoursWhenFxOrPaletteIsOff) {
  // Index bit 0 is blue, bit 1 red, bit 2 green, and bit 3 raises 0xE0 to 0xFF. Index 3 is blue
  // and red, 0xE000E0.
  const uint32_t kExpected[16] = {0x000000, 0x0000E0, 0xE00000, 0xE000E0, 0x00E000, 0x00E0E0,
                                  0xE0E000, 0xE0E0E0, 0x000000, 0x0000FF, 0xFF0000, 0xFF00FF,
                                  0x00FF00, 0x00FFFF, 0xFFFF00, 0xFFFFFF};
  struct Case {
    const char* name;
    uint8_t control;
    uint8_t paletteFlags;
  } cases[] = {
      {"fx off, palette on", 0x00, 0x01},
      {"fx on, palette off", 0x80, 0x00},
      {"fx on, palette off with preset and grey bits", 0x80, 0x0A},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Block b = WordsBlock();
    b[fxb::kPaletteFlags] = c.paletteFlags;
    const auto t = Build(c.control, b);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(t[0x10 + i], kExpected[i]) << i;
    ExpectShaderEntriesAndZeros(t);
  }
}

TEST(FxColourTable, PaletteWordsLevelZeroIsBright) {
  Block b = WordsBlock();
  b[fxb::kPaletteFlags] = 0x01;
  const auto t = Build(0x80, b);
  for (uint32_t c = 0; c < 8; ++c) {
    EXPECT_EQ(t[0x18 + c], 0x102030u + 0x010101u * c);
    EXPECT_EQ(t[0x10 + c], 0x405060u + 0x010101u * c);
  }
  ExpectShaderEntriesAndZeros(t);
}

TEST(FxColourTable, EveryPresetOverridesTheWords) {
  // Level 0 of colours 1 and 7 of each preset; level 1 is 4/5 of it, rounded.
  const uint32_t kBlue[12] = {0x0000FF, 0x2846FF, 0x3250EB, 0x1E78FF, 0x3C5AD2, 0x008CFF,
                              0x3C5AFF, 0x465AFF, 0x463CC8, 0x3C4BDC, 0x145014, 0x503200};
  const uint32_t kWhite[12] = {0xFFFFFF, 0xFFFFFF, 0xFFF5E6, 0xFFFFFF, 0xFFF5DC, 0xFFFFFF,
                               0xFFFFFF, 0xFFFFFF, 0xF5F5F5, 0xFFFAF0, 0xD2FFD2, 0xFFF5C8};
  // Works on one component at a time, so nothing carries between them: 0x46 is 70, and (70 * 4 +
  // 2) / 5 is 56, or 0x38.
  auto fourFifths = [](uint32_t rgb) {
    uint32_t out = 0;
    for (int s = 0; s < 24; s += 8) out |= ((((rgb >> s) & 0xFF) * 4 + 2) / 5) << s;
    return out;
  };
  for (int p = 0; p < kFxPresetCount; ++p) {
    SCOPED_TRACE(kFxPresetNames[p]);
    Block b = WordsBlock();
    b[fxb::kPaletteFlags] = static_cast<uint8_t>(0x01 | (p << 2));
    const auto t = Build(0x80, b);
    if (p == 0) {
      // Preset number 0 means the colour words.
      EXPECT_EQ(t[0x19], 0x102030u + 0x010101u);
      continue;
    }
    EXPECT_EQ(t[0x19], kBlue[p]);
    EXPECT_EQ(t[0x1F], kWhite[p]);
    EXPECT_EQ(t[0x11], fourFifths(kBlue[p]));
    EXPECT_EQ(t[0x17], fourFifths(kWhite[p]));
    ExpectShaderEntriesAndZeros(t);
  }
  // The rounding the console uses: FF -> CC, 46 -> 38.
  EXPECT_EQ(PresetComponent(0, 7, 1, 0), 0xCC);
  EXPECT_EQ(PresetComponent(1, 1, 1, 1), 0x38);
  // Colour 0 need not be black in a preset: 10 and 11 tint it.
  EXPECT_EQ(PresetComponent(10, 0, 0, 1), 0x08);
  EXPECT_EQ(PresetComponent(11, 0, 0, 0), 0x0A);
}

TEST(FxColourTable, GreyscaleOfPresetAndWords) {
  Block b = WordsBlock();
  b[fxb::kPaletteFlags] = 0x01 | 0x02 | (1 << 2);  // Soft CRT, grey
  auto t = Build(0x80, b);
  EXPECT_EQ(t[0x1F], 0xFFFFFFu);  // pure white stays white
  EXPECT_EQ(t[0x10], 0u);
  // 0x2846FF: (299*40 + 587*70 + 114*255) / 1000 = 82
  EXPECT_EQ(t[0x19], 82u * 0x010101u);
  ExpectShaderEntriesAndZeros(t);

  // Colour 2 at level 0 lands in entry 0x1A. The shader value repeats what WordsBlock stored, so
  // only the palette half changes. Red alone gives 299 * 255 / 1000 = 76, or 0x4C.
  SetColour(b, 2, 0, 0xFF0000, 0xA0B0C2);
  b[fxb::kPaletteFlags] = 0x03;  // words, grey
  t = Build(0x80, b);
  EXPECT_EQ(t[0x1A], 0x4C4C4Cu);  // pure red
}

TEST(FxColourTable, PresetNumberBeyondTheTableShowsTheWords) {
  // An applied empty slot leaves palette flags 0xFF: on, grey, preset 63.
  Block b = WordsBlock();
  b[fxb::kPaletteFlags] = 0x01 | (12 << 2);
  auto t = Build(0x80, b);
  EXPECT_EQ(t[0x18], 0x102030u);
  // The grey bit still acts when the preset number is ignored: the sum is 29040, so each component
  // becomes 29.
  b[fxb::kPaletteFlags] = 0xFF;
  t = Build(0x80, b);
  const uint32_t y = (299 * 0x10 + 587 * 0x20 + 114 * 0x30) / 1000;
  EXPECT_EQ(t[0x18], y * 0x010101u);
}

TEST(FxColourTable, PresetComponentRefusesOutOfRangeArguments) {
  // Each case puts just one argument out of range. Zero is also a legal component value, so the
  // valid call at the end shows that the helper can return something else.
  struct Case {
    int preset, colour, level, component;
  } cases[] = {{-1, 1, 0, 0}, {12, 1, 0, 0}, {1, -1, 0, 0}, {1, 8, 0, 0},
               {1, 1, -1, 0}, {1, 1, 2, 0},  {1, 1, 0, -1}, {1, 1, 0, 3}};
  for (const Case& c : cases)
    EXPECT_EQ(PresetComponent(c.preset, c.colour, c.level, c.component), 0)
        << c.preset << " " << c.colour << " " << c.level << " " << c.component;
  EXPECT_EQ(PresetBytes(-1), nullptr);
  EXPECT_EQ(PresetBytes(12), nullptr);
  EXPECT_EQ(PresetComponent(1, 1, 0, 2), 0xFF);
}

TEST(FxColourTable, ForegroundAlpha) {
  // Bit 0 switches the effect on and the upper seven bits hold the percentage of transparency. 51
  // is 25 percent and gives 192, 101 is 50 percent and gives 128; 255 would be 127 percent and is
  // held at 100.
  struct Case {
    uint8_t control, value, alpha;
  } cases[] = {
      {0x00, 101, 255},  // FX off
      {0x80, 0, 255},    {0x80, 100, 255},  // even: off
      {0x80, 1, 255},    {0x80, 101, 128}, {0x80, 201, 0},
      {0x80, 51, 192},   {0x80, 255, 0},   // percent above 100 counts as 100
  };
  for (const Case& c : cases)
    EXPECT_EQ(ForegroundAlpha(c.control, c.value), c.alpha) << int(c.control) << " " << int(c.value);
}

}  // namespace
}  // namespace kvl
