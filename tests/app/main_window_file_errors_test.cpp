// What the window shows when a file cannot be written or read, or holds what
// its reader refuses: the command's own words, the file's path (once) and the
// reason, with every file left as it was. A file whose content is broken also
// leaves the open projects and the running game as they were. Permission
// cases run as an unprivileged user (in a child when the suite runs as root);
// the others fail for root as well.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QPushButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/console_send.h"
#include "app/image_slot_editor.h"
#include "app/main_window.h"
#include "common/file_io.h"
#include "common/text_codec.h"
#include "dashboard/dash_export.h"
#include "dashboard/dash_project.h"
#include "fx/fx_background_form.h"
#include "main_window_fixture.h"
#include "modal_closer.h"
#include "package/jpeg_test_support.h"
#include "package/kpk_writer.h"
#include "project/game_project.h"
#include "project/project_tree.h"
#include "settings/modal_driver.h"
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

// The expected texts take the system's own words for an errno value, so a case states only which
// error it wants and does not depend on how the C library phrases it.
std::string Reason(int err) { return std::strerror(err); }

// What the info image, the backgrounds and both image slots answer to a JPEG without a frame
// header. The title image of an export or a send is refused in other words, "JPEG datastream
// contains no image", so those cases spell out their own text.
const std::string kNoFrame = "Could not find a JPEG image header (SOF marker).";

// Each search resumes one character after the last hit, so overlapping matches count too: "aa"
// occurs twice in "aaa". An empty part would match at every position, which is why the test asks
// only when a scene names a file.
std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A way a file fails the user: what the case arranges, the message it
// expects, and the command that meets the failure.
struct Scene {
  // Read before and after the command and compared byte by byte. Where the target cannot exist
  // because a plain file stands in the folder's place, this is that plain file.
  fs::path kept;         // a file the failure must leave as it was
  // Compared in full with the first message shown, so a scene must also give the command's opening
  // words and any line breaks.
  std::string expected;  // the whole message shown
  // Left empty, the count is skipped. Set, it catches a path that both the command and the reader
  // put into the message.
  fs::path named = {};   // the file the message is about, named once
  // Bad input: no file written or changed anywhere, the open projects and
  // the running game as they were (Start Game's reset is its own).
  bool leavesAll = false;
  // Leaves out only the comparison of the machine; the files, the projects and the single message
  // are still checked under leavesAll.
  bool resetsMachine = false;
  // When set, the window is torn down and built again after arrange has run. Such a case may
  // therefore prepare files in arrange, but nothing it does to the window there survives.
  std::vector<std::string> commandLine = {};  // the window starts with it
};
class FileErrorsTest;
// One row of the table. The test calls arrange first, takes its snapshots from the window and
// folder that leaves behind, then calls act. Whatever arrange changes counts as the state to be
// kept; only what act does is judged.
struct FileErrorCase {
  // Serves as the folder's name and, through CaseName, as the test's name. Two names that differ
  // only in spaces, punctuation or the case of a word's first letter would give the same test
  // name, which GoogleTest refuses.
  const char* name;
  bool permission;  // a refusal only an unprivileged user gets
  // Runs as part of the test and may use the fixture's helpers. It queues the answers for the
  // dialogs that act will meet and returns what to expect.
  std::function<Scene(FileErrorsTest&, const fs::path& dir)> arrange;
  // Gets just the window and the folder, because a permission case may run it in a child process.
  // It has to find its files by path again or rely on dialog answers queued by arrange.
  std::function<void(TForm4&, const fs::path& dir)> act;
};
// GoogleTest finds this by argument lookup when it prints a parameter. Without it a failing case
// would be shown as the raw bytes of the struct.
void PrintTo(const FileErrorCase& c, std::ostream* os) { *os << c.name; }

// The case's words as a test name: "open project, not readable" is
// OpenProjectNotReadable.
std::string CaseName(const ::testing::TestParamInfo<FileErrorCase>& info) {
  // GoogleTest takes only letters, digits and underscores in a parameter's name, so everything
  // else is dropped and merely marks a new word. In "project as, into" the comma and the space
  // both set wordStart, and the result is ProjectAsInto.
  std::string name;
  bool wordStart = true;
  for (const char* c = info.param.name; *c != '\0'; ++c) {
    // The character functions of the C library are undefined for negative values, which a plain
    // char may hold for bytes above 127.
    const auto ch = static_cast<unsigned char>(*c);
    if (std::isalnum(ch) == 0) {
      wordStart = true;
      continue;
    }
    // Only the first character of a word is changed; the others keep their case, so "export KPK"
    // becomes ExportKPK.
    name += wordStart ? static_cast<char>(std::toupper(ch)) : *c;
    wordStart = false;
  }
  return name;
}

// A node of the project tree, double-clicked.
void DoubleClick(TForm4& form, int64_t id) {
  // Walks the whole tree, at every depth, and stops at the first item whose user data is the
  // wanted id.
  for (QTreeWidgetItemIterator it(Probe(form).ProjectTree()); *it; ++it)
    if ((*it)->data(0, Qt::UserRole).toLongLong() == id) {
      // The handler takes no argument, so the node has to be made the current item before the
      // call.
      Probe(form).ProjectTree()->setCurrentItem(*it);
      form.ProjectTreeDblClick();
      return;
    }
  // This failure does not stop the test. The command simply never ran, so the check for a shown
  // message fails after it.
  ADD_FAILURE() << "no tree node " << id;
}

