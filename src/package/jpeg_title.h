#pragma once
// The console's title image: 144x208 pixels of little-endian RGB565, rows from
// the top (the payload of package block 1), and its conversions to and from
// JPEG files.
#include <cstdint>
#include <filesystem>
#include <string>

#include "common/bytes.h"
#include "package/jpeg_codec.h"

namespace kvl {

constexpr int32_t kTitleImageWidth = 144;
constexpr int32_t kTitleImageHeight = 208;
constexpr std::size_t kTitleImageBytes = 59904;  // 144 * 208 * 2
constexpr int kTitleJpegQuality = 92;

// Field expansion that rounds down (a 5-bit 4 is 32, not the 33 of bit replication).
constexpr uint8_t Expand5To8(unsigned v) { return static_cast<uint8_t>((v & 31u) * 255u / 31u); }
constexpr uint8_t Expand6To8(unsigned v) { return static_cast<uint8_t>((v & 63u) * 255u / 63u); }

// Packs by dropping the low bits of each channel.
constexpr uint16_t PackRgb565(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

// The block as a 144x208 picture; false when the block is not exactly 59904 bytes.
bool Rgb565BlockToImage(ByteView block, RgbImage& image);
// A 144x208 picture packed into a title image block.
ByteBuffer ImageToRgb565Block(const RgbImage& image);

// The block as a baseline JPEG at quality 92. Messages: "Title image block
// is not a valid 144x208 RGB565 bitmap.", else the encoder's own text.
bool Rgb565ToJpeg(ByteView block, ByteBuffer& jpeg, std::string& message);
// The same JPEG written to path, replacing the file; nothing is touched when
// the block is refused.
bool Rgb565ToJpegFile(ByteView block, const std::filesystem::path& path, std::string& message);

// Any JPEG stretched (nearest pixel, aspect ratio not kept) to 144x208 and
// packed. out is replaced only on success. Message: why the file cannot be
// read or decoded, without the path (the caller names it, RoleFileErrorText).
bool JpegFileToRgb565(const std::filesystem::path& path, ByteBuffer& out, std::string& message);

}  // namespace kvl
