// Names, numbering and type choice of the snapshot and screenshot command.
#include "tools/capture_names.h"

#include <gtest/gtest.h>

#include <string>

#include "common/text_codec.h"
#include "support/temp_dir.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Checks the naming of captures in four steps that the tests take one at a time: cleaning a base
// name, numbering it against a folder, settling type and extension, and picking base name and
// folder from what is loaded. Each test is a table of inputs and expected results, and nothing is
// shared between tests. Names come back as UTF-16, so U8 turns them into UTF-8 to compare with
// plain literals and to print in a failure.
std::string U8(const std::u16string& s) { return Utf16ToUtf8(s); }

// Forbidden characters become one underscore each, control characters vanish, and spaces and dots
// go from the end. A leading dot stays, but leading spaces go. A name with nothing left, such as
// ". . .", becomes "Korvel".
TEST(CaptureNames, SanitiseBaseName) {
  const struct {
    std::u16string in;
    const char* out;
  } cases[] = {
      {u"My Game: Part 2?", "My Game_ Part 2_"},
      {u". . .", "Korvel"},
      {u"", "Korvel"},
      {u"   ", "Korvel"},
      {u"  Moon Base  ", "Moon Base"},
      {u"a\"b*c/d<e>f\\g|h", "a_b_c_d_e_f_g_h"},
      {u"tab\there\x01", "tabhere"},
      {u"Name. . ", "Name"},
      {u".hidden", ".hidden"},
      {u"Caf\u00e9", "Caf\xC3\xA9"},
  };
  for (const auto& c : cases) EXPECT_EQ(U8(SanitiseCaptureBaseName(c.in)), c.out) << U8(c.in);
}

// The number is one above the highest in use for the same extension, so gaps are not filled: 1 and
// 7 give 8. Four digits are a minimum width, 2147483647 still counts up, and a digit run too long
// to hold is skipped like any other name that does not fit.
TEST(CaptureNames, NumberingReadsTheFolderWithoutRegardToCase) {
  const struct {
    std::vector<const char*> files;
    const char* ext;
    const char* expected;
  } cases[] = {
      {{}, "png", "Base_0001.png"},
      {{"Base_0001.png", "base_0007.PNG", "Base_12a.png", "Base_0009.jpg"}, "png", "Base_0008.png"},
      {{"Base_0001.png", "base_0007.PNG", "Base_0009.jpg"}, "jpg", "Base_0010.jpg"},
      {{"Base_12345.png"}, "png", "Base_12346.png"},
      {{"Base_2147483647.png"}, "png", "Base_2147483648.png"},
      {{"Base_99999999999999999999999.png", "Base_0003.png"}, "png", "Base_0004.png"},
      {{"Base_.png", "Base_1.2.png", "Base_-5.png", "Other_0009.png", "BaseX_0004.png"}, "png", "Base_0001.png"},
      {{"Base_0004.sna", "Base_0002.Z80"}, "sna", "Base_0005.sna"},
  };
  for (const auto& c : cases) {
    // A new folder for each case, since files left by the one before would raise the number.
    TempDir dir;
    for (const char* f : c.files) test::WriteStringToFile(dir / f, "x");
    EXPECT_EQ(U8(MakeNumberedFileName(dir.path(), u"Base", c.ext)), c.expected) << c.expected;
  }
  // A folder named like a capture does not count; a missing folder gives 1.
  TempDir dir;
  fs::create_directory(dir / "Base_0050.png");
  EXPECT_EQ(U8(MakeNumberedFileName(dir.path(), u"Base", "png")), "Base_0001.png");
  EXPECT_EQ(U8(MakeNumberedFileName(dir / "missing", u"Base", "png")), "Base_0001.png");
  EXPECT_EQ(U8(MakeNumberedFileName({}, u"Base", "png")), "Base_0001.png");
}

// A known extension beats the type index, even an index out of range such as 9. Otherwise the
// index decides and only the last extension is replaced: shot.tar.gz becomes shot.tar.png. The dot
// in the folder d.x is no extension.
TEST(CaptureNames, TypeAndExtensionOfTheChosenName) {
  const struct {
    const char* chosen;
    int typeIndex;
    TKvCaptureType type;
    const char* path;
    bool renamed;
  } cases[] = {
      {"/d/shot.Z80", 1, TKvCaptureType::Z80, "/d/shot.Z80", false},
      {"/d/shot.bmp", 2, TKvCaptureType::Jpeg, "/d/shot.jpg", true},
      {"/d/shot.jpeg", 1, TKvCaptureType::Png, "/d/shot.png", true},
      {"/d/shot", 4, TKvCaptureType::Sna, "/d/shot.sna", true},
      {"/d/shot.png", 3, TKvCaptureType::Png, "/d/shot.png", false},
      {"/d.x/shot", 3, TKvCaptureType::Z80, "/d.x/shot.z80", true},
      {"/d/shot.tar.gz", 0, TKvCaptureType::Png, "/d/shot.tar.png", true},
      {"/d/shot.sna", 9, TKvCaptureType::Sna, "/d/shot.sna", false},
  };
  for (const auto& c : cases) {
    const TKvCaptureTarget t = ResolveCaptureTarget(c.chosen, c.typeIndex);
    EXPECT_EQ(t.type, c.type) << c.chosen;
    EXPECT_EQ(t.path.string(), c.path) << c.chosen;
    EXPECT_EQ(t.renamed, c.renamed) << c.chosen;
  }
}

TEST(CaptureNames, BaseAndFolderFromWhatIsLoaded) {
  TempDir dir;
  fs::create_directory(dir / "games");
  fs::create_directory(dir / "projects");
  // Never created, so these cases also show that the fallback is returned without having to exist.
  const fs::path fallback = dir / "pictures";
  const fs::path game = dir / "games" / "Moon Base.tap";
  const fs::path project = dir / "projects" / "proj.kvlproj";
  const struct {
    const char* what;
    TKvCaptureSource source;
    const char* base;
    fs::path folder;
  } cases[] = {
      {"activated project", {true, true, u"My Game: Part 2?", project, game}, "My Game_ Part 2_", dir / "projects"},
      {"unsaved activated project", {true, true, u"P", {}, game}, "P", fallback},
      {"last game before inactive project", {true, false, u"P", project, game}, "Moon Base", dir / "games"},
      {"inactive project", {true, false, u"P", project, {}}, "P", dir / "projects"},
      {"nothing", {}, "Korvel", fallback},
      {"game in a folder gone", {false, false, {}, {}, dir / "gone" / "x.sna"}, "x", fallback},
  };
  // When the folder of the last game is gone, only the folder falls back; the base name still
  // comes from the game, here "x".
  for (const auto& c : cases) {
    const TKvCaptureBase b = ChooseCaptureBase(c.source, fallback);
    EXPECT_EQ(U8(b.baseName), c.base) << c.what;
    EXPECT_EQ(b.folder, c.folder) << c.what;
  }
}

}  // namespace
}  // namespace kvl
