// What the window shows when a file cannot be written or read: the command's
// own words, the file's path and the system's reason, with every file left as
// it was. Permission cases run as an unprivileged user (in a child when the
// suite runs as root); the others fail for root as well.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>

#include "app/console_send.h"
#include "app/main_window.h"
#include "common/text_codec.h"
#include "main_window_fixture.h"
#include "modal_closer.h"
#include "package/jpeg_test_support.h"
#include "package/kpk_writer.h"
#include "project/game_project.h"
#include "support/basic_tape.h"
#include "support/child_process.h"
#include "support/scoped_env.h"
#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"
#include "widgets/qt_text.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;

using test::ReadFileToString;
using test::WriteStringToFile;

std::string Reason(int err) { return std::strerror(err); }

class FileErrorsTest : public test::MainWindowFixture {
 protected:
  void TearDown() override {
    SetSendFileToConsoleForTests({});
    MainWindowFixture::TearDown();
  }
  // An activated project named demo; change adjusts it before it is added.
  void ActiveProject(const std::function<void(TKvGameProject&)>& change = {}) {
    TKvGameProject p;
    p.Clear();
    p.projectName = u"demo";
    if (change) change(p);
    form->AddOpenProject(p);
    ASSERT_TRUE(Probe(form).ProjectActivated());
  }
  // A regular file where a folder is wanted.
  fs::path PlainFile() {
    WriteStringToFile(dir / "plain", "a file, not a folder");
    return dir / "plain";
  }
  // A file without any write bit: refused also for root.
  fs::path ReadOnly(const std::string& name, const std::string& bytes) {
    WriteStringToFile(dir / name, bytes);
    ::chmod((dir / name).c_str(), 0444);
    return dir / name;
  }
  // A JPEG whose headers are whole and whose scan is cut off halfway.
  fs::path CutJpeg(const std::string& name) {
    const ByteBuffer whole = jpegtest::MakeJpegOf(jpegtest::PhotoLike(640, 480), jpegtest::Kind::Baseline, 90);
    const auto half = static_cast<std::ptrdiff_t>(whole.size() / 2);
    WriteStringToFile(dir / name, std::string(whole.begin(), whole.begin() + half));
    return dir / name;
  }
  // A package with a game in it, or with none.
  fs::path Package(const std::string& name, bool withGame) {
    TKvKpkExportRequest r;
    r.title = u"Packed";
    r.includeGame = withGame;
    if (withGame) {
      EXPECT_TRUE(test::MakeBasicTape(dir / "packed.tap", "10 BORDER 2\n20 GO TO 20\n"));
      r.gamePath = PathToU16(dir / "packed.tap");
    }
    r.settingsBlock.assign(315, 0);
    Probe(form).DisplaySim().Machine.GetSettingsBlock(r.settingsBlock.data());
    std::string message;
    EXPECT_TRUE(ExportKpkPackage(PathToU16(dir / name), r, message)) << message;
    return dir / name;
  }

  test::TempDir top;
  fs::path dir;  // the running case's own folder
  test::ScriptedDialogs dialogs;
};

