/*
 * Turns the palette and shader bytes of a settings block into the 0xRRGGBB colours that pixel
 * indices are looked up in. The preset records are computed at compile time and read through
 * PresetBytes, whose null result marks a number without a preset. BuildPixelPaletteFromBlock
 * chooses between a preset, the block's own palette bytes and the standard Spectrum colours, then
 * adds the edge colours from the shader bytes. The table is a derived copy, so it has to be built
 * again after those bytes or the FX control byte change.
 */
#include "emulator/fx_colour_table.h"

#include <array>

namespace kvl {

const char* const kFxPresetNames[kFxPresetCount] = {
    "Classic ZX",   "Soft CRT",     "Warm Film",     "Cool Glass",
    "Desert Sun",   "Ocean Depth",  "Forest Night",  "Vaporwave",
    "C64 Classic A", "C64 Classic B", "Green Phosphor", "Amber Phosphor"};

namespace {

// Level 0 of colours 0..7 per preset, as 0xRRGGBB.
constexpr uint32_t kPresetLevel0[kFxPresetCount][kFxColourCount] = {
    {0x000000, 0x0000FF, 0xFF0000, 0xFF00FF, 0x00FF00, 0x00FFFF, 0xFFFF00, 0xFFFFFF},
    {0x000000, 0x2846FF, 0xFF463C, 0xFF46DC, 0x46E650, 0x46F0F0, 0xFFE65A, 0xFFFFFF},
    {0x000000, 0x3250EB, 0xF05A28, 0xDC5AD2, 0x5ADC5A, 0x5AE6D2, 0xFFC846, 0xFFF5E6},
    {0x000000, 0x1E78FF, 0xFF3C46, 0xC85AFF, 0x3CFFAA, 0x50FFFF, 0xDCFFAA, 0xFFFFFF},
    {0x000000, 0x3C5AD2, 0xD26428, 0xD250A0, 0x82C846, 0x46C8BE, 0xFFD278, 0xFFF5DC},
    {0x000000, 0x008CFF, 0xFF503C, 0xBE6EFF, 0x00E6A0, 0x00FFFF, 0xFFF078, 0xFFFFFF},
    {0x000000, 0x3C5AFF, 0xFF4632, 0xE646FF, 0x46FF46, 0x46FFC8, 0xFFF03C, 0xFFFFFF},
    {0x000000, 0x465AFF, 0xFF3C78, 0xFF50FF, 0x3CFFBE, 0x3CF0FF, 0xFFE65A, 0xFFFFFF},
    {0x000000, 0x463CC8, 0xA04628, 0x8C46B4, 0x5AAA46, 0x78BEDC, 0xE6DC78, 0xF5F5F5},
    {0x000000, 0x3C4BDC, 0xB45037, 0xA055BE, 0x5FB955, 0x6EC8C8, 0xFFEB82, 0xFFFAF0},
    {0x000800, 0x145014, 0x1E8C1E, 0x28BE28, 0x32E632, 0x50FF50, 0x8CFF8C, 0xD2FFD2},
    {0x0A0600, 0x503200, 0x8C5500, 0xBE7800, 0xE69B00, 0xFFBE00, 0xFFDC50, 0xFFF5C8},
};

// Stored records: per colour level 0 R, G, B then level 1 (level 0 x 4/5, rounded).
constexpr std::array<std::array<uint8_t, kFxComponentCount>, kFxPresetCount> MakePresets() {
  std::array<std::array<uint8_t, kFxComponentCount>, kFxPresetCount> out{};
  for (int p = 0; p < kFxPresetCount; ++p) {
    for (int c = 0; c < kFxColourCount; ++c) {
      const uint32_t rgb = kPresetLevel0[p][c];
      for (int k = 0; k < 3; ++k) {
        const uint32_t v = (rgb >> (16 - 8 * k)) & 0xFF;
        out[p][6 * c + k] = static_cast<uint8_t>(v);
        // Adding 2 before the division by 5 rounds to nearest: 0xFF gives (1020 + 2) / 5 = 204, or
        // 0xCC.
        out[p][6 * c + 3 + k] = static_cast<uint8_t>((v * 4 + 2) / 5);
      }
    }
  }
  return out;
}

constexpr auto kPresets = MakePresets();

inline uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return (r << 16) | (g << 8) | b; }

inline uint32_t Grey(uint32_t r, uint32_t g, uint32_t b) {
  // The weights add up to 1000, so y stays within 0..255 and the multiplication copies it into all
  // three channels: pure red gives 76, hence 0x4C4C4C.
  const uint32_t y = (299 * r + 587 * g + 114 * b) / 1000;
  return y * 0x010101u;
}

}  // namespace

