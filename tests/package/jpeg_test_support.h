#pragma once
// Fixtures for the JPEG tests: pictures and JPEG files made at test time with
// libjpeg-turbo, and a temporary folder.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "common/bytes.h"
#include "support/temp_dir.h"
#include "package/jpeg_codec.h"

namespace kvl::jpegtest {

using kvl::test::TempDir;

// Smooth gradients plus deterministic noise: compresses like a photograph.
RgbImage PhotoLike(int32_t width, int32_t height, uint32_t seed = 1, int noise = 24);
// One colour everywhere.
RgbImage Solid(int32_t width, int32_t height, uint8_t r, uint8_t g, uint8_t b);

enum class Kind { Baseline, Progressive, Arithmetic, Greyscale, Cmyk };

struct JpegSpec {
  int32_t width = 64;
  int32_t height = 48;
  Kind kind = Kind::Baseline;
  int quality = 85;
  bool fullChroma = false;  // 4:4:4 instead of libjpeg's 4:2:0
  // Pixel (x, y) -> RGB; for Cmyk the four stored (Adobe, inverted) bytes.
  std::function<void(int32_t x, int32_t y, uint8_t* px)> pixel;
  // Bytes of APP1 segments between the JFIF header and the frame header.
  std::size_t appPaddingBytes = 0;
  // When set, COM segments make the file exactly this long.
  std::size_t exactFileSize = 0;
};

ByteBuffer MakeJpeg(const JpegSpec& spec);
// A picture encoded as JPEG (baseline 4:2:0 by default).
ByteBuffer MakeJpegOf(const RgbImage& image, Kind kind = Kind::Baseline, int quality = 85);

void WriteBytes(const std::filesystem::path& path, ByteView bytes);
ByteBuffer ReadBytes(const std::filesystem::path& path);

// Runs a program from libjpeg-turbo-progs; true when it exits with 0.
bool RunTool(const std::string& commandLine);

}  // namespace kvl::jpegtest
