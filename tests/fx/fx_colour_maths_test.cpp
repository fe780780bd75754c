// The colour arithmetic and edit rules of the FX editors, without widgets.
#include "fx/fx_colour_maths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "emulator/fx_colour_table.h"

namespace kvl {
namespace {

// Checks the colour conversions, text parsing, shader colour generators and packed flag bytes
// against tables of worked inputs and results. Colours are mostly compared as RRGGBB text so that
// a failure prints readable bytes, and the generator tests build their bases from the same
// notation. Two HSV scales appear and must not be mixed: floating point with hue in degrees and
// fractions up to 1, and integers with a hue circle of 256 steps and saturation and value up to
// 255. The tests keep no shared state, so their order does not matter.
std::string Hex(const TFxRgb& c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02X%02X%02X", c[0], c[1], c[2]);
  return buf;
}

// Dereferences the parser's optional unchecked, so pass only literals that parse, with exactly six
// hex digits.
TFxRgb FromHex(const char* s) { return *ParseHexColour(s); }

TEST(FxColourMaths, RgbToHsvCoversGreyPrimariesAndTheNegativeHueBranch) {
  struct Case {
    TFxRgb rgb;
    double hue, saturation, value;
  };
  const Case cases[] = {
      {{128, 128, 128}, 0, 0, 128 / 255.0},  // grey: no hue
      {{0, 0, 0}, 0, 0, 0},
      {{255, 0, 0}, 0, 1, 1},
      {{0, 255, 0}, 120, 1, 1},
      {{0, 0, 255}, 240, 1, 1},
      {{255, 255, 0}, 60, 1, 1},              // red tested before green
      {{255, 0, 128}, 360 - 60 * 128 / 255.0, 1, 1},  // fmod below 0, then + 360
      {{100, 50, 50}, 0, 0.5, 100 / 255.0},
  };
  for (const Case& c : cases) {
    const TFxHsv h = RgbToHsv(c.rgb);
    EXPECT_NEAR(h.Hue, c.hue, 1e-9) << Hex(c.rgb);
    EXPECT_NEAR(h.Saturation, c.saturation, 1e-9) << Hex(c.rgb);
    EXPECT_NEAR(h.Value, c.value, 1e-9) << Hex(c.rgb);
  }
}

TEST(FxColourMaths, HsvToRgbBytesWrapsHoldsAndRounds) {
  struct Case {
    double h, s, v;
    const char* rgb;
  };
  // Hues from 360 up wrap (840 - 720 = 120, green), but a negative hue is held at 0: -30 gives
  // pure red, where wrapping to 330 would give FF0080. Halves round up, so 0.5 * 255 = 127.5
  // becomes 80 hex.
  const Case cases[] = {
      {0, 1, 1, "FF0000"},   {120, 1, 1, "00FF00"}, {240, 1, 1, "0000FF"}, {360, 1, 1, "FF0000"},
      {720 + 120, 1, 1, "00FF00"}, {-30, 1, 1, "FF0000"}, {30, 0.5, 1, "FFBF80"}, {300, 1, 0.5, "800080"},
      {200, 2, 1, "00AAFF"},  // saturation held to 1
      {10, 0, -1, "000000"},
  };
  for (const Case& c : cases) EXPECT_EQ(Hex(HsvToRgbBytes(c.h, c.s, c.v)), c.rgb) << c.h << " " << c.s << " " << c.v;
  // Every byte colour comes back from its own HSV.
  for (int r = 0; r < 256; r += 17)
    for (int g = 0; g < 256; g += 51)
      for (int b = 0; b < 256; b += 85) {
        // The steps give 16 * 6 * 4 = 384 samples, including 0 and 255 in each component. The
        // round trip must be exact, with no tolerance.
        const TFxRgb c{static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)};
        const TFxHsv h = RgbToHsv(c);
        EXPECT_EQ(HsvToRgbBytes(h.Hue, h.Saturation, h.Value), c) << Hex(c);
      }
}

TEST(FxColourMaths, ControlValuesRoundAndHold) {
  // 359.6 rounds to 360 and is then held to 359, the top of the control, rather than wrapping to
  // 0.
  EXPECT_EQ(HueControlValue(359.6), 359);
  EXPECT_EQ(HueControlValue(359.4), 359);
  EXPECT_EQ(HueControlValue(0.5), 1);
  EXPECT_EQ(PercentControlValue(0.504), 50);
  EXPECT_EQ(PercentControlValue(0.505), 51);
  EXPECT_EQ(PercentControlValue(1.2), 100);
}

TEST(FxColourMaths, ClampedIntFromText) {
  struct Case {
    const char* text;
    int expected;
  };
  // Default 7, range 0..255.
  const Case cases[] = {{"300", 255}, {"-4", 0}, {"x", 7}, {"", 7}, {"   ", 7}, {"  17 ", 17}, {"\t42\r\n", 42},
                        {"+5", 5},    {"12a", 7}, {"1 2", 7}, {"-", 7}, {"++5", 7}, {"99999999999", 7},
                        {"0", 0},     {"255", 255}};
  // Clamping applies only to text that parses as a whole: 300 becomes 255, but 12a gives the
  // default, not 12. 99999999999 does not fit a 32-bit int, so it also gives the default instead
  // of the upper limit.
  for (const Case& c : cases) EXPECT_EQ(ClampedIntFromText(c.text, 7, 0, 255), c.expected) << '"' << c.text << '"';
  EXPECT_EQ(ClampedIntFromText("x", 500, 0, 100), 100);  // the default is held too
}

TEST(FxColourMaths, HexParser) {
  for (const char* good : {"#00ff80", "00FF80", "  00ff80 ", "#00Ff80\t"}) {
    const auto c = ParseHexColour(good);
    ASSERT_TRUE(c.has_value()) << good;
    EXPECT_EQ(Hex(*c), "00FF80") << good;
  }
  // Blanks are accepted around the colour but not after the #, only one # may lead, and 0x00ff
  // fails although it has six characters, because x is no hex digit.
  for (const char* bad : {"#0F80", "00GG80", "", "   ", "#", "##00ff80", "00ff8000", "0x00ff", "# 00ff80"})
    EXPECT_FALSE(ParseHexColour(bad).has_value()) << '"' << bad << '"';
}

TEST(FxColourMaths, EveryPresetsDarkLevelIsFourFifthsOfItsBrightLevel) {
  for (int p = 0; p < kFxPresetCount; ++p)
    for (int c = 0; c < 8; ++c)
      for (int k = 0; k < 3; ++k) {
        // The third argument picks the level, 0 for bright and 1 for dark; the fourth picks red,
        // green or blue.
        const int bright = PresetComponent(p, c, 0, k);
        EXPECT_NE((bright * 8) % 10, 5) << "halfway value in preset " << p;
        EXPECT_EQ(PresetComponent(p, c, 1, k), static_cast<int>(std::lround(bright * 0.8)))
            << "preset " << p << " colour " << c << " component " << k;
      }
  EXPECT_EQ(PresetComponent(0, 1, 1, 2), 0xCC);  // Classic ZX dark blue 0000CC
  // Follows from a bright FFF5C8: 255, 245 and 200 times 0.8 are 204, 196 and 160, which is
  // CCC4A0.
  const TFxRgb amberWhite{PresetComponent(11, 7, 1, 0), PresetComponent(11, 7, 1, 1), PresetComponent(11, 7, 1, 2)};
  EXPECT_EQ(Hex(amberWhite), "CCC4A0");
  EXPECT_STREQ(kFxPresetNames[0], "Classic ZX");
  EXPECT_STREQ(kFxPresetNames[11], "Amber Phosphor");
}

TEST(FxColourMaths, ShaderGeneratorsGiveTheWorkedPairs) {
  struct Row {
    const char* base;
    const char* pairs[kFxGeneratorCount][2];
  };
  // Pairs stand in generator order, L1 before L2. In the first pair the largest component is the
  // base's less 45 for L1 and plus 35 for L2, held to 0..255: C8 (200) gives 9B (155) and EB
  // (235), while black gives 00 and 23.
  const Row rows[] = {
      {"FF0000",
       {{"D20000", "FF0A0A"}, {"EB0063", "FF003B"}, {"E66200", "FFA800"}, {"B90000", "FF0000"}, {"D24B4B", "FF4646"},
        {"DC3483", "FF7428"}}},
      {"0000FF",
       {{"0003D2", "0A0DFF"}, {"0067EB", "003FFF"}, {"5E00E6", "A400FF"}, {"0003B9", "0003FF"}, {"4B4CD2", "4649FF"},
        {"3486DC", "7128FF"}}},
      {"C8C8C8",
       {{"9B8C8C", "EBEBEB"}, {"C88037", "FFFE5F"}, {"269CAF", "69C7FF"}, {"827B7B", "FAC0C0"}, {"9B9B9B", "FFFFFF"},
        {"A5A5A5", "F0F0F0"}}},
      {"000000",
       {{"000000", "232323"}, {"000000", "373715"}, {"000000", "172B37"}, {"000000", "322727"}, {"000000", "414141"},
        {"000000", "282828"}}},
  };
  for (const Row& row : rows)
    for (int k = 0; k < kFxGeneratorCount; ++k) {
      const auto pair = GenerateShaderPair(k, FromHex(row.base));
      ASSERT_TRUE(pair.has_value());
      EXPECT_EQ(Hex(pair->L1), row.pairs[k][0]) << row.base << " generator " << k;
      EXPECT_EQ(Hex(pair->L2), row.pairs[k][1]) << row.base << " generator " << k;
    }
  EXPECT_FALSE(GenerateShaderPair(6, FromHex("FF0000")).has_value());
  EXPECT_FALSE(GenerateShaderPair(-1, FromHex("FF0000")).has_value());
}

TEST(FxColourMaths, WarmAndCoolUseFixedTintsUpToSaturation27) {
  // Saturation is the spread scaled by the maximum: (255 - 228) * 255 / 255 = 27. One step less
  // green and blue gives 28, so these two bases sit on either side of the switch.
  EXPECT_EQ(IntRgbToHsv(FromHex("FFE4E4")).S, 27);
  EXPECT_EQ(IntRgbToHsv(FromHex("FFE3E3")).S, 28);
  // S = 27: the fixed tints of the base value.
  auto warm = GenerateShaderPair(1, FromHex("FFE4E4"));
  EXPECT_EQ(Hex(warm->L1), "FFA246");
  EXPECT_EQ(Hex(warm->L2), "FFFE5F");
  auto cool = GenerateShaderPair(2, FromHex("FFE4E4"));
  EXPECT_EQ(Hex(cool->L1), "32CDE6");  // N = 230
  // S = 28: the hue offsets.
  warm = GenerateShaderPair(1, FromHex("FFE3E3"));
  // The base hue is 0, so turning back 18 steps wraps to 238.
  EXPECT_EQ(warm->L1, IntHsvToRgb(256 - 18, 28 + 30, 255 - 20));
  cool = GenerateShaderPair(2, FromHex("FFE3E3"));
  EXPECT_EQ(cool->L1, IntHsvToRgb(18, 28 + 20, 255 - 25));
}

TEST(FxColourMaths, GeneratorHueWrapsAroundTheCircle) {
  const TFxRgb base = FromHex("FF0060");  // hue 240 of 256
  const TFxIntHsv hsv = IntRgbToHsv(base);
  EXPECT_EQ(hsv.H, 240);
  EXPECT_EQ(hsv.S, 255);
  const auto cool = GenerateShaderPair(2, base);
  // 240 + 18 = 258 wraps to 2, saturation 255 + 20 is held at 255, and value is 255 - 25 = 230.
  EXPECT_EQ(cool->L1, IntHsvToRgb(2, 255, 230));
  EXPECT_EQ(cool->L2, IntHsvToRgb(12, 255, 255));
  // Warm turns below 0 on a red base.
  EXPECT_EQ(GenerateShaderPair(1, FromHex("FF0000"))->L1, IntHsvToRgb(238, 255, 235));
}

TEST(FxColourMaths, ShaderFlagItems) {
  for (int type = 0; type < 8; ++type) {
    // The type sits in bits 4 to 6. Bit 7 and the low four bits are set around it to show that a
    // type change leaves them alone; types other than 1 read as item 0.
    const uint8_t flags = static_cast<uint8_t>(0x80 | (type << 4) | 0x0D);
    EXPECT_EQ(ShaderTypeItem(flags), type == 1 ? 1 : 0) << type;
    EXPECT_EQ(WithShaderType(flags, 1), 0x9D) << type;
    EXPECT_EQ(WithShaderType(flags, 0), 0x8D) << type;
  }
  // The mode is the low two bits, and the unused value 3 reads as item 0.
  EXPECT_EQ(ShaderModeItem(0x03), 0);
  EXPECT_EQ(ShaderModeItem(0x02), 2);
  EXPECT_EQ(ShaderModeItem(0xF1), 1);
  EXPECT_EQ(WithShaderMode(0xFF, 1), 0xFD);
  // An index of -1 stores mode 0; its sign bits must not spill into the upper six bits.
  EXPECT_EQ(WithShaderMode(0xFF, -1), 0xFC);
}

TEST(FxColourMaths, PresetItemOfThePaletteFlags) {
  EXPECT_EQ(PresetItemFor(0, 12), 0);
  // The preset number is held in bits 2 to 7, so the low two bits must not affect it: 23 >> 2 = 5.
  // Numbers past the last item are held to it, as 40 becomes 11.
  EXPECT_EQ(PresetItemFor(static_cast<uint8_t>(5 << 2 | 3), 12), 5);
  EXPECT_EQ(PresetItemFor(static_cast<uint8_t>(11 << 2), 12), 11);
  EXPECT_EQ(PresetItemFor(static_cast<uint8_t>(40 << 2), 12), 11);
  EXPECT_EQ(PresetItemFor(0xFF, 12), 11);
}

TEST(FxColourMaths, ForegroundCodec) {
  struct Case {
    uint8_t value;
    bool on;
    int percent;
  };
  // Bit 0 is the on flag and the upper seven bits are the percentage: 101 is 50 * 2 + 1. 255 would
  // give 127, so it is held to 100.
  const Case cases[] = {{0, false, 0}, {1, true, 0}, {101, true, 50}, {200, false, 100}, {201, true, 100},
                        {255, true, 100}};
  for (const Case& c : cases) {
    const TFxForeground f = ForegroundFromByte(c.value);
    EXPECT_EQ(f.On, c.on) << int(c.value);
    EXPECT_EQ(f.Percent, c.percent) << int(c.value);
  }
  EXPECT_EQ(ForegroundByteFor(true, 50), 101);
  EXPECT_EQ(ForegroundByteFor(true, 0), 1);
  EXPECT_EQ(ForegroundByteFor(true, 100), 201);
  // Switching off writes 0 and drops the percentage, although decoding accepts an off byte that
  // carries one, such as 200.
  EXPECT_EQ(ForegroundByteFor(false, 50), 0);
  EXPECT_EQ(ForegroundByteFor(true, 150), 201);
}

}  // namespace
}  // namespace kvl
