/*
 * Fills throwaway folder trees with dummy ROM files and checks which image ends up behind each of
 * the machine's two ROM pages. The folder list comes from the places set up by the fixture, a
 * loader takes the first file of that list with the right size, and the selection then points the
 * pages at loaded buffers or at the built-in ROM. The fixture's buffers and TR-DOS flag persist
 * across calls within a test, and several tests depend on what an earlier call left there. Each
 * file is filled with one byte value, so a loaded byte tells which file it came from.
 */
#include "emulator/rom_select.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "data/builtin_data.h"
#include "support/temp_dir.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;

// A fresh folder tree per test: <root>/a/b/bin is the program's folder and
// <root>/work the current folder.
class RomSelectTest : public ::testing::Test {
 protected:
  // Also called again inside a test to start from an empty tree.
  void SetUp() override {
    // Clears these two trees but not a ROMS folder directly under root_, so a test that calls
    // SetUp again should keep its files below a or work. On the first call neither folder exists,
    // which remove_all accepts.
    for (const char* top : {"a", "work"}) fs::remove_all(root_ / top);
    fs::create_directories(root_ / "a" / "b" / "bin");
    fs::create_directories(root_ / "work");
    places_.exeFolder = root_ / "a" / "b" / "bin";
    places_.currentFolder = root_ / "work";
  }

