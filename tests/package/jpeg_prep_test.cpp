/*
 * Checks how a JPEG is made fit for the console: baseline coding, a set size and a byte budget.
 * The first tests pin the plain calculations, namely target size, budget in bytes and decode
 * scale. The rest follow the data through checking a file, decoding it scaled, encoding it and
 * searching for the best quality within the budget, up to the calls that do it all for one file.
 * Those calls hand back a conforming file byte for byte and convert others, so results are
 * compared with the source bytes or decoded again and sampled.
 */
#include "package/jpeg_prep.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <map>
#include <vector>

#include "common/game_file_type.h"
#include "jpeg_test_support.h"
#include "package/jpeg_header.h"

using namespace kvl;
using namespace kvl::jpegtest;

namespace {

// The header of prepared bytes: what the console will see.
void ExpectConsoleJpeg(const ByteBuffer& bytes, int32_t width, int32_t height) {
  int32_t w = 0;
  int32_t h = 0;
  bool baseline = false;
  std::string message;
  ASSERT_TRUE(ParseJpegHeader(bytes, w, h, baseline, message)) << message;
  EXPECT_EQ(w, width);
  EXPECT_EQ(h, height);
  EXPECT_TRUE(baseline);
  RgbImage decoded;
  // The header walk stops at the frame header, so the picture data is checked by decoding it.
  ASSERT_TRUE(DecodeJpegBytes(bytes, decoded, message)) << message;
  EXPECT_EQ(decoded.width, width);
  EXPECT_EQ(decoded.height, height);
}

// Compares one pixel of three bytes. x and y must lie inside the image, as nothing is checked
// here. The tolerance of 40 per channel leaves room for JPEG loss and scaling.
void ExpectColourNear(const RgbImage& image, int32_t x, int32_t y, int r, int g, int b,
                      int tolerance = 40) {
  const uint8_t* p = image.Row(y) + static_cast<std::size_t>(x) * 3;
  EXPECT_NEAR(p[0], r, tolerance) << "at " << x << "," << y;
  EXPECT_NEAR(p[1], g, tolerance) << "at " << x << "," << y;
  EXPECT_NEAR(p[2], b, tolerance) << "at " << x << "," << y;
}

// Left half red, right half blue (CMYK: the same colours in Adobe's inverted form).
JpegSpec TwoColours(int32_t width, int32_t height, Kind kind) {
  JpegSpec spec;
  spec.width = width;
  spec.height = height;
  spec.kind = kind;
  spec.pixel = [width, kind](int32_t x, int32_t, uint8_t* px) {
    const bool left = x < width / 2;
    if (kind == Kind::Cmyk) {
      // Inverted means 255 is no ink: 255, 0, 0, 255 is full magenta and yellow, which is red, and
      // 0, 0, 255, 255 is full cyan and magenta, which is blue.
      px[0] = left ? 255 : 0;
      px[1] = 0;
      px[2] = left ? 0 : 255;
      px[3] = 255;
    } else if (kind == Kind::Greyscale) {
      px[0] = left ? 40 : 220;
    } else {
      px[0] = left ? 255 : 0;
      px[1] = 0;
      px[2] = left ? 0 : 255;
    }
  };
  return spec;
}

// Sets the frame size of a JPEG in place.
void PatchFrameSize(ByteBuffer& jpeg, int32_t width, int32_t height) {
  // Looks for the first FF C0 or FF C2 pair, so it serves baseline and progressive files. The
  // bound keeps the last byte written, i + 8, inside the buffer.
  for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
      // After the marker, two length bytes and the precision come height, then width, high byte
      // first: 60000 is written as EA 60.
      jpeg[i + 5] = static_cast<uint8_t>(height >> 8);
      jpeg[i + 6] = static_cast<uint8_t>(height);
      jpeg[i + 7] = static_cast<uint8_t>(width >> 8);
      jpeg[i + 8] = static_cast<uint8_t>(width);
      return;
    }
  }
  FAIL() << "no frame header";
}

}  // namespace

