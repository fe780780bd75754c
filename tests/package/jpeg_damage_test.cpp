// Damaged and truncated JPEGs through every entry point: each call either
// succeeds with console-ready output or fails with its own message, and never
// crashes or reads out of bounds (run under the sanitizers).
#include <gtest/gtest.h>

#include "jpeg_test_support.h"
#include "package/jpeg_header.h"
#include "package/jpeg_prep.h"
#include "package/jpeg_title.h"

using namespace kvl;
using namespace kvl::jpegtest;

namespace {

// A reason of the file's own, which the caller puts after the file's path.
bool IsReason(const std::string& m, const std::filesystem::path& path) {
  return !m.empty() && m.find(path.string()) == std::string::npos;
}

bool IsHeaderError(const std::string& m) {
  return m == "Not a valid JPEG file." || m == "Unrecognised JPEG structure." ||
         m == "Could not find a JPEG image header (SOF marker).";
}

void Exercise(const std::filesystem::path& path) {
  int32_t width = 0;
  int32_t height = 0;
  bool baseline = false;
  std::string message;
  if (!ReadJpegHeader(path, width, height, baseline, message)) {
    EXPECT_TRUE(IsHeaderError(message)) << message;
  }

  ByteBuffer out;
  std::string error;
  // 100x80 is never the fixture's size, so every readable file is converted.
  if (PrepareJpegForConsole(path, 100, 80, 8000, out, error)) {
    ASSERT_TRUE(ParseJpegHeader(out, width, height, baseline, message)) << message;
    EXPECT_EQ(width, 100);
    EXPECT_EQ(height, 80);
    EXPECT_TRUE(baseline);
  } else {
    EXPECT_TRUE(IsReason(error, path)) << error;
  }

  if (JpegFileToRgb565(path, out, message)) {
    EXPECT_EQ(out.size(), kTitleImageBytes);
  } else {
    EXPECT_TRUE(IsReason(message, path)) << message;
  }
}

}  // namespace

TEST(DamagedJpeg, TruncatedAndCorruptedFilesGiveMessages) {
  TempDir dir;
  const auto path = dir / "damaged.jpg";
  for (Kind kind : {Kind::Baseline, Kind::Progressive, Kind::Arithmetic, Kind::Cmyk}) {
    SCOPED_TRACE(static_cast<int>(kind));
    JpegSpec spec;
    spec.width = 120;
    spec.height = 90;
    spec.kind = kind;
    const RgbImage picture = PhotoLike(120, 90);
    spec.pixel = [&picture](int32_t x, int32_t y, uint8_t* px) {
      const uint8_t* s = picture.Row(y) + x * 3;
      px[0] = s[0];
      px[1] = s[1];
      px[2] = s[2];
      px[3] = 200;
    };
    const ByteBuffer whole = MakeJpeg(spec);

    for (std::size_t cut = 0; cut < whole.size(); cut += whole.size() / 30 + 1) {
      SCOPED_TRACE("cut at " + std::to_string(cut));
      WriteBytes(path, ByteView(whole.data(), cut));
      Exercise(path);
    }
    // Damage in the headers (the first 640 bytes) and spread over the scans.
    for (std::size_t at = 2; at < whole.size(); at += at < 640 ? 3 : 97) {
      SCOPED_TRACE("byte " + std::to_string(at));
      ByteBuffer bad = whole;
      bad[at] ^= (at % 3 == 0) ? 0xFF : 0x5A;
      WriteBytes(path, bad);
      Exercise(path);
    }
  }
}

TEST(DamagedJpeg, TruncatedScanIsRefusedNotGreyFilled) {
  TempDir dir;
  const ByteBuffer whole = MakeJpegOf(PhotoLike(640, 480), Kind::Baseline, 90);
  struct Case {
    const char* name;
    ByteBuffer bytes;
    std::string error;
  };
  ByteBuffer withEnd(whole.begin(), whole.begin() + whole.size() / 2);
  withEnd.push_back(0xFF);
  withEnd.push_back(0xD9);
  const Case cases[] = {
      {"cut", ByteBuffer(whole.begin(), whole.begin() + whole.size() / 2), "Premature end of JPEG file"},
      {"cut with an end marker", withEnd, "Corrupt JPEG data: premature end of data segment"},
  };  // the reason alone: the caller names the file
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(dir / "c.jpg", c.bytes);
    ByteBuffer out;
    std::string error;
    EXPECT_FALSE(PrepareBackgroundJpeg(dir / "c.jpg", 120, out, error));
    EXPECT_EQ(error, c.error);
    std::string message;
    EXPECT_FALSE(JpegFileToRgb565(dir / "c.jpg", out, message));
    EXPECT_EQ(message, c.error);
  }
  // The whole file without its end marker still converts: every row is there.
  WriteBytes(dir / "noend.jpg", ByteView(whole.data(), whole.size() - 2));
  ByteBuffer out;
  std::string error;
  EXPECT_TRUE(PrepareBackgroundJpeg(dir / "noend.jpg", 120, out, error)) << error;
}
