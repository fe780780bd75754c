/*
 * Decodes PNG bytes into a plain pixel array and blends that array onto a 32-bit surface. LoadPng
 * must succeed before anything is drawn, since both blend calls do nothing while the bitmap is
 * empty. BlendAt passes the whole surface as the clip rectangle to BlendClipped, which does the
 * per-pixel work.
 */
#include "console/art_bitmap.h"

#include <QImage>
#include <algorithm>

namespace kvl {

namespace {

// A palette image counts as carrying alpha only when some entry is partly
// transparent; a single fully transparent colour key is ignored.
bool PaletteHasPartialAlpha(const QImage& image) {
  for (const QRgb c : image.colorTable()) {
    const int a = qAlpha(c);
    if (a != 0 && a != 255) return true;
  }
  return false;
}

}  // namespace

bool TKvArtBitmap::LoadPng(const uint8_t* data, std::size_t size) {
  // The size stays zero until the last pixel is copied, so an early return leaves Empty() true.
  width = height = 0;
  pixels.clear();
  if (data == nullptr || size == 0 || size > static_cast<std::size_t>(INT32_MAX)) return false;
  QImage decoded;
  if (!decoded.loadFromData(data, static_cast<int>(size), "PNG")) return false;
  if (decoded.width() < 1 || decoded.height() < 1) return false;
  bool withAlpha = decoded.hasAlphaChannel();
  // Qt can report an alpha channel for an indexed image with a single transparent palette entry,
  // so the palette itself is checked before alpha is kept.
  if (decoded.format() == QImage::Format_Indexed8 || decoded.format() == QImage::Format_Mono ||
      decoded.format() == QImage::Format_MonoLSB)
    withAlpha = withAlpha && PaletteHasPartialAlpha(decoded);
  const QImage argb = decoded.convertToFormat(QImage::Format_ARGB32);
  if (argb.isNull()) return false;
  const int32_t w = argb.width(), h = argb.height();
  pixels.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  for (int32_t y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
    uint32_t* out = pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t a = withAlpha ? static_cast<uint32_t>(qAlpha(row[x])) : 255u;
      out[x] = (a << 24) | (row[x] & 0x00FFFFFFu);
    }
  }
  width = w;
  height = h;
  return true;
}

void TKvArtBitmap::BlendAt(uint32_t* surface, int32_t surfaceWidth, int32_t surfaceHeight, int32_t x,
                           int32_t y) const {
  BlendClipped(surface, surfaceWidth, surfaceHeight, x, y, {0, 0, surfaceWidth, surfaceHeight});
}

void TKvArtBitmap::BlendClipped(uint32_t* surface, int32_t surfaceWidth, int32_t surfaceHeight, int32_t x,
                                int32_t y, const TKvClipRect& clip) const {
  if (surface == nullptr || Empty()) return;
  // 64-bit so that a far-off position cannot overflow the edges.
  const int64_t left = std::max<int64_t>({clip.left, 0, x});
  const int64_t right = std::min<int64_t>({clip.right, surfaceWidth, int64_t{x} + width});
  const int64_t top = std::max<int64_t>({clip.top, 0, y});
  const int64_t bottom = std::min<int64_t>({clip.bottom, surfaceHeight, int64_t{y} + height});
  for (int64_t dy = top; dy < bottom; ++dy) {
    const uint32_t* src = pixels.data() + static_cast<std::size_t>(dy - y) * static_cast<std::size_t>(width);
    uint32_t* dst = surface + static_cast<std::size_t>(dy) * static_cast<std::size_t>(surfaceWidth);
    for (int64_t dx = left; dx < right; ++dx) {
      const uint32_t s = src[dx - x];
      const uint32_t a = s >> 24;
      if (a == 0) continue;
      if (a == 255) {
        dst[dx] = s & 0x00FFFFFFu;
        continue;
      }
      const uint32_t d = dst[dx];
      uint32_t out = 0;
      for (int shift = 16; shift >= 0; shift -= 8) {
        const uint32_t sc = (s >> shift) & 0xFF, dc = (d >> shift) & 0xFF;
        // Adding 127 rounds to the nearest value: with sc = 200, dc = 101 and a = 128 the sum is
        // 38427, which gives 151 where plain division gives 150.
        out |= ((sc * a + dc * (255 - a) + 127) / 255) << shift;
      }
      dst[dx] = out;
    }
  }
}

}  // namespace kvl