// The rows pin the steps: exactly 256x192 stays, one side reaching 768 or 576 is enough for
// 768x576, and the other rows, down to 0x0, become 512x384. So 768x10 goes up while 767x575 does
// not.
TEST(BackgroundTargetSize, Table) {
  struct Case {
    int32_t w, h, tw, th;
  };
  const Case cases[] = {{256, 192, 256, 192}, {255, 192, 512, 384}, {256, 193, 512, 384},
                        {767, 575, 512, 384}, {768, 10, 768, 576},  {10, 576, 768, 576},
                        {100, 50, 512, 384},  {512, 384, 512, 384}, {4000, 3000, 768, 576},
                        {0, 0, 512, 384}};
  for (const auto& c : cases) {
    int32_t tw = 0;
    int32_t th = 0;
    BackgroundTargetSize(c.w, c.h, tw, th);
    EXPECT_EQ(tw, c.tw) << c.w << "x" << c.h;
    EXPECT_EQ(th, c.th) << c.w << "x" << c.h;
  }
}

// A budget of zero or less takes the default, 120 KB being 122880 bytes. The cap has to be applied
// before multiplying by 1024, or INT64_MAX would overflow 64 bits as well.
TEST(ImageBudgetBytes, DefaultsCapAndSixtyFourBits) {
  struct Case {
    int64_t kb, defaultKb, bytes;
  };
  const Case cases[] = {
      {120, 120, 122880},
      {0, 120, 122880},
      {-5, 200, 204800},
      {1, 120, 1024},
      {2097152, 120, kMaxImageBudgetKb * 1024},  // 2^31 bytes would overflow 32 bits
      {INT64_MAX, 120, kMaxImageBudgetKb * 1024},
      {INT32_MIN, 120, 122880},
  };
  for (const auto& c : cases) EXPECT_EQ(ImageBudgetBytes(c.kb, c.defaultKb), c.bytes) << c.kb;
}

// A scale of n stands for decoding at 1/n. 6368x4800 divided by 8 is exactly 796x600, so 8 is
// allowed; one column or row less and it drops to 4. Both sides must cover the target: 100000x10
// stays at 1. An empty source or target also gives 1.
TEST(ChooseDecodeScale, LargestScaleThatCoversTheTarget) {
  struct Case {
    int32_t w, h, tw, th;
    int scale;
  };
  const Case cases[] = {
      {6368, 4800, 796, 600, 8}, {6367, 4800, 796, 600, 4}, {6368, 4799, 796, 600, 4},
      {3184, 2400, 796, 600, 4}, {3183, 2400, 796, 600, 2}, {1592, 1200, 796, 600, 2},
      {1591, 1200, 796, 600, 1}, {700, 500, 796, 600, 1},   {4000, 3000, 768, 576, 4},
      {100000, 10, 144, 208, 1}, {0, 0, 796, 600, 1},       {800, 600, 0, 0, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ChooseDecodeScale(c.w, c.h, c.tw, c.th), c.scale) << c.w << "x" << c.h;
  }
}

class JpegFiles : public ::testing::Test {
 protected:
  TempDir dir;

  std::filesystem::path Write(const std::string& name, const ByteBuffer& bytes) {
    const auto path = dir / name;
    WriteBytes(path, bytes);
    return path;
  }
  std::filesystem::path WriteSpec(const std::string& name, JpegSpec spec) {
    return Write(name, MakeJpeg(spec));
  }
  static JpegSpec Photo(int32_t width, int32_t height, Kind kind = Kind::Baseline, int quality = 75) {
    JpegSpec spec;
    spec.width = width;
    spec.height = height;
    spec.kind = kind;
    spec.quality = quality;
    // The function below holds the picture through a shared pointer, so copies of the spec share
    // one image and it lives as long as the last of them.
    auto image = std::make_shared<RgbImage>(PhotoLike(width, height, 7, 12));
    spec.pixel = [image](int32_t x, int32_t y, uint8_t* px) {
      const uint8_t* s = image->Row(y) + static_cast<std::size_t>(x) * 3;
      px[0] = s[0];
      px[1] = s[1];
      px[2] = s[2];
    };
    return spec;
  }
};

