#pragma once
// JPEG decoding and baseline encoding on libjpeg-turbo. libjpeg's fatal errors
// come back as messages (never exit()); decodes never allocate a full-size
// picture: scanlines are streamed into a picture of the size the caller wants.
#include <cstdint>
#include <filesystem>
#include <string>

#include "common/bytes.h"

namespace kvl {

// A 24-bit picture: rows from the top, pixels left to right, bytes R, G, B.
struct RgbImage {
  int32_t width = 0;
  int32_t height = 0;
  ByteBuffer pixels;  // width * height * 3 bytes

  bool IsValid() const {
    return width > 0 && height > 0 &&
           pixels.size() == static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
  }
  uint8_t* Row(int32_t y) { return pixels.data() + static_cast<std::size_t>(y) * width * 3; }
  const uint8_t* Row(int32_t y) const {
    return pixels.data() + static_cast<std::size_t>(y) * width * 3;
  }
};

// Largest target side accepted by the decoders (far above any console size).
constexpr int32_t kMaxJpegTargetSide = 16384;

// DCT scaling denominator (1, 2, 4 or 8) for a source of the given size that is
// to be stretched to the target: the largest scale that still covers the target
// in both directions.
int ChooseDecodeScale(int32_t sourceWidth, int32_t sourceHeight, int32_t targetWidth,
                      int32_t targetHeight);

struct JpegDecodeOptions {
  bool dctScaling = true;  // false: decode at full size before stretching
};

// Decodes the JPEG file and stretches it over exactly targetWidth x targetHeight
// pixels, nearest source pixel, aspect ratio not kept. Greyscale and CMYK/YCCK
// sources become RGB. scaleUsed (optional) receives the DCT scaling denominator.
// On failure error holds the reason (codec or system text, no prefix) and out
// is left as it was.
bool DecodeJpegFileToSize(const std::filesystem::path& path, int32_t targetWidth,
                          int32_t targetHeight, const JpegDecodeOptions& options, RgbImage& out,
                          std::string& error, int* scaleUsed = nullptr);

// Decodes JPEG bytes at their own size (refused when the picture is too large
// to hold in memory).
bool DecodeJpegBytes(ByteView jpeg, RgbImage& out, std::string& error);

// Encodes the picture as a baseline JPEG (SOF0, Huffman coding, sequential)
// with libjpeg's default settings at the given quality (1..100).
bool EncodeBaselineJpeg(const RgbImage& image, int quality, ByteBuffer& out, std::string& error);

}  // namespace kvl