// Each case gets a fresh window and a folder of its own.
class FileErrorsTest : public test::MainWindowFixture, public ::testing::WithParamInterface<FileErrorCase> {
 public:
  // A static member, since the table is needed before any fixture object exists. Being a member
  // also gives the lambdas written inside it access to the protected helpers and to the scripted
  // dialogs.
  static const std::vector<FileErrorCase>& Cases();

 protected:
  // Runs after a failed assertion as well, so that no hook or changed variable reaches the next
  // test. The window goes down while the rename hook and the moved temporary folder are still in
  // place; those two are undone after it.
  void TearDown() override {
    SetSendFileToConsoleForTests({});
    MainWindowFixture::TearDown();
    SetRenameHookForTests(nullptr);
    tmp.reset();
  }
  // An activated project named demo; change adjusts it before it is added.
  void ActiveProject(const std::function<void(TKvGameProject&)>& change = {}) {
    TKvGameProject p;
    p.Clear();
    p.projectName = u"demo";
    // The default is an empty std::function, and calling one would throw.
    if (change) change(p);
    form->AddOpenProject(p);
    // Commands such as save and export work on the active project. A failed ASSERT leaves only
    // this helper, not the test that called it, so the case would still go on.
    ASSERT_TRUE(Probe(form).ProjectActivated());
  }
  // A regular file where a folder is wanted.
  fs::path PlainFile() {
    // A path below a plain file fails with ENOTDIR whoever asks, so the cases built on it need no
    // unprivileged user. The file is also what those scenes keep, since the target itself can
    // never come into being.
    WriteStringToFile(dir / "plain", "a file, not a folder");
    return dir / "plain";
  }
  // A file without any write bit: refused also for root.
  fs::path ReadOnly(const std::string& name, const std::string& bytes) {
    // The bytes go in before the write bits are taken away, because afterwards an ordinary user
    // could no longer fill the file. An existing file of that name is overwritten, which the case
    // of the read-only package without a game relies on.
    WriteStringToFile(dir / name, bytes);
    ::chmod((dir / name).c_str(), 0444);
    return dir / name;
  }
  // A JPEG whose headers are whole and whose scan is cut off halfway.
  fs::path CutJpeg(const std::string& name) {
    // The headers stand at the front of the file and take up little of a 640 by 480 picture, so
    // half of the bytes still holds all of them. A look at the headers finds nothing wrong; only
    // decoding the picture runs out of data.
    const ByteBuffer whole = jpegtest::MakeJpegOf(jpegtest::PhotoLike(640, 480), jpegtest::Kind::Baseline, 90);
    const auto half = static_cast<std::ptrdiff_t>(whole.size() / 2);
    WriteStringToFile(dir / name, std::string(whole.begin(), whole.begin() + half));
    return dir / name;
  }
  // A JPEG that starts and ends and has no picture: no frame header.
  fs::path FramelessJpeg(const std::string& name) {
    // Nothing lies between the start and the end marker, so a reader looking for the picture's
    // size has nothing to find. This is a different refusal from that of CutJpeg, whose headers
    // are complete.
    WriteStringToFile(dir / name, std::string("\xFF\xD8\xFF\xD9", 4));
    return dir / name;
  }
  // A tape whose only block is cut short.
  fs::path CutTape(const std::string& name) {
    // The first two bytes are the block's length, low byte first: 0x0013 is 19, while only two
    // bytes follow. The explicit length of 4 is needed because a string built from the bare
    // literal would end at the first zero byte and hold just one byte.
    WriteStringToFile(dir / name, std::string("\x13\x00\x00\x03", 4));
    return dir / name;
  }
  fs::path GoodTape(const std::string& name) {
    EXPECT_TRUE(test::MakeBasicTape(dir / name, "10 BORDER 4\n20 GO TO 20\n"));
    return dir / name;
  }
  // A whole package with three bytes after its last block.
  fs::path CutPackage(const std::string& name) {
    // The three extra bytes are too few for another block, so the reader fails only at the very
    // end, after the whole game has gone by. A loader that applied blocks as it met them would by
    // then have changed the window.
    const fs::path kpk = Package(name, true);
    WriteStringToFile(kpk, ReadFileToString(kpk) + "abc");
    return kpk;
  }
  // A dashboard project of one dashboard holding the package.
  fs::path DashProjectWith(const fs::path& kpk) {
    // The project's name, Boards, returns in the folder that the dashboard export creates, and its
    // single dashboard with a single package is what the tile case selects as 0, 0.
    TKvDashProject p;
    p.projectName = u"Boards";
    p.dashboards.push_back({u"One", true, {{PathToU16(kpk), u""}}});
    std::string error;
    EXPECT_TRUE(p.SaveToFile(PathToU16(dir / "boards.kvldash"), error)) << error;
    return dir / "boards.kvldash";
  }
  // The game running in the window, as the user opened it.
  void RunGame() {
    form->OpenGameOrKpkFile(GoodTape("running.tap"));
    ASSERT_TRUE(dialogs.messages.empty());
    // Lets the window work for a while after opening the game, so that Machine() describes a game
    // under way and a reload or reset would show in the comparison.
    Ticks(50);
  }
  // A package with a game in it, or with none.
  fs::path Package(const std::string& name, bool withGame) {
    // With a game this also leaves packed.tap in the case's folder. That does no harm to the
    // folder comparison, because packages are made in arrange, before the snapshot is taken.
    TKvKpkExportRequest r;
    r.title = u"Packed";
    r.includeGame = withGame;
    if (withGame) {
      EXPECT_TRUE(test::MakeBasicTape(dir / "packed.tap", "10 BORDER 2\n20 GO TO 20\n"));
      r.gamePath = PathToU16(dir / "packed.tap");
    }
    // The machine writes the block through a bare pointer, so the vector must have its full 315
    // bytes first. Machine() uses an array of the same size for the same call.
    r.settingsBlock.assign(315, 0);
    Probe(form).DisplaySim().Machine.GetSettingsBlock(r.settingsBlock.data());
    std::string message;
    EXPECT_TRUE(ExportKpkPackage(PathToU16(dir / name), r, message)) << message;
    return dir / name;
  }

