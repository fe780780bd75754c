#pragma once
// The 256-entry pixel colour table and the palette presets.
//
// Pixel index: 0 transparent, 0x10 + c normal colour, 0x18 + c bright,
// 0x20/0x28 + c edge level 1, 0x30/0x38 + c edge level 0.
#include <cstdint>

#include "emulator/fx_types.h"

namespace kvl {

// Settings block bytes the FX engine reads and writes.
namespace fxb {
inline constexpr int kColourWords = 61;  // 48 little-endian words, 61..156
inline constexpr int kPaletteFlags = 158;
inline constexpr int kBackgroundsOn = 161;
inline constexpr int kBackgroundByte = 163;
inline constexpr int kTurboMode = 166;
inline constexpr int kShaderFlags = 169;
inline constexpr int kFxManagerFlags = 198;
inline constexpr int kForeground = 200;
inline constexpr int kBlockSize = 315;
}  // namespace fxb

inline constexpr int kPixelPaletteSize = 256;
inline constexpr uint8_t kFxSystemOnBit = 0x80;

// Names the palette window lists, presets 0..11.
extern const char* const kFxPresetNames[kFxPresetCount];

// Byte 6c + 3l + k of preset p (level 0 bright, level 1 normal); 0 for any
// argument out of range.
uint8_t PresetComponent(int preset, int colour, int level, int component);

// The 48 bytes of a preset, or nullptr when the number is not 0..11.
const uint8_t* PresetBytes(int preset);

// Fills the table from the FX control byte and a 315-byte settings block.
void BuildPixelPaletteFromBlock(uint32_t* table, uint8_t fxControl, const uint8_t* block);

// Opacity of the picture over an in-game background, 0..255.
uint8_t ForegroundAlpha(uint8_t fxControl, uint8_t foregroundByte);

}  // namespace kvl
