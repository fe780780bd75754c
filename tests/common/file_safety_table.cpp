// Every writer that goes through the shared atomic write, reached through a
// symbolic link, over a read-only file and in a read-only folder; and every
// reader that goes through the shared whole-file reader, given a named pipe.
// Permission cases run in a child that drops root, so they hold in CI too.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>

#include "common/file_io.h"
#include "common/text_codec.h"
#include "dashboard/dash_project.h"
#include "dashboard/dsh_writer.h"
#include "emulator/korvel_emulator.h"
#include "link/ini_file.h"
#include "package/kpk_edit.h"
#include "package/kpk_info.h"
#include "package/package_test_util.h"
#include "package/pok_file.h"
#include "project/game_project.h"
#include "support/child_process.h"

namespace kvl::test {
namespace {

namespace fs = std::filesystem;

std::u16string U16(const fs::path& p) { return Utf8ToUtf16(p.string()); }

// The starting content for the "add game" row, which edits an existing package; its block 6 is
// what Placeholder() returns, not a real game.
ByteBuffer ValidPackage() {
  return Package{{{0, HeaderPayload(u"Moon", 2)}, {6, Placeholder()}}, {}}.Encode();
}

// Names only, sorted because directory_iterator promises no order. Comparing the result with the
// expected names also exposes a temporary file left beside the target, since hidden names are
// listed too.
std::vector<std::string> Listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// One row of the table that the three writing tests run through. The name also serves as the
// writer's folder name, so two rows must not share one.
struct Writer {
  const char* name;
  const char* file;  // target file name
  // Returns true when the file was written; on false the string holds the message that the tests
  // compare.
  std::function<bool(const fs::path&, std::string&)> write;
  // A function of the target because the path, which most of the messages include, is known only
  // once a test has placed the file.
  std::function<std::string(const fs::path&)> refusal;  // the message for a read-only target
};

// Each test gets a fresh instance and so a new temporary folder, while one emulator is shared by
// the whole suite: whatever a test changes in it is still there for the next test.
class FileSafety : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { emu_ = new TKorvelEmulator(); }
  static void TearDownTestSuite() {
    delete emu_;
    emu_ = nullptr;
  }

  // Also creates game.tap directly in the temporary folder, outside the writers' own folders, so
  // it never shows up in their listings. The rows capture the path and the reason by value and
  // stay usable after this returns; emu_ is static and needs no capture.
  std::vector<Writer> Writers() {
    const fs::path game = dir.path() / "game.tap";
    WriteFile(game, Bytes("not really a tape"));
    // The system's own text for the refusal. The rows differ in what they put before it: the ini
    // row gives the bare reason, others the path, and some a sentence as well.
    const std::string denied = std::strerror(EACCES);
    return {
        {"project", "p.kvlproj",
         [](const fs::path& t, std::string& m) {
           TKvGameProject p;
           p.Clear();
           p.projectName = u"new";
           return p.SaveToFile(U16(t), m);
         },
         [=](const fs::path& t) { return t.string() + ": " + denied; }},
        {"dashboard project", "d.kvldash",
         [](const fs::path& t, std::string& m) {
           TKvDashProject p;
           p.projectName = u"new";
           return p.SaveToFile(U16(t), m);
         },
         [=](const fs::path& t) { return "Could not save the project: " + t.string() + ": " + denied; }},
        {"dashboard file", "dashboard1.dsh",
         [](const fs::path& t, std::string& m) { return WriteDashboardFile(U16(t), {u"new", true, {u"a.kpk"}}, m); },
         [=](const fs::path& t) { return "Could not write " + t.string() + ": " + denied; }},
        {"add game", "m.kpk", [game](const fs::path& t, std::string& m) { return AddGameToKpk(t, game, m); },
         [=](const fs::path& t) { return "Could not write the KPK " + t.string() + ": " + denied; }},
        {"save without game", "w.kpk",
         [](const fs::path& t, std::string& m) {
           // Unlike the other rows, this one builds its input in memory and passes the target only
           // as the place to save to.
           ByteBuffer package = Package{{{0, HeaderPayload(u"New", 1)}, {6, Bytes("game")}}, {}}.Encode();
           return SaveKpkBytesWithoutGame(package, t, m);
         },
         [=](const fs::path& t) { return t.string() + ": " + denied; }},
        {"ini", "c.ini",
         [](const fs::path& t, std::string& m) {
           // Reads the target before changing it, so the starting content must be a loadable ini
           // file. Host goes from "old" to "new", which makes the bytes differ after a successful
           // write.
           TIniFile ini(t);
           if (!ini.Load(m)) return false;
           ini.WriteString(u"Console", u"Host", u"new");
           return ini.UpdateFile(m);
         },
         [=](const fs::path&) { return denied; }},
        {"settings slot", "default",
         [](const fs::path& t, std::string& m) { return emu_->WriteSettingsFile(t, m); },
         [=](const fs::path& t) { return "Could not write " + t.string() + ": " + denied; }},
        {"snapshot", "s.sna", [](const fs::path& t, std::string& m) { return emu_->SaveSnaSnapshot(t, m); },
         [=](const fs::path& t) { return "Could not write " + t.string() + ": " + denied; }},
    };
  }