TEST_F(JpegFiles, CheckForConsoleTable) {
  JpegSpec exact = Photo(796, 600);
  exact.exactFileSize = 204800;
  // Copies the same picture, so the two files differ in length by one byte and stand either side
  // of the 200 KB line (200 * 1024 = 204800).
  JpegSpec over = exact;
  over.exactFileSize = 204801;
  const auto exactPath = WriteSpec("exact.jpg", exact);
  const auto overPath = WriteSpec("over.jpg", over);
  const auto prog796 = WriteSpec("prog796.jpg", Photo(796, 600, Kind::Progressive));
  const auto prog800 = WriteSpec("prog800.jpg", Photo(800, 600, Kind::Progressive));
  JpegSpec bigWrong = Photo(800, 600, Kind::Baseline, 100);
  // With a budget of 1024 bytes this file breaks both rules, yet the expected reason gives the
  // size alone: a wrong size leaves the budget unmentioned.
  bigWrong.appPaddingBytes = 500000;
  const auto wrongAndHuge = WriteSpec("wrong.jpg", bigWrong);
  const auto arith = WriteSpec("arith.jpg", Photo(796, 600, Kind::Arithmetic));
  const auto text = Write("text.jpg", ByteBuffer{'n', 'o', 't', ' ', 'j', 'p', 'g'});

  // The file size is rounded up and the budget down, so the text cannot contradict itself: 204801
  // bytes against 204800 reads 201 KB over 200 KB, and 204800 against 204799 reads 200 KB over 199
  // KB.
  struct Case {
    const char* name;
    std::filesystem::path path;
    int64_t budget;
    bool convert;
    std::string reason;
    // A header that cannot be read gives false with an error text, so false alone does not mean
    // the file is fine.
    std::string headerError;
  };
  const Case cases[] = {
      {"exactly the budget", exactPath, 204800, false, "", ""},
      {"one byte over", overPath, 204800, true, "it is 201 KB, over the 200 KB budget", ""},
      {"budget rounded down", exactPath, 204799, true, "it is 200 KB, over the 199 KB budget", ""},
      {"no budget", overPath, 0, false, "", ""},
      {"negative budget", overPath, -1, false, "", ""},
      {"progressive", prog796, 204800, true,
       "it is a progressive JPEG, which the console cannot read", ""},
      {"arithmetic counts as not baseline", arith, 0, true,
       "it is a progressive JPEG, which the console cannot read", ""},
      {"progressive of the wrong size", prog800, 204800, true,
       "the image is 800x600 and the console expects 796x600, and it is a progressive JPEG, "
       "which the console cannot read",
       ""},
      {"wrong size and far over budget", wrongAndHuge, 1024, true,
       "the image is 800x600 and the console expects 796x600", ""},
      {"not a JPEG", text, 204800, false, "", "Not a valid JPEG file."},
      {"missing", dir / "none.jpg", 204800, false, "", "No such file or directory"},  // the caller names the file
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Neither string may keep its old text, whatever the outcome; an unused one comes back empty.
    std::string reason = "stale";
    std::string headerError = "stale";
    EXPECT_EQ(CheckJpegForConsole(c.path, 796, 600, c.budget, reason, headerError), c.convert);
    EXPECT_EQ(reason, c.reason);
    EXPECT_EQ(headerError, c.headerError);
  }
}

TEST_F(JpegFiles, ConformingFileComesBackByteIdentical) {
  JpegSpec spec = Photo(796, 600);
  spec.exactFileSize = 204800;
  const ByteBuffer original = MakeJpeg(spec);
  const auto path = Write("info.jpg", original);
  ByteBuffer out{1, 2, 3};
  std::string error;
  ASSERT_TRUE(PrepareJpegForConsole(path, 796, 600, 204800, out, error)) << error;
  EXPECT_EQ(out, original);

  // One byte more and it is converted to fit.
  spec.exactFileSize = 204801;
  const auto overPath = Write("over.jpg", MakeJpeg(spec));
  ASSERT_TRUE(PrepareJpegForConsole(overPath, 796, 600, 204800, out, error)) << error;
  EXPECT_LE(out.size(), 204800u);
  ExpectConsoleJpeg(out, 796, 600);
}

