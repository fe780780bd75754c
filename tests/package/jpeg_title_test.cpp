/*
 * Checks the conversion between raw 144x208 RGB565 title bitmaps and JPEG files in both
 * directions. The first test pins down the pixel arithmetic and block layout; the later ones write
 * a JPEG from a block, read a block from a JPEG, and chain the two. Since JPEG is lossy, decoded
 * colours are mostly compared within a tolerance, and exact values are expected only for saturated
 * colours. The failure tests fill the target file or buffer beforehand to show that a refused call
 * leaves it as it was.
 */
#include "package/jpeg_title.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "jpeg_test_support.h"
#include "package/jpeg_header.h"

using namespace kvl;
using namespace kvl::jpegtest;

namespace {

ByteBuffer BlockOf(uint16_t pixel) {
  ByteBuffer block(kTitleImageBytes);
  for (std::size_t i = 0; i < block.size(); i += 2) PutU16LE(block.data() + i, pixel);
  return block;
}

// A gtest ASSERT needs a function returning void, so a decoding error is recorded with EXPECT and
// the image is returned regardless.
RgbImage DecodeFile(const std::filesystem::path& path) {
  RgbImage image;
  std::string error;
  EXPECT_TRUE(DecodeJpegBytes(ReadBytes(path), image, error)) << error;
  return image;
}

}  // namespace

TEST(Rgb565, FieldValuesRoundDown) {
  // The expected value is in * 255 / 31 with the fraction dropped: 4 gives 32.9, hence 32.
  // Repeating the high bits in the low ones would give 33, so the table tells the two methods
  // apart.
  const std::pair<unsigned, int> five[] = {{0, 0},     {1, 8},     {4, 32},   {8, 65},
                                           {16, 131}, {30, 246}, {31, 255}};
  for (auto [in, out] : five) EXPECT_EQ(Expand5To8(in), out) << in;
  // Six-bit fields scale by 255 / 63 in the same way: 32 gives 129.5, hence 129, where bit
  // repetition would give 130.
  const std::pair<unsigned, int> six[] = {{0, 0}, {1, 4}, {8, 32}, {32, 129}, {62, 250}, {63, 255}};
  for (auto [in, out] : six) EXPECT_EQ(Expand6To8(in), out) << in;

  struct Pack {
    uint8_t r, g, b;
    uint16_t v;
  };
  // Packing drops the low 3, 2 and 3 bits. So 7, 3, 7 vanishes entirely, while 8, 4, 8 sets the
  // lowest bit of each field: 0x0800 + 0x0020 + 0x0001 = 0x0821.
  const Pack packs[] = {{255, 255, 255, 0xFFFF}, {0, 0, 0, 0x0000},   {255, 0, 0, 0xF800},
                        {0, 255, 0, 0x07E0},     {0, 0, 255, 0x001F}, {7, 3, 7, 0x0000},
                        {32, 32, 32, 0x2104},    {8, 4, 8, 0x0821}};
  for (const auto& p : packs) EXPECT_EQ(PackRgb565(p.r, p.g, p.b), p.v);

  // Block layout: low byte first, rows from the top, 288 bytes a row.
  ByteBuffer block(kTitleImageBytes, 0);
  PutU16LE(block.data() + 288 * 2 + 2 * 5, 0x2104);  // row 2, column 5: 4, 8, 4
  RgbImage image;
  ASSERT_TRUE(Rgb565BlockToImage(block, image));
  const uint8_t* px = image.Row(2) + 5 * 3;
  EXPECT_EQ(px[0], 32);
  EXPECT_EQ(px[1], 32);
  EXPECT_EQ(px[2], 32);
  // Rounding down on expansion must not lose a step on the way back: 4 expands to 32, and 32 >> 3
  // is 4 again.
  EXPECT_EQ(ImageToRgb565Block(image), block);
}

