/*
 * Saves pictures as PNG and JPEG into a temporary folder and reads them back with lodepng and
 * libjpeg, so the checks rest on independent decoders. The PNG tests compare palette and indices
 * exactly, while the JPEG test allows for lossy colours. The remaining tests cover the messages
 * for missing input and for a folder that does not exist, and the replacement of an old file.
 * Refused input must leave no file behind.
 */
#include "tools/screenshot_files.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include <jpeglib.h>
#include <lodepng.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <vector>

#include "common/file_io.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;

using kvl::test::TempDir;

// Gives each index its own colour with red and green always different, so swapped or shifted
// channels show up. Index 1 has red 1, green 254 and blue 0x5B. The top byte is FF throughout,
// also for index 0.
std::vector<uint32_t> TestPalette() {
  std::vector<uint32_t> pal(256);
  for (int i = 0; i < 256; ++i) pal[i] = 0xFF000000u | (uint32_t(i) << 16) | (uint32_t(255 - i) << 8) | uint32_t(i ^ 0x5A);
  return pal;
}

ByteBuffer ReadFile(const fs::path& p) {
  ByteBuffer b;
  std::string err;
  // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that returns
  // a value. After a failure the caller gets whatever is in the buffer.
  EXPECT_EQ(ReadWholeFile(p, 64u << 20, b, err), ReadStatus::Ok) << err;
  return b;
}

struct DecodedPng {
  unsigned width = 0, height = 0;
  LodePNGColorType colortype{};
  unsigned bitdepth = 0;
  std::vector<uint8_t> rgba;      // palette entries as RGBA
  std::vector<uint8_t> indices;   // raw palette indices
};

// Decodes without any colour conversion, so that the stored colour type, palette and indices can
// be examined as they are in the file.
DecodedPng DecodePaletted(const ByteBuffer& file) {
  DecodedPng d;
  LodePNGState st;
  lodepng_state_init(&st);
  st.info_raw.colortype = LCT_PALETTE;
  st.info_raw.bitdepth = 8;
  st.decoder.color_convert = 0;  // keep the indices as stored
  unsigned char* out = nullptr;
  unsigned err = lodepng_decode(&out, &d.width, &d.height, &st, file.data(), file.size());
  EXPECT_EQ(err, 0u) << lodepng_error_text(err);
  d.colortype = st.info_png.color.colortype;
  d.bitdepth = st.info_png.color.bitdepth;
  // The palette holds four bytes per entry. It belongs to the decoder state and has to be copied
  // before the cleanup below.
  d.rgba.assign(st.info_png.color.palette, st.info_png.color.palette + 4 * st.info_png.color.palettesize);
  // At 8 bits per pixel the raw output is one index per byte, without row padding. On a decoding
  // error out may be null and indices stays empty.
  if (out) d.indices.assign(out, out + size_t(d.width) * d.height);
  // lodepng allocates the output with malloc by default and leaves freeing it to the caller.
  std::free(out);
  lodepng_state_cleanup(&st);
  return d;
}

TEST(ScreenshotPng, WritesFullPaletteWithTransparentIndexZeroAndKeepsIndices) {
  TempDir dir;
  std::vector<uint8_t> img(512 * 384);
  // Only two colours used: the file must still carry all 256 entries.
  for (size_t i = 0; i < img.size(); ++i) img[i] = (i / 7) % 3 == 0 ? 0 : 0x12;
  auto pal = TestPalette();
  std::string msg;
  const fs::path out = dir.path() / "shot.png";
  ASSERT_TRUE(SaveScreenshotPng(out, img.data(), pal.data(), msg));
  EXPECT_EQ(msg, "Screenshot saved: " + out.string());

  DecodedPng d = DecodePaletted(ReadFile(out));
  EXPECT_EQ(d.width, 512u);
  EXPECT_EQ(d.height, 384u);
  EXPECT_EQ(d.colortype, LCT_PALETTE);
  EXPECT_EQ(d.bitdepth, 8u);
  // Stops the test here if the palette is short, since the loop below reads all 1024 bytes.
  ASSERT_EQ(d.rgba.size(), 256u * 4);
  for (int i = 0; i < 256; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(d.rgba[4 * i + 0], uint8_t(pal[i] >> 16));
    EXPECT_EQ(d.rgba[4 * i + 1], uint8_t(pal[i] >> 8));
    EXPECT_EQ(d.rgba[4 * i + 2], uint8_t(pal[i]));
    // Index 0 is written transparent although its palette entry has FF in the top byte; the other
    // entries are opaque.
    EXPECT_EQ(d.rgba[4 * i + 3], i == 0 ? 0 : 255);
  }
  EXPECT_EQ(d.indices, img);
}