TEST_F(JpegFiles, EveryKindOfSourceBecomesBaselineOfTheRightSize) {
  struct Case {
    const char* name;
    JpegSpec spec;
    bool greyscale;
  };
  JpegSpec padded = TwoColours(640, 480, Kind::Baseline);
  padded.appPaddingBytes = 300 * 1024;
  const Case cases[] = {
      {"baseline, smaller", TwoColours(300, 200, Kind::Baseline), false},
      {"progressive", TwoColours(796, 600, Kind::Progressive), false},
      {"arithmetic", TwoColours(1600, 1200, Kind::Arithmetic), false},
      {"greyscale", TwoColours(900, 700, Kind::Greyscale), true},
      {"cmyk", TwoColours(796, 600, Kind::Cmyk), false},
      {"large APP segments", padded, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = WriteSpec("src.jpg", c.spec);
    ByteBuffer out;
    std::string error;
    ASSERT_TRUE(PrepareJpegForConsole(path, 796, 600, 204800, out, error)) << error;
    EXPECT_LE(out.size(), 204800u);
    ExpectConsoleJpeg(out, 796, 600);
    RgbImage decoded;
    ASSERT_TRUE(DecodeJpegBytes(out, decoded, error));
    if (c.greyscale) {
      // Each source changes colour at half its width, which is column 398 of 796 after scaling.
      // Columns 100 and 700 are far from that edge, so blending there does not matter.
      ExpectColourNear(decoded, 100, 300, 40, 40, 40);
      ExpectColourNear(decoded, 700, 300, 220, 220, 220);
    } else {
      ExpectColourNear(decoded, 100, 300, 255, 0, 0);
      ExpectColourNear(decoded, 700, 300, 0, 0, 255);
    }
  }
}

TEST_F(JpegFiles, PrepareFailures) {
  JpegSpec spec = Photo(320, 240);
  ByteBuffer whole = MakeJpeg(spec);
  // Half the file keeps the header intact, so the failure comes later, from the decoder. libjpeg
  // by itself merely warns about an early end and fills in the rest; here that must count as an
  // error.
  const auto truncated = Write("cut.jpg", ByteBuffer(whole.begin(), whole.begin() + whole.size() / 2));
  const auto text = Write("text.jpg", ByteBuffer{'h', 'i'});
  ByteBuffer noScan(whole.begin(), whole.end());
  const auto pipe = dir / "pipe.jpg";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);  // opening it for reading would wait for a writer
  struct Case {
    const char* name;
    std::filesystem::path path;
    std::string error;
  };
  // The reason alone: the caller names the file with its part in the project.
  const Case cases[] = {
      {"empty path", {}, "No such file or directory"},
      {"missing file", dir / "none.jpg", "No such file or directory"},
      {"a folder", dir.path(), "Is a directory"},
      {"a named pipe", pipe, "Not a regular file"},
      {"not a JPEG", text, "Not a valid JPEG file."},
      {"truncated in the scan", truncated, "Premature end of JPEG file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ByteBuffer out{9};
    std::string error;
    EXPECT_FALSE(PrepareJpegForConsole(c.path, 796, 600, 204800, out, error));
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(out.empty());
  }
}

// A file the console takes as it is goes into a package whole, so it is read
// only up to the largest package; one byte more is refused before reading.
// The files are sparse: the picture, then zeros after its end.
TEST_F(JpegFiles, AConformingFileIsReadOnlyUpToThePackageLimit) {
  const ByteBuffer picture = MakeJpeg(Photo(256, 192));
  const auto atLimit = Write("at.jpg", picture);
  // The added zeros follow the end of the picture, so the header still reads as 256x192 baseline
  // and the file conforms.
  std::filesystem::resize_file(atLimit, kPackageFileLimit);
  const auto over = Write("over.jpg", picture);
  std::filesystem::resize_file(over, kPackageFileLimit + 1);
  ByteBuffer out{9};
  std::string error;
  // Budget 0 sets no limit, which leaves the package limit as the one thing that can refuse this
  // file.
  EXPECT_FALSE(PrepareJpegForConsole(over, 256, 192, 0, out, error));
  EXPECT_EQ(error, "File is too large");
  EXPECT_TRUE(out.empty());
  ASSERT_TRUE(PrepareJpegForConsole(atLimit, 256, 192, 0, out, error)) << error;
  EXPECT_EQ(out.size(), kPackageFileLimit);
  EXPECT_TRUE(std::equal(picture.begin(), picture.end(), out.begin()));
}

TEST(EncodeJpegAtQuality, EveryQualityReadsBackAsBaselineOfTheRightSize) {
  const RgbImage picture = PhotoLike(256, 192);
  int64_t previous = 1 << 30;
  for (int quality = 100; quality >= 25; --quality) {
    SCOPED_TRACE(quality);
    ByteBuffer bytes;
    int64_t size = 0;
    std::string error;
    ASSERT_TRUE(EncodeJpegAtQuality(picture, quality, &bytes, size, error)) << error;
    EXPECT_EQ(size, static_cast<int64_t>(bytes.size()));
    ExpectConsoleJpeg(bytes, 256, 192);
    // Never a progressive or arithmetic-coded frame anywhere in the stream.
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
      if (bytes[i] != 0xFF) continue;
      const uint8_t code = bytes[i + 1];
      // C4, C8 and CC lie in the range but are no frames, and C0 is the baseline frame. In scan
      // data a JPEG puts 00 after an FF byte, so coded pixels do not trip this.
      EXPECT_FALSE(code >= 0xC1 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC)
          << "frame code " << int(code);
    }
    EXPECT_LE(size, previous + 64);  // sizes fall as the quality falls
    previous = size;
  }
  // The size alone may be asked for.
  int64_t size = 0;
  std::string error;
  EXPECT_TRUE(EncodeJpegAtQuality(picture, 80, nullptr, size, error));
  EXPECT_GT(size, 0);
  EXPECT_FALSE(EncodeJpegAtQuality(RgbImage{}, 80, nullptr, size, error));
  EXPECT_EQ(error.rfind("Cannot encode image: ", 0), 0u) << error;
}

