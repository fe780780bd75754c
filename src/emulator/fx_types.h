#pragma once
// Fixed byte records of the console's display effects (FX). They travel as
// raw bytes in settings, packages and projects, so every field is a byte and
// every size is fixed.
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace kvl {

inline constexpr int kFxColourCount = 8;
inline constexpr int kFxComponentCount = 48;  // 8 colours x 2 levels x RGB
inline constexpr int kFxPresetCount = 12;
inline constexpr int kFxMarkerCount = 50;
inline constexpr int kFxSlotCount = 10;
inline constexpr uint8_t kFxEmpty = 0xFF;

// Live palette, edge shader and foreground as one record.
struct TKvFxState {
  uint8_t Palette[kFxComponentCount];  // byte 6c + 3l + k: colour c, level l, component k
  uint8_t Shader[kFxComponentCount];   // same order, edge-shader colours
  uint8_t PaletteFlags;                // bit 0 on, bit 1 greyscale, bits 2-7 preset
  uint8_t ShaderFlags;                 // bit 7 on, bits 4-6 type, bit 3 auto, bit 2 from back, bits 0-1 mode
  uint8_t Foreground;                  // 0 off, odd v: on with percent v >> 1
};

struct TKvFxAtStart {
  uint8_t Background;  // background index, 100..109 FX slot, 255 none
  uint8_t Colours;     // bits 0-2 colour A, bits 4-6 colour B (0 none)
  uint8_t Reserved;    // 0xFF
  uint8_t Slot;        // 0..9, 255 none
};

struct TKvFxMarker {
  uint8_t Column;        // 0..31, 0xFF empty
  uint8_t Row;           // 0..23, 0xFF empty
  uint8_t ShapeDetect;   // bits 0-1 shape, bits 6-7 detect; 0xFF empty
  uint8_t Pixels[16];    // first cell rows 0..7, then second cell
  uint8_t Attributes[16];
  uint8_t Background;    // action, coded as TKvFxAtStart::Background
  uint8_t Colours;       // action, coded as TKvFxAtStart::Colours
  uint8_t Reserved;      // 0xFF
  uint8_t Slot;          // action: FX slot 0..9, 255 none
};

struct TKvFxSlot {
  uint8_t Words[96];  // 48 colour words, little-endian: high byte palette, low byte shader
  uint8_t PaletteFlags;
  uint8_t ShaderFlags;
  uint8_t Foreground;
  uint8_t Reserved[9];
};

struct TKvFxManagerBlock {
  TKvFxAtStart AtStart;
  TKvFxMarker Markers[kFxMarkerCount];
  TKvFxSlot Slots[kFxSlotCount];
};

// Decoded marker for the FX manager window.
struct TKvFxMarkerInfo {
  bool Defined = false;
  int32_t Column = -1;
  int32_t Row = -1;
  int32_t Shape = -1;
  int32_t Detect = -1;
  uint8_t Pixels[16] = {};
  uint8_t Attributes[16] = {};
  int32_t Background = -1;
  int32_t ColourA = 0;
  int32_t ColourB = -1;
  int32_t Slot = -1;
};

static_assert(sizeof(TKvFxState) == 99);
static_assert(sizeof(TKvFxAtStart) == 4);
static_assert(sizeof(TKvFxMarker) == 39);
static_assert(sizeof(TKvFxSlot) == 108);
static_assert(sizeof(TKvFxManagerBlock) == 3034);
static_assert(offsetof(TKvFxState, PaletteFlags) == 96);
static_assert(offsetof(TKvFxMarker, Attributes) == 19);
static_assert(offsetof(TKvFxMarker, Background) == 35);
static_assert(offsetof(TKvFxMarker, Slot) == 38);
static_assert(offsetof(TKvFxSlot, PaletteFlags) == 96);
static_assert(offsetof(TKvFxManagerBlock, Markers) == 4);
static_assert(offsetof(TKvFxManagerBlock, Slots) == 1954);
static_assert(std::is_trivially_copyable_v<TKvFxManagerBlock>);
static_assert(std::is_trivially_copyable_v<TKvFxState>);

inline constexpr int FxManagerBlockSize() { return static_cast<int>(sizeof(TKvFxManagerBlock)); }

}  // namespace kvl