  // What a target holds before the write: add game needs a package.
  static ByteBuffer Initial(const Writer& w) {
    // The row is picked by its name, so renaming "add game" in the table without changing this
    // would start it from ini text. The other rows share that text, though only the ini row parses
    // it here.
    return std::string(w.name) == "add game" ? ValidPackage() : Bytes("[Console]\nHost=old\n");
  }

  // The writer's target in a folder of its own, holding before.
  fs::path Place(const Writer& w, const ByteBuffer& before) {
    // A folder for each writer lets the tests demand that it holds exactly one file afterwards.
    const fs::path folder = dir.path() / w.name;
    fs::create_directories(folder);
    WriteFile(folder / w.file, before);
    return folder / w.file;
  }

  TempDir dir;
  static TKorvelEmulator* emu_;
};

TKorvelEmulator* FileSafety::emu_ = nullptr;

// Writes through two links in a row and checks that the bytes reach the real file, that both links
// are still links, and that neither folder gained an entry.
TEST_F(FileSafety, WritingThroughALinkUpdatesItsTargetAndKeepsTheLink) {
  for (const Writer& w : Writers()) {
    SCOPED_TRACE(w.name);
    const fs::path real = dir.path() / w.name / "real";
    const fs::path links = dir.path() / w.name / "links";
    fs::create_directories(real);
    fs::create_directories(links);
    const fs::path target = real / w.file;
    const ByteBuffer before = Initial(w);
    WriteFile(target, before);
    // A relative link to a link to the file.
    fs::create_symlink(fs::path("..") / "real" / w.file, links / "hop");
    // The chain for the ini row is links/c.ini to hop to ../real/c.ini. Relative link texts
    // resolve from the folder holding the link, so the working folder plays no part.
    fs::create_symlink("hop", links / w.file);
    std::string message;
    ASSERT_TRUE(w.write(links / w.file, message)) << message;
    EXPECT_TRUE(fs::is_symlink(links / w.file));
    EXPECT_TRUE(fs::is_symlink(links / "hop"));
    // Reading through the link alone would not do: a writer that replaced the link with a plain
    // file would pass that, but leave the old bytes here.
    EXPECT_NE(ReadFile(target), before);
    EXPECT_EQ(ReadFile(links / w.file), ReadFile(target));
    EXPECT_EQ(Listing(real), std::vector<std::string>{w.file});
    std::vector<std::string> expected{"hop", w.file};
    // The order depends on the row: "c.ini" sorts before "hop" and "p.kvlproj" after it, while
    // Listing returns sorted names.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Listing(links), expected);
  }
}

// Runs the writer as an unprivileged user: 0 when it refused with the
// expected message (any message when expected is empty).
int RefusedInChild(const Writer& w, const fs::path& target, const std::string& expected) {
  // The child's result comes back as a number: 1 when the write went through, 2 when the message
  // was empty or not the expected one. The texts are printed in the child because its message
  // variable is not visible to the parent.
  return RunInChild(
      [&] {
        std::string message;
        if (w.write(target, message)) return 1;
        if (message.empty() || (!expected.empty() && message != expected)) {
          std::cerr << "message: " << message << "\nexpected: " << expected << "\n";
          return 2;
        }
        return 0;
      },
      true);
}

// Each writer is tried twice on the same 0444 file, first in the child and then in the test
// process, and must give the same message and leave the bytes alone both times.
TEST_F(FileSafety, ReadOnlyTargetIsRefusedWithTheReason) {
  for (const Writer& w : Writers()) {
    SCOPED_TRACE(w.name);
    const ByteBuffer before = Initial(w);
    const fs::path target = Place(w, before);
    ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
    // Repeated for each writer, since Place has just added a new folder to the tree.
    HandTreeToChild(dir.path());
    const std::string expected = w.refusal(target);
    EXPECT_EQ(RefusedInChild(w, target, expected), 0);
    EXPECT_EQ(ReadFile(target), before);
    EXPECT_EQ(Listing(target.parent_path()), std::vector<std::string>{w.file});
    // A file without any write bit stays read-only also for root.
    std::string message;
    EXPECT_FALSE(w.write(target, message));
    EXPECT_EQ(message, expected);
    EXPECT_EQ(ReadFile(target), before);
  }
}

TEST_F(FileSafety, ReadOnlyFolderIsRefusedAndLeftAsItWas) {
  for (const Writer& w : Writers()) {
    SCOPED_TRACE(w.name);
    const ByteBuffer before = Initial(w);
    const fs::path target = Place(w, before);
    HandTreeToChild(dir.path());
    // Without its write bit a folder can still be listed and entered, but no entry can be created,
    // renamed or removed in it. The file's own mode is untouched, so here the folder is what
    // stands in the way.
    ASSERT_EQ(::chmod(target.parent_path().c_str(), 0555), 0);
    // The empty text accepts any message that is not empty, because the refusal texts in the table
    // belong to a read-only target.
    EXPECT_EQ(RefusedInChild(w, target, ""), 0);
    ::chmod(target.parent_path().c_str(), 0755);
    EXPECT_EQ(ReadFile(target), before);
    EXPECT_EQ(Listing(target.parent_path()), std::vector<std::string>{w.file});
  }
}

TEST_F(FileSafety, ANamedPipeIsRefusedAtOnceByEveryReader) {
  struct Reader {
    const char* name;
    const char* file;
    // Same contract as a writer: true means the file was read, false comes with a message.
    std::function<bool(const fs::path&, std::string&)> read;
  };
  const Reader readers[] = {
      {"open media", "x.tap", [](const fs::path& p, std::string& m) { return emu_->OpenMediaFile(p, m, 0); }},
      {"open package", "x.kpk", [](const fs::path& p, std::string& m) { return emu_->OpenMediaFile(p, m, 0); }},
      {"project", "x.kvlproj",
       [](const fs::path& p, std::string& m) {
         TKvGameProject g;
         return g.LoadFromFile(U16(p), m);
       }},
      {"dashboard project", "x.kvldash",
       [](const fs::path& p, std::string& m) {
         TKvDashProject d;
         return d.LoadFromFile(U16(p), m);
       }},
      {"settings", "default",
       [](const fs::path& p, std::string& m) {
         TKvSettingsBlock block{};
         return emu_->ReadSettingsFile(p, block, m);
       }},
      {"POK", "x.pok",
       [](const fs::path& p, std::string& m) {
         std::vector<TKvPokeTrainer> trainers;
         return LoadPokeFile(p, trainers, m);
       }},
      {"package info", "i.kpk",
       [](const fs::path& p, std::string& m) {
         TKvKpkInfo info;
         return ReadKpkInfo(p, info, m);
       }},
      {"ini", "x.ini", [](const fs::path& p, std::string& m) { return TIniFile(p).Load(m); }},
  };
  for (const Reader& r : readers) {
    SCOPED_TRACE(r.name);
    const fs::path fifo = dir.path() / r.file;
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // No writer ever opens the pipe: a reader that waits for one is killed by the time limit.
    const int code = RunInChild(
        [&] {
          // Codes again tell the failures apart: 1 when the pipe was accepted as a file, 2 when it
          // was refused without a reason. The wording itself is only printed, not compared.
          std::string message;
          if (r.read(fifo, message)) return 1;
          if (message.empty()) return 2;
          std::cerr << r.name << ": " << message << "\n";
          return 0;
        },
        false, 3);
    EXPECT_EQ(code, 0);
    fs::remove(fifo);
  }
}

}  // namespace
}  // namespace kvl::test
