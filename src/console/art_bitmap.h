#pragma once
// A small image with straight alpha that the console screens blend into their
// 796x600 surfaces. Surfaces are top-down 0x00RRGGBB pixels with a pitch of
// exactly their width; their top byte is never shown.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kvl {

struct TKvClipRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;  // left/top inside, right/bottom outside
};

class TKvArtBitmap {
 public:
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;  // 0xAARRGGBB, row-major from the top

  bool Empty() const { return width <= 0 || height <= 0; }

  // Replaces the content with the decoded PNG; on any failure the bitmap is
  // left empty and false returned. Only images with a real alpha channel keep
  // their alpha: a palette image with one transparent entry counts as opaque.
  bool LoadPng(const uint8_t* data, std::size_t size);

  // Blends with the top-left corner at (x, y); clipped to the surface (and
  // the clip rectangle). Transparent pixels leave the surface pixel alone,
  // every other written pixel gets a top byte of 0.
  void BlendAt(uint32_t* surface, int32_t surfaceWidth, int32_t surfaceHeight, int32_t x, int32_t y) const;
  void BlendClipped(uint32_t* surface, int32_t surfaceWidth, int32_t surfaceHeight, int32_t x, int32_t y,
                    const TKvClipRect& clip) const;
};

}  // namespace kvl
