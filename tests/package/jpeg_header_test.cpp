/*
 * Checks two ways of finding a JPEG's size and coding: ParseJpegHeader walks the markers in a byte
 * buffer, ReadJpegHeader does so for a file. Both answer through the same out-parameters, which
 * the tests preset to telling values so that one left alone, or wrongly written, shows. Small
 * helpers build segments byte by byte for the in-memory cases and for the long run of tiny
 * segments. Many of the file cases instead write an encoded picture to a temporary folder and read
 * it back.
 */
#include "package/jpeg_header.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <initializer_list>
#include <vector>

#include "jpeg_test_support.h"

using namespace kvl;
using namespace kvl::jpegtest;

namespace {

// Also expected for FF D8 FF: three bytes are too few, while the four bytes FF D8 FF D9 pass this
// check and end in kNoFrame.
const char kNotJpeg[] = "Not a valid JPEG file.";
const char kBadStructure[] = "Unrecognised JPEG structure.";
// Shared by several endings of the walk: a scan before a frame, data that runs out, and a length
// field below 2.
const char kNoFrame[] = "Could not find a JPEG image header (SOF marker).";

ByteBuffer Bytes(std::initializer_list<int> values) {
  ByteBuffer b;
  for (int v : values) b.push_back(static_cast<uint8_t>(v));
  return b;
}

ByteBuffer Cat(std::initializer_list<ByteBuffer> parts) {
  ByteBuffer b;
  for (const auto& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}

// A segment: FF code, length (counting itself), then payload bytes of value 0x11.
ByteBuffer Segment(int code, int length, std::size_t payload = SIZE_MAX) {
  // The length is big-endian and leaves out the FF and the code: Segment(0xDB, 67) writes 00 43
  // and 65 payload bytes, 69 bytes in all.
  ByteBuffer b = Bytes({0xFF, code, (length >> 8) & 0xFF, length & 0xFF});
  // An explicit payload lets the length field disagree with the bytes present: Segment(0xE1, 100,
  // 10) declares 98 payload bytes and carries 10. Lengths below 2 need it, since length - 2 would
  // turn into a huge unsigned count.
  const std::size_t n = payload == SIZE_MAX ? static_cast<std::size_t>(length - 2) : payload;
  b.insert(b.end(), n, 0x11);
  return b;
}

// A frame header segment of the given code with height and width.
ByteBuffer Frame(int code, int width, int height) {
  // Height comes before width in the bytes, the reverse of the parameters. The length 0x11 is 17:
  // two for itself, one for precision, four for the size, one for the component count and three
  // for each of three components.
  return Bytes({0xFF, code, 0x00, 0x11, 0x08, (height >> 8) & 0xFF, height & 0xFF,
                (width >> 8) & 0xFF, width & 0xFF, 0x03, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1});
}

const ByteBuffer kSoi = Bytes({0xFF, 0xD8});

struct HeaderCase {
  const char* name;
  ByteBuffer bytes;
  // True means a frame marker was found, not that the size was read: a frame segment too short for
  // its size still gives true and leaves width and height at -1.
  bool ok;
  int32_t width;  // -1: left as the caller set it
  int32_t height;
  // Expected true in the failing rows too, though the loop starts it at false, so the parser has
  // to write it before it gives up.
  bool baseline;
  const char* message;
};

}  // namespace

// Two rows traced: Segment(0xE0, 4, 10) sends the walk 4 bytes past the code, onto the third
// payload byte, where 0x11 is no marker. With a fill byte, FF FF C0 00 reads as code FF with
// length 0xC000, or 49152, far beyond the data, hence kNoFrame although a frame follows.
TEST(ParseJpegHeader, MarkerWalkTable) {
  const std::vector<HeaderCase> cases = {
      {"empty", {}, false, -1, -1, true, kNotJpeg},
      {"three bytes", Bytes({0xFF, 0xD8, 0xFF}), false, -1, -1, true, kNotJpeg},
      {"png", Bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}), false, -1, -1, true, kNotJpeg},
      {"baseline after APP0 and DQT",
       Cat({kSoi, Segment(0xE0, 16), Segment(0xDB, 67), Frame(0xC0, 796, 600)}), true, 796, 600,
       true, ""},
      {"progressive", Cat({kSoi, Segment(0xE0, 16), Frame(0xC2, 800, 600)}), true, 800, 600, false,
       ""},
      {"arithmetic", Cat({kSoi, Frame(0xC9, 320, 200)}), true, 320, 200, false, ""},
      {"big sizes are unsigned", Cat({kSoi, Frame(0xC0, 65535, 40000)}), true, 65535, 40000, true,
       ""},
      {"DHT, JPG and DAC are no frames",
       Cat({kSoi, Segment(0xC4, 20), Segment(0xC8, 4), Segment(0xCC, 6), Frame(0xC0, 10, 20)}), true,
       10, 20, true, ""},
      {"stand-alone markers carry no length",
       Cat({kSoi, Bytes({0xFF, 0xD0, 0xFF, 0xD7, 0xFF, 0x01, 0xFF, 0xD8, 0xFF, 0xD9}),
            Frame(0xC0, 7, 9)}),
       true, 7, 9, true, ""},
      {"start of scan before any frame",
       Cat({kSoi, Segment(0xDA, 12), Frame(0xC0, 10, 10)}), false, -1, -1, true, kNoFrame},
      {"no frame at all", Cat({kSoi, Segment(0xE0, 16), Bytes({0xFF, 0xD9})}), false, -1, -1, true,
       kNoFrame},
      {"only start and end", Bytes({0xFF, 0xD8, 0xFF, 0xD9}), false, -1, -1, true, kNoFrame},
      {"segment cut off by the end", Cat({kSoi, Segment(0xE1, 100, 10)}), false, -1, -1, true,
       kNoFrame},
      {"length below 2", Cat({kSoi, Segment(0xE0, 1, 0), Frame(0xC0, 10, 10)}), false, -1, -1, true,
       kNoFrame},
      // A length field too small lands the walk inside the segment.
      {"walk lands inside a segment",
       Cat({kSoi, Segment(0xE0, 4, 10), Frame(0xC0, 10, 10)}), false, -1, -1, true, kBadStructure},
      {"garbage where a marker is due", Cat({kSoi, Bytes({0x00, 0xC0, 0x00, 0x11})}), false, -1, -1,
       true, kBadStructure},
      // Fill bytes are not skipped: FF FF is a marker code FF with a length.
      {"fill byte read as marker", Cat({kSoi, Bytes({0xFF}), Frame(0xC0, 10, 10)}), false, -1, -1,
       true, kNoFrame},
      {"frame header too short for the size",
       Cat({kSoi, Bytes({0xFF, 0xC0, 0x00, 0x06, 0x08, 0x00, 0x10, 0x00}), Bytes({0xFF, 0xD9})}),
       true, -1, -1, true, ""},
      {"short non-baseline frame header",
       Cat({kSoi, Bytes({0xFF, 0xC2, 0x00, 0x04, 0x08, 0x00}), Bytes({0xFF, 0xD9})}), true, -1, -1,
       false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t width = -1;
    int32_t height = -1;
    bool baseline = false;
    std::string message;
    EXPECT_EQ(ParseJpegHeader(c.bytes, width, height, baseline, message), c.ok);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    EXPECT_EQ(baseline, c.baseline);
    EXPECT_EQ(message, c.message);
  }
}