TEST(EncodeJpegToBudget, HighestQualityThatFitsByBruteForce) {
  const RgbImage picture = PhotoLike(512, 384, 3, 20);
  std::map<int, int64_t> sizes;
  for (int q = 25; q <= 100; ++q) {
    std::string error;
    ASSERT_TRUE(EncodeJpegAtQuality(picture, q, nullptr, sizes[q], error));
  }
  std::vector<int64_t> budgets;
  for (const auto& [q, size] : sizes) {
    // The answer can change just where a budget reaches some size, so each size and one byte below
    // it cover the edges of the search.
    budgets.push_back(size);
    budgets.push_back(size - 1);
  }
  for (int64_t budget : budgets) {
    SCOPED_TRACE(budget);
    int expected = 0;
    // The map runs upwards by quality, so the last fit to overwrite expected is the highest one,
    // even if two sizes are equal or out of order.
    for (const auto& [q, size] : sizes) {
      if (size <= budget) expected = q;
    }
    if (expected == 0) expected = 25;  // nothing fits: the lowest quality, over budget
    ByteBuffer out;
    int quality = -1;
    std::string error;
    ASSERT_TRUE(EncodeJpegToBudget(picture, budget, out, quality, error)) << error;
    EXPECT_EQ(quality, expected);
    EXPECT_EQ(static_cast<int64_t>(out.size()), sizes[expected]);
  }
}

