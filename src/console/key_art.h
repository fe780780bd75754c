#pragma once
// The key art shared by the on-screen keyboard control, the key boxes and
// the console's side keys: a normal and a pressed picture of each of the 46
// keys (the 40 Spectrum keys and the six Kempston keys) and the 586x196
// keyboard background, all 8-bit RGBA PNG data drawn by our own generator
// the first time they are asked for. The background is composed from the
// normal key pictures at KeyPositions, so the two always agree.
#include <QByteArray>
#include <QImage>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kvl {

inline constexpr int kKeyCount = 46;          // key indexes 0..45
inline constexpr int kMatrixKeyCount = 40;    // 0..39 Spectrum, 40..45 Kempston
inline constexpr int kKeyboardWidth = 586;
inline constexpr int kKeyboardHeight = 196;   // without the Kempston row

struct TKvKeyArtEntry {
  const uint8_t* normal = nullptr;
  size_t normalSize = 0;
  const uint8_t* pressed = nullptr;
  size_t pressedSize = 0;
};

struct TKvPngData {
  const uint8_t* data = nullptr;
  size_t size = 0;
};

struct TKvKeyPosition {
  int32_t x = 0;
  int32_t y = 0;
};

// One entry per key index.
const std::array<TKvKeyArtEntry, kKeyCount>& KeyArt();
// The keyboard background with all 40 matrix keys unpressed.
TKvPngData KeyboardBackgroundPng();

// Top-left corners of the 40 matrix keys inside the keyboard control.
extern const std::array<TKvKeyPosition, kMatrixKeyCount> KeyPositions;
// Any key's corner: the matrix table, or the Kempston row's rule.
TKvKeyPosition KeyPositionOf(int keyIndex);
// Display names by key index ("CAPS SHIFT", "Z", ..., "JOY F2").
extern const std::array<const char*, kKeyCount> KeyNames;

// Size of a key's picture: 40x47, CAPS SHIFT 54x47, SPACE 68x47.
int KeyImageWidth(int keyIndex);
inline constexpr int kKeyImageHeight = 47;

// Decodes PNG bytes into a premultiplied 32-bit image: each colour channel
// times alpha / 255, truncating; an image without alpha counts as opaque.
// A null image when the bytes do not decode.
QImage PngToPremultipliedBitmap(const uint8_t* data, size_t size);

// 8-bit RGBA PNG bytes of a picture drawn by our own code.
QByteArray EncodePng(const QImage& image);

// The generator's own drawing of one key (8-bit RGBA, not premultiplied).
QImage DrawKeyCap(int keyIndex, bool pressed);

}  // namespace kvl