TEST(Rgb565ToJpegFile, WritesBaselineTitleJpeg) {
  TempDir dir;
  struct Case {
    const char* name;
    uint16_t pixel;
    int r, g, b;
  };
  const Case cases[] = {{"every bit set is white", 0xFFFF, 255, 255, 255},
                        {"4, 8, 4 is 32 grey", 0x2104, 32, 32, 32},
                        {"pure red", 0xF800, 255, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one path, so from the second case on the call has to replace an existing
    // file.
    const auto path = dir / "title.jpg";
    std::string message;
    ASSERT_TRUE(Rgb565ToJpegFile(BlockOf(c.pixel), path, message)) << message;
    int32_t width = 0;
    int32_t height = 0;
    bool baseline = false;
    ASSERT_TRUE(ReadJpegHeader(path, width, height, baseline, message));
    EXPECT_EQ(width, 144);
    EXPECT_EQ(height, 208);
    EXPECT_TRUE(baseline);
    const RgbImage image = DecodeFile(path);
    const uint8_t* px = image.Row(100) + 70 * 3;
    EXPECT_NEAR(px[0], c.r, 2);
    EXPECT_NEAR(px[1], c.g, 2);
    EXPECT_NEAR(px[2], c.b, 2);
  }
}

TEST(Rgb565ToJpegFile, RefusesWrongBlocksAndReportsWriteFailures) {
  TempDir dir;
  const auto path = dir / "keep.jpg";
  WriteBytes(path, ByteBuffer{'o', 'l', 'd'});
  // An empty block, one byte short and one byte over: the size must match exactly, and it has to
  // be checked before the target file is opened for writing.
  for (std::size_t size : {std::size_t{0}, kTitleImageBytes - 1, kTitleImageBytes + 1}) {
    std::string message;
    EXPECT_FALSE(Rgb565ToJpegFile(ByteBuffer(size, 0xFF), path, message)) << size;
    EXPECT_EQ(message, "Title image block is not a valid 144x208 RGB565 bitmap.");
    EXPECT_EQ(ReadBytes(path), (ByteBuffer{'o', 'l', 'd'}));
  }
  std::string message;
  // The parent folders do not exist, so a block of the right size still fails at the write; only
  // the presence of a message is required.
  EXPECT_FALSE(Rgb565ToJpegFile(BlockOf(0), dir / "no" / "such" / "t.jpg", message));
  EXPECT_FALSE(message.empty());
}

TEST(JpegFileToRgb565, NearestPixelStretch) {
  TempDir dir;
  // Checkerboard of single pixels: a blend would give grey, a nearest pixel
  // gives black or white, the same one everywhere since the ratio is exactly 2.
  JpegSpec checker;
  // The source is exactly twice 144x208, so a step of 2 keeps landing on the same parity of column
  // and row. White needs both coordinates odd, one pixel in four, so averaging would give a grey
  // near 63.
  checker.width = 288;
  checker.height = 416;
  checker.kind = Kind::Greyscale;
  checker.quality = 100;
  checker.pixel = [](int32_t x, int32_t y, uint8_t* px) { px[0] = (x % 2 && y % 2) ? 255 : 0; };
  WriteBytes(dir / "checker.jpg", MakeJpeg(checker));
  ByteBuffer block;
  std::string message;
  ASSERT_TRUE(JpegFileToRgb565(dir / "checker.jpg", block, message)) << message;
  ASSERT_EQ(block.size(), kTitleImageBytes);
  const uint16_t first = GetU16LE(block.data());
  // Either colour passes because the test does not prescribe which of the four source pixels is
  // picked.
  EXPECT_TRUE(first == 0xFFFF || first == 0x0000) << first;
  for (std::size_t i = 0; i < block.size(); i += 2) {
    ASSERT_EQ(GetU16LE(block.data() + i), first) << "pixel " << i / 2;
  }

  // 100x100 quadrants stretched to 144x208 without keeping the aspect ratio.
  JpegSpec quads;
  quads.width = 100;
  quads.height = 100;
  quads.quality = 100;
  // Full chroma resolution and quality 100 keep the colours inside the quadrants close enough to
  // compare whole RGB565 values.
  quads.fullChroma = true;
  quads.pixel = [](int32_t x, int32_t y, uint8_t* px) {
    px[0] = x < 50 ? 255 : 0;
    px[1] = y < 50 ? 255 : 0;
    px[2] = 0;
  };
  WriteBytes(dir / "quads.jpg", MakeJpeg(quads));
  ASSERT_TRUE(JpegFileToRgb565(dir / "quads.jpg", block, message)) << message;
  // Reads from block by reference, at 288 bytes a row and 2 bytes a pixel.
  auto at = [&](int x, int y) { return GetU16LE(block.data() + y * 288 + x * 2); };
  // The probes lie 10 pixels in from the corners (143 - 10 = 133, 207 - 10 = 197), far from the
  // quadrant borders, which the stretch moves to about x = 72 and y = 104.
  EXPECT_EQ(at(10, 10), 0xFFE0);    // red + green
  EXPECT_EQ(at(133, 10), 0x07E0);   // green
  EXPECT_EQ(at(10, 197), 0xF800);   // red
  EXPECT_EQ(at(133, 197), 0x0000);  // black

  // A source smaller than the title has to be enlarged, and block still holds the quadrants, so
  // this also shows that a successful call replaces old contents.
  WriteBytes(dir / "white.jpg", MakeJpegOf(Solid(33, 17, 255, 255, 255)));
  ASSERT_TRUE(JpegFileToRgb565(dir / "white.jpg", block, message)) << message;
  EXPECT_EQ(block, ByteBuffer(kTitleImageBytes, 0xFF));
}

TEST(JpegFileToRgb565, RoundTripThroughTheJpegFile) {
  TempDir dir;
  // Noise is switched off because fine detail would raise the JPEG error above the tolerances
  // below.
  RgbImage smooth = PhotoLike(144, 208, 5, 0);
  const ByteBuffer block = ImageToRgb565Block(smooth);
  std::string message;
  ASSERT_TRUE(Rgb565ToJpegFile(block, dir / "t.jpg", message)) << message;
  ByteBuffer back;
  ASSERT_TRUE(JpegFileToRgb565(dir / "t.jpg", back, message)) << message;
  ASSERT_EQ(back.size(), block.size());
  for (std::size_t i = 0; i < block.size(); i += 2) {
    const unsigned a = GetU16LE(block.data() + i);
    const unsigned b = GetU16LE(back.data() + i);
    // The fields are compared one by one, since a single step in red changes the packed number by
    // 2048. Two steps of 31 are about 16 levels in 8 bits, and three steps of 63 about 12.
    ASSERT_NEAR(int(a >> 11), int(b >> 11), 2) << i;
    ASSERT_NEAR(int((a >> 5) & 63), int((b >> 5) & 63), 3) << i;
    ASSERT_NEAR(int(a & 31), int(b & 31), 2) << i;
  }
}

TEST(JpegFileToRgb565, FailuresLeaveTheBufferAlone) {
  TempDir dir;
  // These are the eight signature bytes of a PNG under a .jpg name, so the refusal has to come
  // from the content.
  WriteBytes(dir / "png.jpg", ByteBuffer{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});
  // If the reader opened the pipe in blocking mode, the test would hang here instead of failing.
  ASSERT_EQ(::mkfifo((dir / "pipe.jpg").c_str(), 0600), 0);  // opening would wait for a writer
  struct Case {
    const char* name;
    std::filesystem::path path;
    std::string message;
  };
  const Case cases[] = {
      {"missing", dir / "none.jpg", "No such file or directory"},
      {"png", dir / "png.jpg", "Not a JPEG file: starts with 0x89 0x50"},
      {"folder", dir.path(), "Is a directory"},
      {"pipe", dir / "pipe.jpg", "Invalid argument"},
  };  // the reason alone: the caller names the file
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The three bytes serve as a sentinel: a failing call may neither clear nor partly fill the
    // buffer.
    ByteBuffer out{1, 2, 3};
    std::string message;
    EXPECT_FALSE(JpegFileToRgb565(c.path, out, message));
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(out, (ByteBuffer{1, 2, 3}));
  }
}