  // What the window holds that bad input must leave alone: the open
  // projects and the dashboard project; the machine with its game.
  std::string Projects() {
    // The state is put into text so that a failed comparison prints what differs. For each open
    // project only the name and the path are written; a further field that bad input must not
    // touch has to be added here to be guarded.
    std::string out;
    for (const TKvGameProject& p : Probe(form).OpenProjects())
      out += "project " + Utf16ToUtf8(p.projectName) + " at " + Utf16ToUtf8(p.projectPath) + "\n";
    out += "current " + std::to_string(Probe(form).CurrentProjectIndex()) + "\n";
    const TKvDashProject& d = Probe(form).DashProject();
    out += "dashboards " + Utf16ToUtf8(d.projectName) + " at " + Utf16ToUtf8(d.filePath) + " open " +
           std::to_string(Probe(form).DashProjectOpen()) + " count " + std::to_string(d.dashboards.size());
    return out;
  }
  // The frame count is part of the text, so the before and after strings differ even if the
  // machine merely ran on in between. A case that wants the machine compared must have an act that
  // lets no frame pass.
  std::string Machine() {
    const TKorvelEmulator& m = Probe(form).DisplaySim().Machine;
    std::string out = "game " + m.GamePath.string() + " package " + std::to_string(m.IsPackageLoaded()) + " model " +
           std::to_string(m.Model) + " frames " + std::to_string(m.FrameCount) + " screens " +
           std::to_string(m.GetScreen5Crc()) + "/" + std::to_string(m.GetScreen7Crc()) + "\n";
    // The same 315 bytes a package stores as its settings block, written out one by one so that a
    // single changed setting shows.
    uint8_t block[315];
    m.GetSettingsBlock(block);
    out += "settings";
    for (uint8_t b : block) out += " " + std::to_string(b);
    return out;
  }

  // Holds the folder of the running case. The folder snapshots cover all of it, including files
  // that a command might leave beside its target.
  test::TempDir top;
  fs::path dir;  // the running case's own folder
  // Answers the window's questions and file dialogs from the lists queued in arrange and collects
  // the messages shown. The test looks at the first message, so arrange must not leave one of its
  // own behind.
  test::ScriptedDialogs dialogs;
  // Optional because just the send cases set it. TearDown clears it after the window has gone.
  std::optional<test::ScopedEnv> tmp;  // moves the send's temporary folder
};