TEST(ScreenshotPng, EncoderNeverReducesColourTypeEvenForOneColour) {
  std::vector<uint8_t> img(512 * 384, 0);  // fully transparent
  std::vector<uint32_t> pal(256, 0);       // all black: an auto-converting encoder would pick grey
  ByteBuffer png;
  ASSERT_TRUE(EncodePalettedPng(img.data(), pal.data(), png));
  DecodedPng d = DecodePaletted(png);
  EXPECT_EQ(d.colortype, LCT_PALETTE);
  EXPECT_EQ(d.bitdepth, 8u);
  EXPECT_EQ(d.rgba.size(), 256u * 4);
  // The fourth byte is the alpha of index 0, which stays transparent even when all colours are the
  // same.
  EXPECT_EQ(d.rgba[3], 0);
}

// nullData matters only for the JPEG rows; a PNG row always passes null indices.
struct MissingCase {
  const char* name;
  bool png;
  bool nullData;
  int32_t width, height;
};

TEST(ScreenshotFiles, MissingInputSaysNothingToSaveAndWritesNoFile) {
  const MissingCase cases[] = {
      {"png no indices", true, true, 0, 0},
      {"jpeg no pixels", false, true, 4, 4},
      {"jpeg width 0", false, false, 0, 4},
      {"jpeg height 0", false, false, 4, 0},
      {"jpeg negative", false, false, -3, 4},
  };
  TempDir dir;
  // Sixteen pixels are enough for the largest size in the table, 4 by 4, so only the null pointer
  // or the bad size can be the reason for a refusal.
  std::vector<uint32_t> pix(16, 0x123456);
  auto pal = TestPalette();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path out = dir.path() / "x.img";
    std::string msg;
    bool ok = c.png ? SaveScreenshotPng(out, nullptr, pal.data(), msg)
                    : SaveScreenshotJpeg(out, c.nullData ? nullptr : pix.data(), c.width, c.height, 90, msg);
    EXPECT_FALSE(ok);
    EXPECT_EQ(msg, "Nothing to save.");
    // The cases share one file name, so a file left by any of them would also show in the next.
    EXPECT_FALSE(fs::exists(out));
  }
}

TEST(ScreenshotFiles, DisplayCapturesWithoutAFrameWriteNoFile) {
  struct Case {
    const char* name;
    // Number of elements in the captured buffer. The wrong sizes are one row short: 256 * 191
    // indices for a picture, 1024 * 599 pixels for the screen.
    size_t size;
    bool png;
    const char* message;
  } cases[] = {
      {"no picture", 0, true, "Nothing to save."},
      {"picture of the wrong size", 256 * 191, true, "Nothing to save."},
      {"no screen", 0, false, "Nothing on screen to capture yet."},
      {"screen of the wrong size", 1024 * 599, false, "Nothing on screen to capture yet."},
  };
  TempDir dir;
  auto pal = TestPalette();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path out = dir.path() / "x.img";
    std::string msg;
    const bool ok = c.png ? SaveForegroundPng(out, std::vector<uint8_t>(c.size, 1), pal.data(), msg)
                          : SaveWholeScreenJpeg(out, std::vector<uint32_t>(c.size, 0x808080), msg);
    EXPECT_FALSE(ok);
    EXPECT_EQ(msg, c.message);
    EXPECT_FALSE(fs::exists(out));
  }
}