// A zero budget here is one that nothing meets, unlike in CheckJpegForConsole, where zero means no
// limit.
TEST(EncodeJpegToBudget, EndsOfTheSearch) {
  const RgbImage picture = PhotoLike(256, 192);
  struct Case {
    const char* name;
    int64_t budget;
    int quality;
    bool fits;
  };
  const Case cases[] = {
      {"quality 100 fits", 10 << 20, 100, true},
      {"nothing fits", 100, 25, false},
      {"zero budget", 0, 25, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ByteBuffer out;
    int quality = 0;
    std::string error;
    // True even when nothing fits: the result is then quality 25 and over budget, so a caller who
    // needs the limit has to compare out.size() itself.
    ASSERT_TRUE(EncodeJpegToBudget(picture, c.budget, out, quality, error));
    EXPECT_EQ(quality, c.quality);
    EXPECT_EQ(static_cast<int64_t>(out.size()) <= c.budget, c.fits);
    ExpectConsoleJpeg(out, 256, 192);
  }
  ByteBuffer out{1};
  int quality = 7;
  std::string error;
  // Without an image both outputs are reset: quality 7 becomes 0 and the old byte is gone.
  EXPECT_FALSE(EncodeJpegToBudget(RgbImage{}, 1000, out, quality, error));
  EXPECT_EQ(error, "No image to encode.");
  EXPECT_EQ(quality, 0);
  EXPECT_TRUE(out.empty());
}

TEST_F(JpegFiles, LoadJpegScaledTargetsAndScales) {
  const auto small = WriteSpec("small.jpg", TwoColours(700, 500, Kind::Baseline));
  for (auto [w, h] : {std::pair{0, 600}, {796, 0}, {-1, 600}, {796, 16385}}) {
    RgbImage bitmap;
    std::string error;
    EXPECT_FALSE(LoadJpegScaled(small, w, h, bitmap, error));
    EXPECT_EQ(error, "Invalid target size.");
  }
  RgbImage bitmap;
  std::string error;
  int scale = 0;
  ASSERT_TRUE(LoadJpegScaled(small, 796, 600, bitmap, error, &scale)) << error;
  EXPECT_EQ(scale, 1);  // stretched up
  ASSERT_EQ(bitmap.width, 796);
  ASSERT_EQ(bitmap.height, 600);
  ExpectColourNear(bitmap, 380, 10, 255, 0, 0);
  ExpectColourNear(bitmap, 420, 590, 0, 0, 255);
}

// A photograph of 6368x4800 is decoded at one eighth, never at full size.
TEST_F(JpegFiles, VeryLargeSourceDecodesScaled) {
  JpegSpec spec = TwoColours(6368, 4800, Kind::Baseline);
  spec.quality = 50;
  const auto path = WriteSpec("huge.jpg", spec);
  RgbImage bitmap;
  std::string error;
  int scale = 0;
  ASSERT_TRUE(LoadJpegScaled(path, 796, 600, bitmap, error, &scale)) << error;
  EXPECT_EQ(scale, 8);
  // 6368x4800 at one eighth is 796x600, and the source edge at column 3184 becomes 398. No further
  // scaling is needed to blur it, so columns 390 and 410 can be this close.
  ExpectColourNear(bitmap, 390, 300, 255, 0, 0);
  ExpectColourNear(bitmap, 410, 300, 0, 0, 255);
  ByteBuffer out;
  // This budget is in KB, whereas PrepareJpegForConsole takes bytes. The source is over both 768
  // and 576, hence the larger background size.
  ASSERT_TRUE(PrepareBackgroundJpeg(path, 120, out, error)) << error;
  ExpectConsoleJpeg(out, 768, 576);
}

// Frame headers that claim sizes no picture buffer could hold.
TEST_F(JpegFiles, ClaimedGiantSizesAreRefusedCleanly) {
  ByteBuffer baseline = MakeJpeg(Photo(64, 48));
  // The coded data still covers 64x48; just the claim changes, to 3.6 billion pixels, or 10.8 GB
  // at three bytes each.
  PatchFrameSize(baseline, 60000, 60000);
  ByteBuffer progressive = MakeJpeg(Photo(64, 48, Kind::Progressive));
  PatchFrameSize(progressive, 60000, 60000);
  const auto basePath = Write("base.jpg", baseline);
  const auto progPath = Write("prog.jpg", progressive);

  ByteBuffer out;
  std::string error;
  EXPECT_FALSE(PrepareBackgroundJpeg(basePath, 120, out, error));
  // One eighth of the claim, 7500x7500, still covers the target, so a baseline file gets past the
  // size check and fails when its data runs out.
  EXPECT_EQ(error, "Corrupt JPEG data: premature end of data segment");
  EXPECT_FALSE(PrepareBackgroundJpeg(progPath, 120, out, error));
  // A progressive picture needs the coefficients of the full size held in memory whatever the
  // output scale, so here the claim itself is refused.
  EXPECT_EQ(error, "the image is 60000x60000 pixels, too large to decode");
  RgbImage full;
  EXPECT_FALSE(DecodeJpegBytes(baseline, full, error));
  EXPECT_EQ(error, "the image is 60000x60000 pixels, too large to decode");
}

TEST_F(JpegFiles, PrepareBackgroundPicksTheSizeAndBudget) {
  const ByteBuffer exact = MakeJpegOf(PhotoLike(256, 192), Kind::Baseline, 90);
  // Must be over 1024 bytes, or the 1 KB budget further down would not force a conversion.
  ASSERT_GT(exact.size(), 1024u);
  const auto exactPath = Write("exact.jpg", exact);
  struct Case {
    const char* name;
    int32_t w, h;
    int32_t tw, th;
  };
  const Case cases[] = {{"smaller", 100, 50, 512, 384},
                        {"almost console", 255, 192, 512, 384},
                        {"wide", 800, 100, 768, 576},
                        {"tall", 100, 600, 768, 576},
                        {"middle", 700, 500, 512, 384}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = Write("bg.jpg", MakeJpegOf(PhotoLike(c.w, c.h)));
    ByteBuffer out;
    std::string error;
    ASSERT_TRUE(PrepareBackgroundJpeg(path, 0, out, error)) << error;
    EXPECT_LE(out.size(), 122880u);
    ExpectConsoleJpeg(out, c.tw, c.th);
  }
  ByteBuffer out;
  std::string error;
  // A console-sized file within the default budget passes unchanged ...
  ASSERT_TRUE(PrepareBackgroundJpeg(exactPath, 0, out, error)) << error;
  EXPECT_EQ(out, exact);
  ASSERT_TRUE(PrepareBackgroundJpeg(exactPath, -3, out, error)) << error;
  EXPECT_EQ(out, exact);
  // ... and a budget of 1 KB makes it converted.
  ASSERT_TRUE(PrepareBackgroundJpeg(exactPath, 1, out, error)) << error;
  // The size is not compared with the budget, as the result may exceed it when even the lowest
  // quality is too big.
  EXPECT_NE(out, exact);
  ExpectConsoleJpeg(out, 256, 192);

  // Every console size passes unchanged when it is baseline and within budget.
  for (auto [w, h] : {std::pair{256, 192}, {512, 384}, {768, 576}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    const ByteBuffer console = MakeJpegOf(PhotoLike(w, h), Kind::Baseline, 60);
    // Checked first, because a file over budget would be converted and the byte comparison below
    // would then fail for the wrong reason.
    ASSERT_LE(console.size(), 122880u);
    const auto path = Write("console.jpg", console);
    ASSERT_TRUE(PrepareBackgroundJpeg(path, 120, out, error)) << error;
    EXPECT_EQ(out, console);
    // The same size as progressive is converted to baseline.
    const auto prog = Write("prog.jpg", MakeJpegOf(PhotoLike(w, h), Kind::Progressive, 60));
    ASSERT_TRUE(PrepareBackgroundJpeg(prog, 120, out, error)) << error;
    ExpectConsoleJpeg(out, w, h);
  }

  const auto text = Write("text.jpg", ByteBuffer{'x', 'y', 'z', 'w', 'v'});
  EXPECT_FALSE(PrepareBackgroundJpeg(text, 120, out, error));
  EXPECT_EQ(error, "Not a valid JPEG file.");
}