// Built once, on the first call, and handed out by reference. The first cases fill a Scene by
// position with the kept file and the message; the later ones name the fields, since they also set
// named and leavesAll. A new case needs no other change than its row here.
const std::vector<FileErrorCase>& FileErrorsTest::Cases() {
  static const std::vector<FileErrorCase> cases = {
      {"save project as, into a folder that is a file", false,
       [](FileErrorsTest& t, const fs::path& dir) {
         t.ActiveProject();
         const fs::path target = t.PlainFile() / "demo.kvlproj";
         t.dialogs.files = {QPath(target)};
         return Scene{dir / "plain", "Could not save project: " + target.string() + ": " + Reason(ENOTDIR)};
       },
       [](TForm4& f, const fs::path&) { f.SaveProjectAsClick(); }},
      {"save project as, over a read-only project", false,
       [](FileErrorsTest& t, const fs::path&) {
         t.ActiveProject();
         const fs::path target = t.ReadOnly("old.kvlproj", "{\"projectName\": \"old\"}");
         t.dialogs.files = {QPath(target)};
         // The target exists, so the command asks before it replaces it. Without the yes it would
         // stop there and never meet the refusal.
         t.dialogs.answers = {mrYes};  // replace it
         return Scene{target, "Could not save project: " + target.string() + ": " + Reason(EACCES)};
       },
       [](TForm4& f, const fs::path&) { f.SaveProjectAsClick(); }},
      {"save project, its own file read-only", false,
       [](FileErrorsTest& t, const fs::path&) {
         const fs::path own = t.ReadOnly("own.kvlproj", "{\"projectName\": \"demo\"}");
         // The project already knows its path, so the plain save asks for no file and no dialog
         // answer is queued.
         t.ActiveProject([&](TKvGameProject& p) { p.projectPath = PathToU16(own); });
         return Scene{own, "Could not save project: " + own.string() + ": " + Reason(EACCES)};
       },
       [](TForm4& f, const fs::path&) { f.SaveProjectClick(); }},
      {"open project, not readable", true,
       [](FileErrorsTest&, const fs::path& dir) {
         // Permission is set for this case because root may read a file whatever its mode, and the
         // read would then succeed.
         WriteStringToFile(dir / "locked.kvlproj", "{\"projectName\": \"locked\"}");
         ::chmod((dir / "locked.kvlproj").c_str(), 0);
         return Scene{dir / "locked.kvlproj",
                      "Could not open project: " + (dir / "locked.kvlproj").string() + ": " + Reason(EACCES)};
       },
       [](TForm4& f, const fs::path& dir) { f.OpenProjectFile(dir / "locked.kvlproj"); }},
      {"open project, larger than a project can be", false,
       [](FileErrorsTest&, const fs::path& dir) {
         WriteStringToFile(dir / "huge.kvlproj", "{}");
         // One byte above the limit, the smallest size that must be refused. Growing the file by
         // its size alone avoids writing all those bytes.
         fs::resize_file(dir / "huge.kvlproj", kMaxProjectFileBytes + 1);
         return Scene{dir / "huge.kvlproj", "Could not open project: " + (dir / "huge.kvlproj").string() +
                                                ": File is too large for this PC loader."};
       },
       [](TForm4& f, const fs::path& dir) { f.OpenProjectFile(dir / "huge.kvlproj"); }},
      {"export KPK, into a folder that is a file", false,
       [](FileErrorsTest& t, const fs::path& dir) {
         t.ActiveProject();
         const fs::path target = t.PlainFile() / "demo.kpk";
         t.dialogs.files = {QPath(target)};
         return Scene{dir / "plain", "Export failed: " + target.string() + ": " + Reason(ENOTDIR)};
       },
       [](TForm4& f, const fs::path&) { f.ExportProjectAsKpkClick(); }},
      {"export KPK, over a read-only package", false,
       [](FileErrorsTest& t, const fs::path&) {
         t.ActiveProject();
         const fs::path target = t.ReadOnly("old.kpk", "old package");
         t.dialogs.files = {QPath(target)};
         t.dialogs.answers = {mrYes};  // replace it
         return Scene{target, "Export failed: " + target.string() + ": " + Reason(EACCES)};
       },
       [](TForm4& f, const fs::path&) { f.ExportProjectAsKpkClick(); }},
      {"export KPK, its info image not readable", true,
       [](FileErrorsTest& t, const fs::path& dir) {
         const fs::path info = t.CutJpeg("info.jpg");
         ::chmod(info.c_str(), 0);
         t.ActiveProject([&](TKvGameProject& p) { p.infoImage = PathToU16(info); });
         // An older package stands at the target, so the comparison of the kept file shows that a
         // failed export has not touched what was there.
         WriteStringToFile(dir / "out.kpk", "old package");
         t.dialogs.files = {QPath(dir / "out.kpk")};
         t.dialogs.answers = {mrYes};  // replace it
         return Scene{dir / "out.kpk", "Export failed: Could not read the info image " + info.string() + ": " +
                                           Reason(EACCES)};
       },
       [](TForm4& f, const fs::path&) { f.ExportProjectAsKpkClick(); }},
      {"export KPK, a background cut short", false,
       [](FileErrorsTest& t, const fs::path& dir) {
         const fs::path background = t.CutJpeg("b00.jpg");
         // The file's headers are in order, so the project takes the background and the failure
         // comes when the export decodes the picture.
         t.ActiveProject([&](TKvGameProject& p) { p.backgrounds.push_back({PathToU16(background), u"B00", 120}); });
         WriteStringToFile(dir / "out.kpk", "old package");
         t.dialogs.files = {QPath(dir / "out.kpk")};
         t.dialogs.answers = {mrYes};  // replace it
         return Scene{dir / "out.kpk", "Export failed: Could not read the background B00 " + background.string() +
                                           ": Premature end of JPEG file"};
       },
       [](TForm4& f, const fs::path&) { f.ExportProjectAsKpkClick(); }},
      {"export KPK, the title image cut short", false,
       [](FileErrorsTest& t, const fs::path& dir) {
         const fs::path title = t.CutJpeg("title.jpg");
         t.ActiveProject([&](TKvGameProject& p) { p.titleImage = PathToU16(title); });
         WriteStringToFile(dir / "out.kpk", "old package");
         t.dialogs.files = {QPath(dir / "out.kpk")};
         t.dialogs.answers = {mrYes};  // replace it
         return Scene{dir / "out.kpk",
                      "Export failed: Could not read the title image " + title.string() + ": Premature end of JPEG file"};
       },
       [](TForm4& f, const fs::path&) { f.ExportProjectAsKpkClick(); }},
      {"send, the temporary folder a file", false,
       [](FileErrorsTest& t, const fs::path& dir) {
         t.ActiveProject();
         t.tmp.emplace("TMPDIR", t.PlainFile().string());
         testing::OnNextModal([](QDialog* d) { d->accept(); });
         // Nothing may reach a real console should the package be made after all.
         SetSendFileToConsoleForTests([](QWidget*, const fs::path&, std::u16string_view, std::string& m) {
           m = "sent";
           return false;
         });
         // The pattern's X characters are still in the message, because no file was made and so
         // none of them was replaced by a unique name.
         const fs::path temp = dir / "plain" / "kvl_send_XXXXXX.kpk";
         return Scene{dir / "plain", "Could not build the package: " + temp.string() + ": " + Reason(ENOTDIR)};
       },
       [](TForm4& f, const fs::path&) { f.SendProjectToConsoleClick(); }},
      {"add a game to a read-only package", false,
       [](FileErrorsTest& t, const fs::path& dir) {
         // ReadOnly writes its file itself, so the package is made first, read back, and written
         // again with the same bytes before it loses its write bits.
         const std::string empty = ReadFileToString(t.Package("empty.kpk", false));
         const fs::path kpk = t.ReadOnly("empty.kpk", empty);
         EXPECT_TRUE(test::MakeBasicTape(dir / "game.tap", "10 GO TO 10\n"));
         // The yes accepts the offer to add a game to a package that has none, and the file queued
         // next is the game chosen for it.
         t.dialogs.answers = {mrYes};
         t.dialogs.files = {QPath(dir / "game.tap")};
         return Scene{kpk, "Could not add the game: Could not write the KPK " + kpk.string() + ": " + Reason(EACCES) +
                               "\r\n\r\nThe KPK has not been changed. It will be opened as it is."};
       },
       [](TForm4& f, const fs::path& dir) { f.OpenGameOrKpkFile(dir / "empty.kpk"); }},
      {"new project from a KPK, into a folder that is a file", false,
       [](FileErrorsTest& t, const fs::path& dir) {
         const fs::path kpk = t.Package("game.kpk", true);
         const fs::path target = t.PlainFile() / "game.kvlproj";
         // After the refusal the command asks for a target again. The empty name ends that second
         // question; without it the command would have no answer left to take.
         t.dialogs.files = {QPath(kpk), QPath(target), QString()};  // refused, then Cancel
         return Scene{.kept = dir / "plain",
                      .expected = "Could not import the KPK: " + target.string() + ": " + Reason(ENOTDIR),
                      .leavesAll = true};
       },
       [](TForm4& f, const fs::path&) { f.CreateProjectFromKpkClick(); }},
      {"save KPK without game, into a folder that is a file", false,
       [](FileErrorsTest& t, const fs::path& dir) {
         // The command works on the package open in the window, so it is opened first and must
         // load without a message.
         t.form->OpenGameOrKpkFile(t.Package("game.kpk", true));
         const fs::path target = t.PlainFile() / "game_noGame.kpk";
         t.dialogs.files = {QPath(target)};
         return Scene{.kept = dir / "plain",
                      .expected = "Could not save: " + target.string() + ": " + Reason(ENOTDIR),
                      .named = target};
       },
       [](TForm4& f, const fs::path&) { f.SaveKpkWithoutGameClick(); }},
      {"save KPK without game, over a read-only package", false,
       [](FileErrorsTest& t, const fs::path&) {
         t.form->OpenGameOrKpkFile(t.Package("game.kpk", true));
         const fs::path target = t.ReadOnly("old.kpk", "old package");
         t.dialogs.files = {QPath(target)};
         t.dialogs.answers = {mrYes};  // replace it
         return Scene{.kept = target, .expected = "Could not save: " + target.string() + ": " + Reason(EACCES), .named = target};
       },
       [](TForm4& f, const fs::path&) { f.SaveKpkWithoutGameClick(); }},
      {"dashboard export, a dashboard file refused", false,
       [](FileErrorsTest& t, const fs::path& dir) {
         const fs::path kpk = t.Package("game.kpk", true);
         t.dialogs.files = {QPath(t.DashProjectWith(kpk))};
         t.form->OpenDashboardProjectClick();
         fs::create_directories(dir / "out");
         // The first entry was used up by opening the dashboard project; this one answers the
         // export's question for a folder.
         t.dialogs.files = {QPath(dir / "out")};
         // A false answer makes the rename into place fail as if access were denied. Only .dsh
         // targets are refused, so the rest of the export can go ahead until it reaches a
         // dashboard file.
         SetRenameHookForTests([](const fs::path&, const fs::path& to) { return to.extension() != ".dsh"; });
         // The folder's name comes from the export's own function, so the expected path follows
         // the rule the export uses instead of repeating it.
         const fs::path dsh = PathFromU16(DashExportFolderPath(PathToU16(dir / "out"), u"Boards")) / "DASHBOARDS" /
                              "dashboard1.dsh";
         // The whole path: every export writes a dashboard1.dsh.
         return Scene{.kept = kpk,
                      .expected = "Export failed.\r\n\r\nCould not write " + dsh.string() + ": " + Reason(EACCES),
                      .named = dsh};
       },
       [](TForm4& f, const fs::path&) { f.ExportDashboardsAndLibraryClick(); }},

      // ---- files whose content is broken ----
      {"open project from the File menu, its content broken", false,
       [](FileErrorsTest& t, const fs::path& dir) {
         // An open project gives the comparison something to lose: the failed open must neither
         // replace it nor move the current index.
         t.ActiveProject();
         WriteStringToFile(dir / "broken.kvlproj", "{\"projectName\": ");
         t.dialogs.files = {QPath(dir / "broken.kvlproj")};
         return Scene{.kept = dir / "broken.kvlproj",
                      .expected = "Could not open project: " + (dir / "broken.kvlproj").string() + ": Invalid project file.",
                      .named = dir / "broken.kvlproj",
                      .leavesAll = true};
       },
       [](TForm4& f, const fs::path&) { f.OpenProjectClick(); }},
      {"open project from the command line or a file manager, its content broken", false,
       [](FileErrorsTest&, const fs::path& dir) {
         // Valid JSON, but a list where a project is an object. It must get the same refusal as
         // text that cannot be parsed at all.
         WriteStringToFile(dir / "broken.kvlproj", "[1, 2]");
         return Scene{.kept = dir / "broken.kvlproj",
                      .expected = "Could not open project: " + (dir / "broken.kvlproj").string() + ": Invalid project file.",
                      .named = dir / "broken.kvlproj",
                      .leavesAll = true,
                      .commandLine = {(dir / "broken.kvlproj").string()}};
       },
       [](TForm4& f, const fs::path&) { f.OpenCommandLineFile(); }},
      {"open dashboard project from the File menu, not one", false,
       [](FileErrorsTest& t, const fs::path& dir) {
         WriteStringToFile(dir / "list.kvldash", "[\"a.kpk\"]");
         t.dialogs.files = {QPath(dir / "list.kvldash")};
         return Scene{.kept = dir / "list.kvldash",
                      .expected = "Could not open the project: " + (dir / "list.kvldash").string() +
                                  ": This does not look like a dashboard project file.",
                      .named = dir / "list.kvldash",
                      .leavesAll = true};
       },
       [](TForm4& f, const fs::path&) { f.OpenDashboardProjectClick(); }},
      {"open dashboard project from the command line, not UTF-8", false,
       [](FileErrorsTest&, const fs::path& dir) {
         // In Latin-1 the byte E9 is an accented e. In UTF-8 it opens a sequence of three bytes,
         // and the quotation mark after it cannot continue one, so the text is refused before its
         // content matters.
         WriteStringToFile(dir / "latin.kvldash", "{\"projectName\": \"Caf\xE9\"}");
         return Scene{.kept = dir / "latin.kvldash",
                      .expected = "Could not open the project: " + (dir / "latin.kvldash").string() +
                                  ": The file is not valid UTF-8 text.",
                      .named = dir / "latin.kvldash",
                      .leavesAll = true,
                      .commandLine = {(dir / "latin.kvldash").string()}};
       },
       [](TForm4& f, const fs::path&) { f.OpenCommandLineFile(); }},
      {"open a game from the command line, its tape cut short", false,
       [](FileErrorsTest& t, const fs::path&) {
         const fs::path tap = t.CutTape("cut.tap");
         return Scene{.kept = tap,
                      .expected = "Cannot open file " + tap.string() + ": TAP block size is invalid.",
                      .named = tap,
                      .leavesAll = true,
                      .commandLine = {tap.string()}};
       },
       [](TForm4& f, const fs::path&) { f.OpenCommandLineFile(); }},
      {"open a game over a running one, its tape cut short", false,
       [](FileErrorsTest& t, const fs::path&) {
         // With a game under way the machine's snapshot has a path, a frame count and screens to
         // lose, so a loader that cleared the machine before reading the tape would be caught.
         t.RunGame();
         const fs::path tap = t.CutTape("cut.tap");
         return Scene{.kept = tap,
                      .expected = "Cannot open file " + tap.string() + ": TAP block size is invalid.",
                      .named = tap,
                      .leavesAll = true};
       },
       [](TForm4& f, const fs::path& dir) { f.OpenGameOrKpkFile(dir / "cut.tap"); }},
      {"a dashboard tile, its package cut short", false,
       [](FileErrorsTest& t, const fs::path&) {
         const fs::path kpk = t.CutPackage("cut.kpk");
         t.dialogs.files = {QPath(t.DashProjectWith(kpk))};
         t.form->OpenDashboardProjectClick();
         // Opening the project must not complain about the package inside it. The damage is to be
         // reported when the tile is opened, and an earlier message would be taken for that one.
         EXPECT_TRUE(t.dialogs.messages.empty());
         return Scene{.kept = kpk,
                      .expected = "Cannot open file " + kpk.string() + ": KPK block stream is truncated.",
                      .named = kpk,
                      .leavesAll = true};
       },
       [](TForm4& f, const fs::path&) {
         // The handler acts on the selected node, here the first package of the first dashboard.
         ASSERT_TRUE(Probe(f).SelectDashboardNode(0, 0));
         f.ProjectTreeDblClick();
       }},
      {"start game, the project's tape cut short", false,
       [](FileErrorsTest& t, const fs::path&) {
         const fs::path tap = t.CutTape("cut.tap");
         t.ActiveProject([&](TKvGameProject& p) { p.gameFile = PathToU16(tap); });
         return Scene{.kept = tap,
                      .expected = "Could not load project game file: Cannot open file " + tap.string() +
                                  ": TAP block size is invalid.",
                      .named = tap,
                      .leavesAll = true,
                      .resetsMachine = true};
       },
       [](TForm4& f, const fs::path&) { f.StartGameClick(); }},
      {"new project from a package cut short", false,
       [](FileErrorsTest& t, const fs::path& dir) {
         t.RunGame();
         const fs::path kpk = t.CutPackage("cut.kpk");
         // The second name is where the new project would go. The folder comparison then shows
         // that no cut.kvlproj was written for a package that could not be read.
         t.dialogs.files = {QPath(kpk), QPath(dir / "cut.kvlproj")};
         return Scene{.kept = kpk,
                      .expected = "Could not load KPK: Cannot open file " + kpk.string() + ": KPK block stream is truncated.",
                      .named = kpk,
                      .leavesAll = true};
       },
       [](TForm4& f, const fs::path&) { f.CreateProjectFromKpkClick(); }},
      {"add an empty game to a package", false,
       [](FileErrorsTest& t, const fs::path& dir) {
         // This scene leaves leavesAll unset on purpose: after the message the package is opened
         // without a game, which rightly changes the machine. Its file must still be the same.
         const fs::path kpk = t.Package("empty.kpk", false);
         WriteStringToFile(dir / "empty.tap", "");
         t.dialogs.answers = {mrYes};
         t.dialogs.files = {QPath(dir / "empty.tap")};
         return Scene{.kept = kpk,
                      .expected = "Could not add the game: Cannot open file " + (dir / "empty.tap").string() +
                                  ": File is empty.\r\n\r\nThe KPK has not been changed. It will be opened as it is.",
                      .named = dir / "empty.tap"};
       },
       [](TForm4& f, const fs::path& dir) { f.OpenGameOrKpkFile(dir / "empty.kpk"); }},
      {"export KPK, a title image without a frame header", false,
       [](FileErrorsTest& t, const fs::path& dir) {
         const fs::path title = t.FramelessJpeg("title.jpg");
         t.ActiveProject([&](TKvGameProject& p) { p.titleImage = PathToU16(title); });
         // No package exists at the target, so the folder comparison proves that the failed export
         // left neither out.kpk nor a temporary file.
         t.dialogs.files = {QPath(dir / "out.kpk")};
         return Scene{.kept = title,
                      .expected = "Export failed: Could not read the title image " + title.string() +
                                  ": JPEG datastream contains no image",
                      .named = title,
                      .leavesAll = true};
       },
       [](TForm4& f, const fs::path&) { f.ExportProjectAsKpkClick(); }},
      {"export KPK, an info image without a frame header", false,
       [](FileErrorsTest& t, const fs::path& dir) {
         const fs::path info = t.FramelessJpeg("info.jpg");
         t.ActiveProject([&](TKvGameProject& p) { p.infoImage = PathToU16(info); });
         t.dialogs.files = {QPath(dir / "out.kpk")};
         return Scene{.kept = info,
                      .expected = "Export failed: Could not read the info image " + info.string() + ": " + kNoFrame,
                      .named = info,
                      .leavesAll = true};
       },
       [](TForm4& f, const fs::path&) { f.ExportProjectAsKpkClick(); }},
      {"export KPK, the second background without a frame header", false,
       [](FileErrorsTest& t, const fs::path& dir) {
         const fs::path good = dir / "b00.jpg";
         const ByteBuffer whole = jpegtest::MakeJpegOf(jpegtest::Solid(256, 192, 10, 20, 30));
         WriteStringToFile(good, std::string(whole.begin(), whole.end()));
         const fs::path broken = t.FramelessJpeg("b01.jpg");
         // The names Sky and Sea do not appear in the message. The background is named by its
         // place, counted from zero, so the second one is B01; the good first one shows that the
         // place is really counted.
         t.ActiveProject([&](TKvGameProject& p) {
           p.backgrounds.push_back({PathToU16(good), u"Sky", 120});
           p.backgrounds.push_back({PathToU16(broken), u"Sea", 120});
         });
         t.dialogs.files = {QPath(dir / "out.kpk")};
         return Scene{.kept = broken,
                      .expected = "Export failed: Could not read the background B01 " + broken.string() + ": " + kNoFrame,
                      .named = broken,
                      .leavesAll = true};
       },
       [](TForm4& f, const fs::path&) { f.ExportProjectAsKpkClick(); }},
      {"export KPK, an empty info text", false,
       [](FileErrorsTest& t, const fs::path& dir) {
         WriteStringToFile(dir / "info.txt", "");
         t.ActiveProject([&](TKvGameProject& p) { p.infoTextFile = PathToU16(dir / "info.txt"); });
         t.dialogs.files = {QPath(dir / "out.kpk")};
         return Scene{.kept = dir / "info.txt",
                      .expected = "Export failed: Could not read the info text " + (dir / "info.txt").string() +
                                  ": File is empty.",
                      .named = dir / "info.txt",
                      .leavesAll = true};
       },
       [](TForm4& f, const fs::path&) { f.ExportProjectAsKpkClick(); }},
      {"export KPK, a POK file too large", false,
       [](FileErrorsTest& t, const fs::path& dir) {
         WriteStringToFile(dir / "game.pok", "");
         // 64 times 1024 times 1024 is 67108864, so this is one byte more than 64 MiB.
         fs::resize_file(dir / "game.pok", 67108865);  // sparse
         t.ActiveProject([&](TKvGameProject& p) { p.pokeFile = PathToU16(dir / "game.pok"); });
         t.dialogs.files = {QPath(dir / "out.kpk")};
         return Scene{.kept = dir / "game.pok",
                      .expected = "Export failed: Could not read the POK file " + (dir / "game.pok").string() +
                                  ": File is too large for this PC loader.",
                      .named = dir / "game.pok",
                      .leavesAll = true};
       },
       [](TForm4& f, const fs::path&) { f.ExportProjectAsKpkClick(); }},
      {"send, an info image without a frame header", false,
       [](FileErrorsTest& t, const fs::path& dir) {
         const fs::path info = t.FramelessJpeg("info.jpg");
         t.ActiveProject([&](TKvGameProject& p) { p.infoImage = PathToU16(info); });
         // The temporary folder is the case's own, inside the tree that is compared, so a
         // half-made package left behind by the failed send would be noticed.
         t.tmp.emplace("TMPDIR", dir.string());
         testing::OnNextModal([](QDialog* d) { d->accept(); });
         SetSendFileToConsoleForTests([](QWidget*, const fs::path&, std::u16string_view, std::string& m) {
           m = "sent";
           return false;
         });
         return Scene{.kept = info,
                      .expected = "Could not build the package: Could not read the info image " + info.string() + ": " +
                                  kNoFrame,
                      .named = info,
                      .leavesAll = true};
       },
       [](TForm4& f, const fs::path&) { f.SendProjectToConsoleClick(); }},
      {"send, a title image without a frame header", false,
       [](FileErrorsTest& t, const fs::path& dir) {
         const fs::path title = t.FramelessJpeg("title.jpg");
         t.ActiveProject([&](TKvGameProject& p) { p.titleImage = PathToU16(title); });
         t.tmp.emplace("TMPDIR", dir.string());
         testing::OnNextModal([](QDialog* d) { d->accept(); });
         SetSendFileToConsoleForTests([](QWidget*, const fs::path&, std::u16string_view, std::string& m) {
           m = "sent";
           return false;
         });
         return Scene{.kept = title,
                      .expected = "Could not build the package: Could not read the title image " + title.string() +
                                  ": JPEG datastream contains no image",
                      .named = title,
                      .leavesAll = true};
       },
       [](TForm4& f, const fs::path&) { f.SendProjectToConsoleClick(); }},
      {"title image slot, a file without a frame header", false,
       [](FileErrorsTest& t, const fs::path&) {
         const fs::path title = t.FramelessJpeg("title.jpg");
         t.ActiveProject();
         t.dialogs.files = {QPath(title)};
         return Scene{.kept = title,
                      .expected = "Title image rejected: Could not read the title image " + title.string() + ": " + kNoFrame,
                      .named = title,
                      .leavesAll = true};
       },
       [](TForm4& f, const fs::path&) {
         // The driver has to exist before the double click, which does not return while a dialog
         // is open. Its first step leaves the slot's dialog with the choice to load a new file,
         // which leads to the queued name; the second closes the dialog that follows the refusal.
         test::ModalDriver driver({[](QDialog* d) { d->done(kSlotLoadNew); }, [](QDialog* d) { d->reject(); }});
         DoubleClick(f, kNodeTitleImage);
       }},
      {"info image slot, a file without a frame header", false,
       [](FileErrorsTest& t, const fs::path&) {
         const fs::path info = t.FramelessJpeg("info.jpg");
         t.ActiveProject();
         t.dialogs.files = {QPath(info)};
         return Scene{.kept = info,
                      .expected = "Info image rejected: Could not read the info image " + info.string() + ": " + kNoFrame,
                      .named = info,
                      .leavesAll = true};
       },
       [](TForm4& f, const fs::path&) {
         test::ModalDriver driver({[](QDialog* d) { d->done(kSlotLoadNew); }, [](QDialog* d) { d->reject(); }});
         DoubleClick(f, kNodeInfoImage);
       }},
      {"backgrounds window, a file without a frame header added", false,
       [](FileErrorsTest& t, const fs::path&) {
         const fs::path broken = t.FramelessJpeg("sea.jpg");
         t.ActiveProject();
         // Opened in arrange, so act finds the window ready and has only to press its button.
         t.form->ShowFxWindow(TKvFxWindow::Backgrounds);
         t.dialogs.files = {QPath(broken)};
         return Scene{.kept = broken,
                      .expected = "Background image rejected: Could not read the background B00 " + broken.string() +
                                  ": " + kNoFrame,
                      .named = broken,
                      .leavesAll = true};
       },
       [](TForm4&, const fs::path&) {
         // The form is reached through a global accessor, so a missing window ends the act here
         // instead of crashing on the click.
         ASSERT_NE(FxBackgroundForm(), nullptr);
         FxBackgroundForm()->AddButton->click();
       }},
  };
  return cases;
}