TEST(ScreenshotFiles, FolderThatDoesNotExistGivesCouldNotWrite) {
  TempDir dir;
  std::vector<uint8_t> img(512 * 384, 1);
  auto pal = TestPalette();
  std::vector<uint32_t> pix(1024 * 600, 0x808080);
  for (bool png : {true, false}) {
    // The folder "missing" is never created, so valid picture data gets as far as the write and
    // fails there.
    const fs::path out = dir.path() / "missing" / (png ? "a.png" : "a.jpg");
    std::string msg;
    bool ok = png ? SaveScreenshotPng(out, img.data(), pal.data(), msg)
                  : SaveScreenshotJpeg(out, pix.data(), 1024, 600, 90, msg);
    EXPECT_FALSE(ok);
    const std::string prefix = "Could not write " + out.string() + ": ";
    // rfind with position 0 matches only at the start, so this is a test for the prefix.
    EXPECT_EQ(msg.rfind(prefix, 0), 0u) << msg;
    // Some reason must follow the prefix; its wording depends on the system and is not compared.
    EXPECT_GT(msg.size(), prefix.size());
  }
}

TEST(ScreenshotJpeg, WholeScreenReadsBackAsBaselineColourPicture) {
  TempDir dir;
  const int w = 1024, h = 600;
  std::vector<uint32_t> pix(size_t(w) * h);
  // Four flat quadrants, the top byte set to show it is ignored.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      pix[size_t(y) * w + x] = 0xAB000000u | (x < w / 2 ? (y < h / 2 ? 0xFF0000u : 0x00FF00u)
                                                          : (y < h / 2 ? 0x0000FFu : 0xFFFFFFu));
  const fs::path out = dir.path() / "screen.jpg";
  std::string msg;
  ASSERT_TRUE(SaveScreenshotJpeg(out, pix.data(), w, h, 90, msg));
  EXPECT_EQ(msg, "Screenshot saved: " + out.string());

  ByteBuffer file = ReadFile(out);
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr jerr{};
  // The standard error handler ends the process on a fatal error, so an unreadable JPEG stops the
  // whole test program instead of failing one check.
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_decompress(&cinfo);
  // The decoder reads straight from file, which must stay alive and unchanged until decoding is
  // finished.
  jpeg_mem_src(&cinfo, file.data(), file.size());
  ASSERT_EQ(jpeg_read_header(&cinfo, TRUE), JPEG_HEADER_OK);
  EXPECT_FALSE(cinfo.progressive_mode);
  EXPECT_EQ(cinfo.num_components, 3);
  // The output colour space has to be set after the header is read, which fills in a default, and
  // before decompression starts.
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  ASSERT_EQ(cinfo.output_width, unsigned(w));
  ASSERT_EQ(cinfo.output_height, unsigned(h));
  std::vector<uint8_t> rgb(size_t(w) * h * 3);
  // Reads one row per call. The library advances output_scanline itself, so the row pointer is
  // worked out again each time.
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = rgb.data() + size_t(cinfo.output_scanline) * w * 3;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  auto at = [&](int x, int y, int c) { return int(rgb[(size_t(y) * w + x) * 3 + c]); };
  // One point well inside each quadrant, away from the edges where compression blurs the colours.
  // (900, 100) is top right and must be blue.
  struct Probe { int x, y, r, g, b; } probes[] = {
      {100, 100, 255, 0, 0}, {100, 500, 0, 255, 0}, {900, 100, 0, 0, 255}, {900, 500, 255, 255, 255}};
  for (const auto& p : probes) {
    SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
    // JPEG is lossy, so each channel may be off by up to 6.
    EXPECT_NEAR(at(p.x, p.y, 0), p.r, 6);
    EXPECT_NEAR(at(p.x, p.y, 1), p.g, 6);
    EXPECT_NEAR(at(p.x, p.y, 2), p.b, 6);
  }
}

TEST(ScreenshotFiles, SaveReplacesAnExistingFile) {
  TempDir dir;
  const fs::path out = dir.path() / "old.png";
  std::string err;
  ByteBuffer junk(10, 0xEE);
  // Ten bytes of 0xEE stand in for the old file; none of them matches a PNG signature.
  ASSERT_TRUE(WriteFileAtomic(out, junk, err));
  std::vector<uint8_t> img(512 * 384, 3);
  auto pal = TestPalette();
  std::string msg;
  ASSERT_TRUE(SaveScreenshotPng(out, img.data(), pal.data(), msg));
  ByteBuffer b = ReadFile(out);
  // Guards the two reads below.
  ASSERT_GT(b.size(), 8u);
  // Bytes 1 to 3 of the PNG signature spell "PNG", so finding P and N shows that the old content
  // is gone.
  EXPECT_EQ(b[1], 'P');
  EXPECT_EQ(b[2], 'N');
}

}  // namespace
}  // namespace kvl