TEST_F(FileErrorsTest, EveryFailedSaveOrReadNamesItsFileAndKeepsTheReason) {
  struct Scene {
    fs::path kept;         // a file the failure must leave as it was
    std::string expected;  // the whole message shown
  };
  struct Case {
    const char* name;
    bool permission;  // a refusal only an unprivileged user gets
    std::function<Scene()> arrange;
    std::function<void(TForm4&)> act;
  };
  // Each case gets a fresh window; tmp moves the send's temporary folder.
  std::optional<test::ScopedEnv> tmp;
  const Case cases[] = {
      {"save project as, into a folder that is a file", false,
       [&] {
         ActiveProject();
         const fs::path target = PlainFile() / "demo.kvlproj";
         dialogs.files = {QPath(target)};
         return Scene{dir / "plain", "Could not save project: " + target.string() + ": " + Reason(ENOTDIR)};
       },
       [](TForm4& f) { f.SaveProjectAsClick(); }},
      {"save project as, over a read-only project", false,
       [&] {
         ActiveProject();
         const fs::path target = ReadOnly("old.kvlproj", "{\"projectName\": \"old\"}");
         dialogs.files = {QPath(target)};
         return Scene{target, "Could not save project: " + target.string() + ": " + Reason(EACCES)};
       },
       [](TForm4& f) { f.SaveProjectAsClick(); }},
      {"save project, its own file read-only", false,
       [&] {
         const fs::path own = ReadOnly("own.kvlproj", "{\"projectName\": \"demo\"}");
         ActiveProject([&](TKvGameProject& p) { p.projectPath = PathToU16(own); });
         return Scene{own, "Could not save project: " + own.string() + ": " + Reason(EACCES)};
       },
       [](TForm4& f) { f.SaveProjectClick(); }},
      {"open project, not readable", true,
       [&] {
         WriteStringToFile(dir / "locked.kvlproj", "{\"projectName\": \"locked\"}");
         ::chmod((dir / "locked.kvlproj").c_str(), 0);
         return Scene{dir / "locked.kvlproj",
                      "Could not open project: " + (dir / "locked.kvlproj").string() + ": " + Reason(EACCES)};
       },
       [&](TForm4& f) { f.OpenProjectFile(dir / "locked.kvlproj"); }},
      {"open project, larger than a project can be", false,
       [&] {
         WriteStringToFile(dir / "huge.kvlproj", "{}");
         fs::resize_file(dir / "huge.kvlproj", kMaxProjectFileBytes + 1);
         return Scene{dir / "huge.kvlproj", "Could not open project: " + (dir / "huge.kvlproj").string() +
                                                ": File is too large for this PC loader."};
       },
       [&](TForm4& f) { f.OpenProjectFile(dir / "huge.kvlproj"); }},
      {"export KPK, into a folder that is a file", false,
       [&] {
         ActiveProject();
         const fs::path target = PlainFile() / "demo.kpk";
         dialogs.files = {QPath(target)};
         return Scene{dir / "plain", "Export failed: " + target.string() + ": " + Reason(ENOTDIR)};
       },
       [](TForm4& f) { f.ExportProjectAsKpkClick(); }},
      {"export KPK, over a read-only package", false,
       [&] {
         ActiveProject();
         const fs::path target = ReadOnly("old.kpk", "old package");
         dialogs.files = {QPath(target)};
         return Scene{target, "Export failed: " + target.string() + ": " + Reason(EACCES)};
       },
       [](TForm4& f) { f.ExportProjectAsKpkClick(); }},
      {"export KPK, its info image not readable", true,
       [&] {
         const fs::path info = CutJpeg("info.jpg");
         ::chmod(info.c_str(), 0);
         ActiveProject([&](TKvGameProject& p) { p.infoImage = PathToU16(info); });
         WriteStringToFile(dir / "out.kpk", "old package");
         dialogs.files = {QPath(dir / "out.kpk")};
         return Scene{dir / "out.kpk", "Export failed: Cannot open file " + info.string() + ": " + Reason(EACCES)};
       },
       [](TForm4& f) { f.ExportProjectAsKpkClick(); }},
      {"export KPK, a background cut short", false,
       [&] {
         const fs::path background = CutJpeg("b00.jpg");
         ActiveProject([&](TKvGameProject& p) { p.backgrounds.push_back({PathToU16(background), u"B00", 120}); });
         WriteStringToFile(dir / "out.kpk", "old package");
         dialogs.files = {QPath(dir / "out.kpk")};
         return Scene{dir / "out.kpk",
                      "Export failed: Cannot read image " + background.string() + ": Premature end of JPEG file"};
       },
       [](TForm4& f) { f.ExportProjectAsKpkClick(); }},
      {"export KPK, the title image cut short", false,
       [&] {
         const fs::path title = CutJpeg("title.jpg");
         ActiveProject([&](TKvGameProject& p) { p.titleImage = PathToU16(title); });
         WriteStringToFile(dir / "out.kpk", "old package");
         dialogs.files = {QPath(dir / "out.kpk")};
         return Scene{dir / "out.kpk", "Could not convert the Title image: Cannot open Title image " + title.string() +
                                           ": Premature end of JPEG file"};
       },
       [](TForm4& f) { f.ExportProjectAsKpkClick(); }},
      {"send, the temporary folder a file", false,
       [&] {
         ActiveProject();
         tmp.emplace("TMPDIR", PlainFile().string());
         testing::OnNextModal([](QDialog* d) { d->accept(); });
         // Nothing may reach a real console should the package be made after all.
         SetSendFileToConsoleForTests([](QWidget*, const fs::path&, std::u16string_view, std::string& m) {
           m = "sent";
           return false;
         });
         const fs::path temp = dir / "plain" / "kvl_send_XXXXXX.kpk";
         return Scene{dir / "plain", "Could not build the package: " + temp.string() + ": " + Reason(ENOTDIR)};
       },
       [](TForm4& f) { f.SendProjectToConsoleClick(); }},
      {"add a game to a read-only package", false,
       [&] {
         const std::string empty = ReadFileToString(Package("empty.kpk", false));
         const fs::path kpk = ReadOnly("empty.kpk", empty);
         EXPECT_TRUE(test::MakeBasicTape(dir / "game.tap", "10 GO TO 10\n"));
         dialogs.answers = {mrYes};
         dialogs.files = {QPath(dir / "game.tap")};
         return Scene{kpk, "Could not add the game: Could not write the KPK " + kpk.string() + ": " + Reason(EACCES) +
                               "\r\n\r\nThe KPK has not been changed. It will be opened as it is."};
       },
       [&](TForm4& f) { f.OpenGameOrKpkFile(dir / "empty.kpk"); }},
      {"new project from a KPK, into a folder that is a file", false,
       [&] {
         const fs::path kpk = Package("game.kpk", true);
         const fs::path target = PlainFile() / "game.kvlproj";
         dialogs.files = {QPath(kpk), QPath(target)};
         return Scene{dir / "plain",
                      "KPK imported, but could not save the project file: " + target.string() + ": " + Reason(ENOTDIR)};
       },
       [](TForm4& f) { f.CreateProjectFromKpkClick(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    dialogs.messages.clear();
    dir = top / c.name;
    fs::create_directories(dir);
    const Scene scene = c.arrange();
    const std::string before = ReadFileToString(scene.kept);
    if (c.permission) {
      test::HandTreeToChild(top.path());
      EXPECT_EQ(test::FailureMessageAsUser([&](std::string& m) {
                  c.act(*form);
                  if (dialogs.messages.empty()) return true;
                  m = dialogs.messages.front().toStdString();
                  return false;
                }),
                scene.expected);
    } else {
      c.act(*form);
      ASSERT_FALSE(dialogs.messages.empty());
      EXPECT_EQ(dialogs.messages.front().toStdString(), scene.expected);
    }
    EXPECT_EQ(ReadFileToString(scene.kept), before);
    tmp.reset();
  }
}

}  // namespace
}  // namespace kvl