// One body serves the whole table: prepare the case, take the snapshots, run the command, then
// compare. The kept file is checked in every case; the other comparisons depend on what the scene
// asks for.
TEST_P(FileErrorsTest, NamesItsFileAndKeepsTheReason) {
  const FileErrorCase& c = GetParam();
  dir = top / c.name;
  fs::create_directories(dir);
  const Scene scene = c.arrange(*this, dir);
  if (!scene.commandLine.empty()) {
    args = scene.commandLine;
    // The qualified call skips this class's own TearDown, so hooks and dialog answers set by
    // arrange stay in force while the window is replaced by one that starts with the scene's
    // arguments.
    MainWindowFixture::TearDown();
    MainWindowFixture::SetUp();
    args.clear();
  }
  // The snapshots are taken only now, after arrange and after a possible restart of the window, so
  // that neither counts as a change made by the command.
  const std::string before = ReadFileToString(scene.kept);
  const auto filesBefore = test::FolderContents(top.path());
  const std::string projectsBefore = Projects();
  const std::string machineBefore = Machine();
  if (c.permission) {
    // When the suite runs as root, the child that performs the command is another user, who must
    // own the tree. Otherwise the command could fail for a reason other than the one arranged.
    test::HandTreeToChild(top.path());
    EXPECT_EQ(test::FailureMessageAsUser([&](std::string& m) {
                c.act(*form, dir);
                // True means that nothing failed, and the comparison with the expected text then
                // fails. In the other case the message travels back through m, because what a
                // child adds to its own copy of the dialogs is not seen here.
                if (dialogs.messages.empty()) return true;
                m = dialogs.messages.front().toStdString();
                return false;
              }),
              scene.expected);
  } else {
    c.act(*form, dir);
    // An ASSERT, since taking the front of an empty list is undefined.
    ASSERT_FALSE(dialogs.messages.empty());
    EXPECT_EQ(dialogs.messages.front().toStdString(), scene.expected);
  }
  EXPECT_EQ(ReadFileToString(scene.kept), before);
  // The list can be empty here without an error: after a run in a child the messages were
  // collected there, and the text has already been compared.
  if (!scene.named.empty() && !dialogs.messages.empty()) {
    EXPECT_EQ(Occurrences(dialogs.messages.front().toStdString(), scene.named.string()), 1u);
  }
  if (scene.leavesAll) {
    // Bad input is to be reported once, not again by each layer it passes through. The count is
    // taken from this process, so a case that runs in a child cannot ask for leavesAll.
    EXPECT_EQ(dialogs.messages.size(), 1u);
    // Covers the whole tree, so a new file, a removed one or a changed one fails the case even if
    // the kept file is untouched.
    EXPECT_EQ(test::FolderContents(top.path()), filesBefore);
    EXPECT_EQ(Projects(), projectsBefore);
    if (!scene.resetsMachine) {
      EXPECT_EQ(Machine(), machineBefore);
    }
  }
}

// CaseName turns each row's words into the test's name, so a single case can be picked with a
// filter. An added row becomes a test of its own without a change here.
INSTANTIATE_TEST_SUITE_P(EveryFailedSaveOrRead, FileErrorsTest, ::testing::ValuesIn(FileErrorsTest::Cases()), CaseName);

}  // namespace
}  // namespace kvl
