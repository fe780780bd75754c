/*
 * Converts the title image between its packed 16-bit block, an RGB picture and JPEG. Both
 * directions pass through RgbImage: a block is expanded and handed to the encoder, while a JPEG
 * file is decoded straight to 144x208 and then packed.
 */
#include "package/jpeg_title.h"

#include "common/file_io.h"

namespace kvl {

bool Rgb565BlockToImage(ByteView block, RgbImage& image) {
  if (block.size() != kTitleImageBytes) return false;
  image.width = kTitleImageWidth;
  image.height = kTitleImageHeight;
  image.pixels.resize(static_cast<std::size_t>(kTitleImageWidth) * kTitleImageHeight * 3);
  uint8_t* dst = image.pixels.data();
  for (std::size_t i = 0; i < kTitleImageBytes; i += 2) {
    // The helpers mask their argument, so bits left above a field by the shift do no harm: 0x8410
    // splits into 16, 32, 16 and gives 131, 129, 131.
    const unsigned v = GetU16LE(block.data() + i);
    *dst++ = Expand5To8(v >> 11);
    *dst++ = Expand6To8(v >> 5);
    *dst++ = Expand5To8(v);
  }
  return true;
}

// The picture must hold 144 * 208 * 3 = 89856 bytes of pixels. Values made by Rgb565BlockToImage
// pack back unchanged: 16 became 131, and 131 >> 3 is 16.
ByteBuffer ImageToRgb565Block(const RgbImage& image) {
  ByteBuffer block(kTitleImageBytes);
  const uint8_t* src = image.pixels.data();
  for (std::size_t i = 0; i < kTitleImageBytes; i += 2, src += 3) {
    PutU16LE(block.data() + i, PackRgb565(src[0], src[1], src[2]));
  }
  return block;
}

bool Rgb565ToJpeg(ByteView block, ByteBuffer& jpeg, std::string& message) {
  RgbImage image;
  if (!Rgb565BlockToImage(block, image)) {
    message = "Title image block is not a valid 144x208 RGB565 bitmap.";
    return false;
  }
  return EncodeBaselineJpeg(image, kTitleJpegQuality, jpeg, message);
}

bool Rgb565ToJpegFile(ByteView block, const std::filesystem::path& path, std::string& message) {
  ByteBuffer jpeg;
  return Rgb565ToJpeg(block, jpeg, message) && WriteFileAtomic(path, jpeg, message);
}

bool JpegFileToRgb565(const std::filesystem::path& path, ByteBuffer& out, std::string& message) {
  // Full-size decode: each title pixel is one source pixel, never a blend.
  JpegDecodeOptions options;
  options.dctScaling = false;
  RgbImage image;
  if (!DecodeJpegFileToSize(path, kTitleImageWidth, kTitleImageHeight, options, image, message)) return false;
  out = ImageToRgb565Block(image);
  return true;
}

}  // namespace kvl