// The two sizes tell which frame was used. Codes C4, C8 and CC are stepped over by their length,
// so the walk reaches the second frame, 30x20; any other code from C0 to CF stops it at 100x50.
TEST(ParseJpegHeader, EveryFrameCode) {
  for (int code = 0xC0; code <= 0xCF; ++code) {
    SCOPED_TRACE(code);
    // A frame of this code, then a baseline frame of another size.
    const ByteBuffer bytes = Cat({kSoi, Frame(code, 100, 50), Frame(0xC0, 30, 20)});
    int32_t width = 0;
    int32_t height = 0;
    bool baseline = false;
    std::string message;
    ASSERT_TRUE(ParseJpegHeader(bytes, width, height, baseline, message));
    const bool notFrame = code == 0xC4 || code == 0xC8 || code == 0xCC;
    EXPECT_EQ(width, notFrame ? 30 : 100);
    EXPECT_EQ(height, notFrame ? 20 : 50);
    EXPECT_EQ(baseline, notFrame || code == 0xC0);
  }
}

TEST(ReadJpegHeader, FilesOfEveryKind) {
  TempDir dir;
  struct FileCase {
    const char* name;
    Kind kind;
    std::size_t appPadding;
    bool baseline;
  };
  const FileCase cases[] = {
      {"baseline", Kind::Baseline, 0, true},
      {"progressive", Kind::Progressive, 0, false},
      {"arithmetic", Kind::Arithmetic, 0, false},
      {"greyscale", Kind::Greyscale, 0, true},
      {"cmyk", Kind::Cmyk, 0, true},
      // Frame headers beyond the first 256 KiB, and one across its end.
      {"frame after 300 KiB of APP segments", Kind::Baseline, 300 * 1024, true},
      {"segment across the 256 KiB mark", Kind::Baseline, 262144 - 100, true},
      {"progressive after 1 MiB of APP segments", Kind::Progressive, 1 << 20, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    JpegSpec spec;
    spec.width = 321;
    spec.height = 123;
    spec.kind = c.kind;
    spec.appPaddingBytes = c.appPadding;
    const auto path = dir / "f.jpg";
    WriteBytes(path, MakeJpeg(spec));
    int32_t width = 0;
    int32_t height = 0;
    // Starts as the opposite of the expected value, so a reader that forgets to write it fails the
    // row.
    bool baseline = !c.baseline;
    std::string message;
    ASSERT_TRUE(ReadJpegHeader(path, width, height, baseline, message)) << message;
    EXPECT_EQ(width, 321);
    EXPECT_EQ(height, 123);
    EXPECT_EQ(baseline, c.baseline);
    // The in-memory walk agrees.
    int32_t w2 = 0, h2 = 0;
    bool b2 = !c.baseline;
    ASSERT_TRUE(ParseJpegHeader(ReadBytes(path), w2, h2, b2, message));
    EXPECT_EQ(std::make_tuple(w2, h2, b2), std::make_tuple(width, height, baseline));
  }
}

TEST(ReadJpegHeader, FailuresOfFiles) {
  TempDir dir;
  WriteBytes(dir / "empty.jpg", {});
  WriteBytes(dir / "text.jpg", Bytes({'h', 'e', 'l', 'l', 'o', '\n'}));
  // Metadata that runs past the first pass and is then cut off by the end of the file.
  JpegSpec spec;
  spec.appPaddingBytes = 400 * 1024;
  const ByteBuffer late = MakeJpeg(spec);
  // Keeps 307200 bytes: past the 262144 of the first pass, yet short of the 409600 bytes of
  // padding, so the frame header is never reached.
  const ByteBuffer noFrame(late.begin(), late.begin() + 300 * 1024);
  WriteBytes(dir / "cut.jpg", noFrame);
  // Opening a pipe for reading waits for a writer: it must be refused, not waited on.
  ASSERT_EQ(::mkfifo((dir / "pipe.jpg").c_str(), 0600), 0);

  struct FailCase {
    const char* name;
    std::filesystem::path path;
    std::string message;
  };
  const FailCase cases[] = {
      // The system's reason alone: the caller names the file with its part.
      {"missing", dir / "none.jpg", "No such file or directory"},
      {"folder", dir.path(), "Is a directory"},
      {"pipe", dir / "pipe.jpg", "Invalid argument"},
      {"empty", dir / "empty.jpg", kNotJpeg},
      {"text", dir / "text.jpg", kNotJpeg},
      {"cut inside the metadata", dir / "cut.jpg", kNoFrame},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A failed read must leave the size as the caller set it. The baseline flag is not compared,
    // since the parser may write it even when it fails.
    int32_t width = 7;
    int32_t height = 8;
    bool baseline = false;
    std::string message;
    EXPECT_FALSE(ReadJpegHeader(c.path, width, height, baseline, message));
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(width, 7);
    EXPECT_EQ(height, 8);
  }
}

// Files from an independent encoder: libjpeg-turbo's own command-line tools.
TEST(ReadJpegHeader, AgreesWithJpegtranOutput) {
  TempDir dir;
  WriteBytes(dir / "base.jpg", MakeJpegOf(PhotoLike(200, 150)));
  const std::string base = (dir / "base.jpg").string();
  ASSERT_TRUE(RunTool("/usr/bin/jpegtran -progressive -outfile '" + (dir / "prog.jpg").string() +
                      "' '" + base + "'"));
  ASSERT_TRUE(RunTool("/usr/bin/jpegtran -arithmetic -outfile '" + (dir / "arith.jpg").string() +
                      "' '" + base + "'"));
  ASSERT_TRUE(RunTool("/usr/bin/jpegtran -grayscale -outfile '" + (dir / "grey.jpg").string() +
                      "' '" + base + "'"));
  const std::pair<const char*, bool> cases[] = {
      {"base.jpg", true}, {"prog.jpg", false}, {"arith.jpg", false}, {"grey.jpg", true}};
  for (const auto& [name, isBaseline] : cases) {
    SCOPED_TRACE(name);
    int32_t width = 0;
    int32_t height = 0;
    bool baseline = !isBaseline;
    std::string message;
    ASSERT_TRUE(ReadJpegHeader(dir / name, width, height, baseline, message)) << message;
    EXPECT_EQ(width, 200);
    EXPECT_EQ(height, 150);
    EXPECT_EQ(baseline, isBaseline);
  }
}

// Tens of thousands of tiny segments before the frame header, walked in the
// second pass through the file rather than in memory.
TEST(ReadJpegHeader, ManySmallSegmentsPastTheFirstPass) {
  TempDir dir;
  // These give segments of 4, 5 and 7 bytes. Counted from offset 2, after the start marker, the
  // 256 KiB mark falls 2, 2 and 6 bytes into one, so it splits a segment each time: between code
  // and length, or in the payload.
  for (int comLength : {2, 3, 5}) {
    SCOPED_TRACE(comLength);
    ByteBuffer bytes = kSoi;
    while (bytes.size() < 300 * 1024) {
      const ByteBuffer seg = Segment(0xFE, comLength);
      bytes.insert(bytes.end(), seg.begin(), seg.end());
    }
    const ByteBuffer frame = Frame(0xC2, 4000, 3000);
    bytes.insert(bytes.end(), frame.begin(), frame.end());
    WriteBytes(dir / "many.jpg", bytes);
    int32_t width = 0;
    int32_t height = 0;
    bool baseline = true;
    std::string message;
    ASSERT_TRUE(ReadJpegHeader(dir / "many.jpg", width, height, baseline, message)) << message;
    EXPECT_EQ(width, 4000);
    EXPECT_EQ(height, 3000);
    EXPECT_FALSE(baseline);

    // The same file cut inside the frame header has none.
    bytes.resize(bytes.size() - 3);
    WriteBytes(dir / "many.jpg", bytes);
    EXPECT_FALSE(ReadJpegHeader(dir / "many.jpg", width, height, baseline, message));
    EXPECT_EQ(message, kNoFrame);
  }
}
