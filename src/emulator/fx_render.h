#pragma once
// Edge-shader renderers: the captured Spectrum screen (bitmap and per-row
// attributes) becomes a 256x192 frame of pixel indices with flash,
// transparent colours and edge colours.
#include <cstdint>

namespace kvl {

inline constexpr int kFxFrameWidth = 256;
inline constexpr int kFxFrameHeight = 192;
inline constexpr int kFxFrameSize = kFxFrameWidth * kFxFrameHeight;
inline constexpr int kCapturedScreenSize = 6144;
inline constexpr uint8_t kFxNoColour = 0xFF;

// Transparent colours a, b, back colours c, d (0xFF none; 8..15 match
// nothing either) and the shader mode (0 Paper, 1 Ink, 2/3 Both).
struct TKvEdgeShaderParams {
  uint8_t A = kFxNoColour;
  uint8_t B = kFxNoColour;
  uint8_t C = kFxNoColour;
  uint8_t D = kFxNoColour;
  uint8_t Mode = 0;
};

// Everything RenderFxScreen reads besides the captured screen.
struct TKvFxScreenInput {
  const uint8_t* Bitmap = nullptr;      // 6144 bytes
  const uint8_t* Attributes = nullptr;  // 6144 bytes
  uint8_t ShaderFlags = 0;              // settings block byte 169
  uint8_t TurboMode = 0;                // settings block byte 166
  bool FxManagerOn = false;             // settings block byte 198 bit 0
  uint8_t TransparencyByte = 0x0F;      // run-time transparent colours
};

// Rows firstRow..endRow-1 of the frame (cut to the screen); a row depends
// only on its own captured row and the ones above and below it.
void RenderEdgeShaderLite(const uint8_t* bitmap, const uint8_t* attrs, uint8_t* frame,
                          uint8_t flash, const TKvEdgeShaderParams& params, int firstRow = 0,
                          int endRow = kFxFrameHeight);
void RenderEdgeShaderStandard(const uint8_t* bitmap, const uint8_t* attrs, uint8_t* frame,
                              uint8_t flash, const TKvEdgeShaderParams& params, int firstRow = 0,
                              int endRow = kFxFrameHeight);

// The colour filling the most all-clear or all-set cell rows (lower colour on
// a tie, 0 when none).
uint8_t DominantPaperColour(const uint8_t* bitmap, const uint8_t* attrs, uint8_t flash);

// The transparent and back colours and the mode the settings ask for.
TKvEdgeShaderParams ChooseFxParams(const TKvFxScreenInput& in, uint8_t flash);
// Rows firstRow..endRow-1 with the renderer the settings choose.
void RenderFxRows(const TKvFxScreenInput& in, uint8_t flash, const TKvEdgeShaderParams& p, uint8_t* frame,
                  int firstRow, int endRow);
// Chooses transparent and back colours and a renderer, renders the whole
// frame and returns the colours it used.
TKvEdgeShaderParams RenderFxScreen(const TKvFxScreenInput& in, uint8_t flash, uint8_t* frame);

}  // namespace kvl