  // Writes a ROM file of size bytes, every byte fill, at a path relative to root.
  void WriteRom(const std::string& rel, uint8_t fill, std::size_t size = kRomSize) {
    const fs::path p = root_ / rel;
    fs::create_directories(p.parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement and a
    // following Select reads the complete file.
    std::ofstream(p, std::ios::binary) << std::string(size, static_cast<char>(fill));
  }

  // Passes the same buffers and flag on each call, so a second Select in one test starts from the
  // results of the first.
  TKvRomSelection Select(bool customRoms, int32_t model) {
    return SelectRoms(buffers_, customRoms, model, places_, trDos_);
  }

  test::TempDir tmp_;
  // Initialised from tmp_, so it has to stay declared after it: members are built in declaration
  // order.
  const fs::path root_ = tmp_.path();
  TKvRomSearchPlaces places_;
  TKvRomBuffers buffers_;
  bool trDos_ = false;
};

// Tests compare a page with this address, not with the bytes behind it, to tell the built-in image
// from a loaded buffer.
const uint8_t* Builtin() { return data::BuiltinRom().data(); }

TEST_F(RomSelectTest, SearchFoldersInOrder) {
  const std::vector<fs::path> folders = RomSearchFolders(places_);
  const std::string r = root_.string();
  // The order is the priority. From a/b/bin it goes to the Release and Debug folders beside bin,
  // then two and three levels up, and after that to the current folder and the tool folders below
  // it.
  const std::vector<std::string> expected = {
      r + "/a/b/bin/ROMS/",          r + "/a/b/Release/ROMS/",          r + "/a/b/Debug/ROMS/",
      r + "/a/ROMS/",              r + "/ROMS/",                      r + "/work/ROMS/",
      r + "/work/KVL_PC_TOOL/ROMS/", r + "/work/KVL_PC_TOOL/Win32/Release/ROMS/",
      r + "/work/KVL_PC_TOOL/Win32/Debug/ROMS/"};
  // Stops here on a wrong count, since the loop below indexes folders by the expected size.
  ASSERT_EQ(folders.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(folders[i].string(), expected[i]) << i;
}

TEST_F(RomSelectTest, SameFolderReachedTwiceIsSearchedOnce) {
  // The program's folder is the current folder: exe/ROMS and cur/ROMS are one.
  places_.currentFolder = places_.exeFolder;
  std::vector<fs::path> folders = RomSearchFolders(places_);
  // The fixture's usual nine folders less the one duplicate.
  EXPECT_EQ(folders.size(), 8u);

  // Folder names compare without ASCII case; dots and separators are resolved.
  folders.clear();
  // Four additions leave two entries, and the spelling added first is the one kept. The third path
  // resolves although root_ has no folder b.
  AddRomSearchFolder(folders, root_ / "a" / "ROMS");
  AddRomSearchFolder(folders, root_ / "A" / "roms");
  AddRomSearchFolder(folders, root_ / "b" / ".." / "a" / "ROMS" / "");
  AddRomSearchFolder(folders, root_ / "c" / "ROMS");
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_EQ(folders[0].string(), (root_ / "a" / "ROMS").string() + "/");
  EXPECT_EQ(folders[1].string(), (root_ / "c" / "ROMS").string() + "/");
}

TEST_F(RomSelectTest, EveryFolderOfTheListIsSearched) {
  const char* where[] = {"a/b/bin/ROMS",
                         "a/b/Release/ROMS",
                         "a/b/Debug/ROMS",
                         "a/ROMS",
                         "ROMS",
                         "work/ROMS",
                         "work/KVL_PC_TOOL/ROMS",
                         "work/KVL_PC_TOOL/Win32/Release/ROMS",
                         "work/KVL_PC_TOOL/Win32/Debug/ROMS"};
  // Starts at 1 and rises per folder, so neither an untouched zeroed buffer nor a file from an
  // earlier round can match.
  uint8_t fill = 1;
  for (const char* folder : where) {
    WriteRom(std::string(folder) + "/trdos.rom", fill);
    TKvRomImage dest{};
    EXPECT_TRUE(LoadRomFromFolders(RomSearchFolders(places_), "trdos.rom", dest)) << folder;
    EXPECT_EQ(dest[0], fill) << folder;
    EXPECT_EQ(dest[kRomSize - 1], fill) << folder;
    // Needed before the next round: a file left in an earlier folder would win, and round two
    // would read 1 instead of 2.
    fs::remove(root_ / folder / "trdos.rom");
    ++fill;
  }
  TKvRomImage dest{};
  EXPECT_FALSE(LoadRomFromFolders(RomSearchFolders(places_), "trdos.rom", dest));
}

TEST_F(RomSelectTest, WronglySizedFilesAreSkipped) {
  // The higher-priority folders hold unusable candidates, so the search must go on past each of
  // them to reach folder 6. One byte less and one byte more are both refused: the size has to be
  // exactly kRomSize.
  WriteRom("a/b/bin/ROMS/48.rom", 0x11, kRomSize - 1);  // folder 1: one byte short
  WriteRom("a/b/Release/ROMS/48.rom", 0x22, kRomSize + 1);
  fs::create_directories(root_ / "a/b/Debug/ROMS/48.rom");  // a folder, not a file
  WriteRom("work/ROMS/48.rom", 0x66);                       // folder 6
  const TKvRomSelection sel = Select(true, 0);
  EXPECT_TRUE(sel.customRomActive);
  EXPECT_EQ(sel.status, "Custom ROM: 48.rom");
  // A 48K machine has a single ROM, so both pages point at the same buffer.
  EXPECT_EQ(sel.page0, buffers_.rom48.data());
  EXPECT_EQ(sel.page1, buffers_.rom48.data());
  EXPECT_EQ(buffers_.rom48[0], 0x66);
}

TEST_F(RomSelectTest, ProgramFolderWinsOverCurrentFolder) {
  WriteRom("a/b/bin/ROMS/48.rom", 0xAA);
  WriteRom("work/ROMS/48.rom", 0xBB);
  const TKvRomSelection sel = Select(true, 0);
  // Any index would do, as the file holds a single repeated value.
  EXPECT_EQ(buffers_.rom48[100], 0xAA);
  EXPECT_TRUE(sel.customRomActive);
}

TEST_F(RomSelectTest, SelectionByModelAndFiles) {
  struct Case {
    std::string what;
    bool customRoms;
    int32_t model;
    std::vector<std::string> files;  // in the program's ROMS folder
    bool active;
    std::string status;
    int page0;  // 0 built-in, 1 48.rom, 2 128-0.rom, 3 128-1.rom
    int page1;
  };
  // Models 0 and 5 need 48.rom, model 1 needs both 128K files. If one of a pair is missing, both
  // pages fall back together, and a 48.rom lying beside it is not used for the 128K model.
  const std::vector<Case> cases = {
      {"off", false, 1, {"48.rom", "128-0.rom", "128-1.rom"}, false, "SE ROM embedded", 0, 0},
      {"off 48K", false, 0, {"48.rom"}, false, "SE ROM embedded", 0, 0},
      {"128K both", true, 1, {"128-0.rom", "128-1.rom"}, true, "Custom ROMs: 128-0.rom + 128-1.rom", 2, 3},
      {"128K only ROM 0", true, 1, {"128-0.rom", "48.rom"}, false,
       "Custom ROMs missing 128-0.rom or 128-1.rom, using SE", 0, 0},
      {"128K only ROM 1", true, 1, {"128-1.rom"}, false, "Custom ROMs missing 128-0.rom or 128-1.rom, using SE",
       0, 0},
      {"48K", true, 0, {"48.rom"}, true, "Custom ROM: 48.rom", 1, 1},
      {"48K with 128K files only", true, 0, {"128-0.rom", "128-1.rom"}, false,
       "Custom ROM missing 48.rom, using SE", 0, 0},
      {"model 5 is a 48K", true, 5, {"48.rom"}, true, "Custom ROM: 48.rom", 1, 1},
  };
  // Indexed by the page codes of Case. Entry 0 is a placeholder, because the built-in ROM is
  // checked by address.
  const uint8_t fills[] = {0, 0x48, 0x80, 0x81};
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    // Loaded images outlive a Select, so without this a page check could pass on bytes from an
    // earlier case.
    buffers_.Clear();
    for (const std::string& f : c.files) {
      const uint8_t fill = f == "48.rom" ? 0x48 : f == "128-0.rom" ? 0x80 : 0x81;
      WriteRom("a/b/bin/ROMS/" + f, fill);
    }
    const TKvRomSelection sel = Select(c.customRoms, c.model);
    EXPECT_EQ(sel.customRomActive, c.active) << c.what;
    EXPECT_EQ(sel.status, c.status) << c.what;
    const uint8_t* pages[] = {sel.page0, sel.page1};
    const int want[] = {c.page0, c.page1};
    for (int p = 0; p < 2; ++p) {
      // Must stop the test on null, as the checks below read through the pointer.
      ASSERT_NE(pages[p], nullptr) << c.what;
      if (want[p] == 0) {
        EXPECT_EQ(pages[p], Builtin()) << c.what << " page " << p;
      } else {
        EXPECT_NE(pages[p], Builtin()) << c.what << " page " << p;
        EXPECT_EQ(pages[p][0], fills[want[p]]) << c.what << " page " << p;
        EXPECT_EQ(pages[p][kRomSize - 1], fills[want[p]]) << c.what << " page " << p;
      }
    }
    if (!c.customRoms) {
      // With the setting off no file is read at all.
      EXPECT_EQ(buffers_.rom48, TKvRomImage{}) << c.what;
      EXPECT_EQ(buffers_.rom128_0, TKvRomImage{}) << c.what;
    }
  }
}

TEST_F(RomSelectTest, TrDosFoundWheneverTheSettingIsOnAndTheFileRead) {
  WriteRom("work/ROMS/trdos.rom", 0x3D);
  Select(false, 1);
  EXPECT_FALSE(trDos_);
  EXPECT_EQ(buffers_.trdos[0], 0);

  // Read while the 128K files are missing: the built-in ROM runs the machine,
  // and TR-DOS boots beside it all the same.
  EXPECT_FALSE(Select(true, 1).customRomActive);
  EXPECT_TRUE(trDos_);
  EXPECT_EQ(buffers_.trdos[0x100], 0x3D);
  WriteRom("work/ROMS/128-0.rom", 0x80);
  WriteRom("work/ROMS/128-1.rom", 0x81);
  EXPECT_TRUE(Select(true, 1).customRomActive);
  EXPECT_TRUE(trDos_);
  // Model 0 needs 48.rom, which is not written until below, so the 128K files do not help it.
  EXPECT_FALSE(Select(true, 0).customRomActive);
  EXPECT_TRUE(trDos_);
  WriteRom("work/ROMS/48.rom", 0x48);
  EXPECT_TRUE(Select(true, 0).customRomActive);
  EXPECT_TRUE(trDos_);

  // Turning the setting off: not found any more; the buffer stays, even with
  // the file gone.
  fs::remove(root_ / "work/ROMS/trdos.rom");
  const TKvRomSelection sel = Select(false, 1);
  EXPECT_FALSE(trDos_);
  EXPECT_EQ(buffers_.trdos[0x100], 0x3D);
  EXPECT_EQ(sel.status, "SE ROM embedded");

  // With the setting on again and no file, it is not found.
  Select(true, 1);
  // The buffer still holds the old image here, so trDos_ and not the buffer contents tells whether
  // TR-DOS is available.
  EXPECT_FALSE(trDos_);
}

TEST_F(RomSelectTest, BuffersKeepTheirContentsWhenAFileIsGone) {
  WriteRom("a/b/bin/ROMS/48.rom", 0x48);
  Select(true, 0);
  fs::remove(root_ / "a/b/bin/ROMS/48.rom");
  WriteRom("a/b/bin/ROMS/48.rom", 0x99, 100);  // now too short
  // The failed load leaves the 0x48 image in its buffer while page0 moves to the built-in ROM.
  // Callers must therefore follow the returned page pointers and not infer the active ROM from a
  // filled buffer.
  const TKvRomSelection sel = Select(true, 0);
  EXPECT_FALSE(sel.customRomActive);
  EXPECT_EQ(sel.page0, Builtin());
  EXPECT_EQ(buffers_.rom48[0], 0x48);
}

TEST(RomSearchPlaces, DefaultsAreTheProgramAndCurrentFolders) {
  const TKvRomSearchPlaces places = DefaultRomSearchPlaces();
  // Looks for the test program itself in the folder reported as its own, so renaming the test
  // executable means changing this string.
  EXPECT_TRUE(fs::exists(places.exeFolder / fs::path("rom_select_tests")))
      << places.exeFolder;
  EXPECT_EQ(places.currentFolder, fs::current_path());
}

}  // namespace
}  // namespace kvl
