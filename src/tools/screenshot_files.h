#pragma once
// Screenshot files: the Spectrum picture as a 512x384 paletted PNG whose
// index 0 is transparent, and any 32-bit picture (the 1024x600 console screen)
// as a baseline JPEG. Both write through a temporary file and rename, so a
// failed save never leaves a half-written image.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/bytes.h"

namespace kvl {

inline constexpr int kScreenshotPngWidth = 512;
inline constexpr int kScreenshotPngHeight = 384;

// Encodes a 512x384 image of palette indices (row-major, top row first) with a
// 256-entry 0x00RRGGBB palette as an 8-bit palette PNG: all 256 entries in
// PLTE, index 0 fully transparent, no colour-type reduction. False (and png
// empty) when an input is missing or the encoder fails.
bool EncodePalettedPng(const uint8_t* indices, const uint32_t* palette, ByteBuffer& png);

// "Screenshot saved: <path>" on success; "Nothing to save.",
// "PNG encoding failed." or "Could not write <path>: <reason>" otherwise.
bool SaveScreenshotPng(const std::filesystem::path& path, const uint8_t* indices,
                       const uint32_t* palette, std::string& message);

// Encodes width x height 0x00RRGGBB pixels (top row first; the top byte is
// ignored) as a baseline colour JPEG of the given quality (0..100).
bool EncodeJpeg(const uint32_t* pixels, int32_t width, int32_t height, uint8_t quality,
                ByteBuffer& jpeg, std::string& error);

// Messages as for the PNG; "Nothing to save." also for a width or height
// not above 0.
bool SaveScreenshotJpeg(const std::filesystem::path& path, const uint32_t* pixels, int32_t width,
                        int32_t height, uint8_t quality, std::string& message);

// The display simulator's two captures. The Spectrum picture (256 x 192
// colour indices, as the simulator hands it out) with each pixel doubled as
// the PNG above; the whole 1024 x 600 console screen as a JPEG of quality 90,
// "Nothing on screen to capture yet." while the screen holds no frame.
bool SaveForegroundPng(const std::filesystem::path& path, const std::vector<uint8_t>& picture,
                       const uint32_t* palette, std::string& message);
bool SaveWholeScreenJpeg(const std::filesystem::path& path, const std::vector<uint32_t>& screen,
                         std::string& message);

}  // namespace kvl