const uint8_t* PresetBytes(int preset) {
  if (preset < 0 || preset >= kFxPresetCount) return nullptr;
  return kPresets[static_cast<size_t>(preset)].data();
}

uint8_t PresetComponent(int preset, int colour, int level, int component) {
  const uint8_t* p = PresetBytes(preset);
  if (p == nullptr || colour < 0 || colour > 7 || level < 0 || level > 1 || component < 0 ||
      component > 2)
    return 0;
  return p[6 * colour + 3 * level + component];
}

void BuildPixelPaletteFromBlock(uint32_t* table, uint8_t fxControl, const uint8_t* block) {
  // Indices that no step below fills, 0 and those from 0x40 up among them, must read as 0 and not
  // keep values of an earlier build.
  for (int i = 0; i < kPixelPaletteSize; ++i) table[i] = 0;
  const uint8_t* words = block + fxb::kColourWords;
  // Word k: low byte (shader) at 2k, high byte (palette) at 2k + 1.
  auto palette = [words](int k) -> uint32_t { return words[2 * k + 1]; };
  auto shader = [words](int k) -> uint32_t { return words[2 * k]; };

  const uint8_t flags = block[fxb::kPaletteFlags];
  // Bit 0 selects custom colours, bit 1 greys them and bits 2..7 hold the preset number: 0x0D is
  // preset 3 in colour.
  if ((fxControl & kFxSystemOnBit) && (flags & 0x01)) {
    const bool grey = (flags & 0x02) != 0;
    // A preset number beyond the table (an applied empty slot, a damaged
    // file) shows the colours of the colour words, as preset 0 does.
    const uint8_t* preset = PresetBytes(flags >> 2);
    for (int c = 0; c < kFxColourCount; ++c) {
      for (int level = 0; level < 2; ++level) {
        uint32_t rgb[3];
        for (int k = 0; k < 3; ++k) {
          const int idx = 6 * c + 3 * level + k;
          rgb[k] = (flags >> 2) != 0 && preset != nullptr ? preset[idx] : palette(idx);
        }
        const uint32_t colour = grey ? Grey(rgb[0], rgb[1], rgb[2]) : Rgb(rgb[0], rgb[1], rgb[2]);
        table[(level == 0 ? 0x18 : 0x10) + c] = colour;
      }
    }
  } else {
    for (int i = 0; i < 16; ++i) {
      const uint32_t intensity = i >= 8 ? 0xFF : 0xE0;
      // Colour bit 1 drives red, bit 2 green and bit 0 blue: i = 6 gives 0xE0E000 and its bright
      // twin 14 gives 0xFFFF00.
      table[0x10 + i] = Rgb((i & 2) ? intensity : 0, (i & 4) ? intensity : 0, (i & 1) ? intensity : 0);
    }
  }
  // Edge colours follow the shader words whatever the palette switches say.
  for (int c = 0; c < kFxColourCount; ++c) {
    const uint32_t level0 = Rgb(shader(6 * c), shader(6 * c + 1), shader(6 * c + 2));
    const uint32_t level1 = Rgb(shader(6 * c + 3), shader(6 * c + 4), shader(6 * c + 5));
    // Both halves get the same colour because an edge index keeps the bright bit of its pixel.
    table[0x30 + c] = table[0x38 + c] = level0;
    table[0x20 + c] = table[0x28 + c] = level1;
  }
}

uint8_t ForegroundAlpha(uint8_t fxControl, uint8_t foregroundByte) {
  if (!(fxControl & kFxSystemOnBit) || !(foregroundByte & 1)) return 255;
  // Bit 0 is the switch and the upper bits are a transparency percentage: 101 means 50, which
  // gives 255 - 127 = 128, and 201 gives 0.
  int percent = foregroundByte >> 1;
  if (percent > 100) percent = 100;
  return static_cast<uint8_t>(255 - (percent * 255) / 100);
}

}  // namespace kvl
