// Per-user file associations, checked with the desktop's own tools (gio,
// update-mime-database, desktop-file-validate) on temporary XDG folders.
#include "tools/file_associations.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Registers the program for its three file types in a throwaway data and config folder, then
// checks the result from two sides: the text of the files written, and what the desktop's tools
// make of them. The fixture holds the places, a stub program and the last message, and most tests
// register first and then change one thing to see whether the registration still counts as
// current. ReadFile gives an empty string for a file that cannot be opened, so a missing file
// shows up as a failed comparison and not as an exception.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// No real image: the text names the type index and size it was asked for, so a test can tell that
// the right icon landed at the right path.
ByteBuffer FakeIcon(size_t typeIndex, int size) {
  const std::string text = "icon " + std::to_string(typeIndex) + " " + std::to_string(size);
  return ByteBuffer(text.begin(), text.end());
}

// mimeapps.list as registering writes it into an empty config folder.
constexpr const char* kOnlyOurs =
    "[Default Applications]\n"
    "application/x-korvel-kpk=korvel-pc-tool.desktop;\n"
    "application/x-korvel-kvlproj=korvel-pc-tool.desktop;\n"
    "application/x-korvel-kvldash=korvel-pc-tool.desktop;\n"
    "\n"
    "[Added Associations]\n"
    "application/x-korvel-kpk=korvel-pc-tool.desktop;\n"
    "application/x-korvel-kvlproj=korvel-pc-tool.desktop;\n"
    "application/x-korvel-kvldash=korvel-pc-tool.desktop;\n";

// Everything lies under dir, so the user's own associations are not touched. GoogleTest builds a
// new fixture for each test, so no registration carries over to the next.
class FileAssociations : public ::testing::Test {
 protected:
  void SetUp() override {
    // The data and config folders are only named here, not created. Registering has to make them,
    // and a test can take a missing data folder as proof that nothing was written.
    places.dataHome = dir / "data";
    places.configHome = dir / "config";
    // A program path that needs every kind of quoting a desktop entry has.
    const fs::path programDir = dir / "my \"tool\" $HOME `x` \\ dir";
    fs::create_directories(programDir);
    places.executable = programDir / "korvel pc tool";
    WriteStub(places.executable);
  }
  void WriteStub(const fs::path& path) {
    // The shell's printf repeats its format for each argument, so the program path and every file
    // passed get a line of their own: opening one file gives two lines. The script needs the
    // execute bit set below, or the desktop could not launch it.
    test::WriteStringToFile(path, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" + (dir / "opened.txt").string() + "'\n");
    ::chmod(path.c_str(), 0755);
  }
  // Runs a command with the temporary XDG folders; returns its output.
  std::string Run(const std::string& command, int* status = nullptr) {
    // The variables are set through env for this one command, so the test process keeps its own.
    // Errors are folded into the output to show in a failure message. The paths stand in single
    // quotes and so must not contain one.
    const std::string full = "env XDG_DATA_HOME='" + places.dataHome.string() + "' XDG_CONFIG_HOME='" +
                             places.configHome.string() + "' " + command + " 2>&1";
    FILE* pipe = ::popen(full.c_str(), "r");
    std::string out;
    char buffer[512];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    // This is the wait status, not the bare exit code; 0 still means that the command ended
    // normally with code 0. It is -1 when the pipe could not be opened.
    const int rc = pipe ? ::pclose(pipe) : -1;
    if (status) *status = rc;
    return out;
  }
  // Maps each path to its content, so that two registrations can be compared in one step. The
  // globs2 file is included although update-mime-database generates it, because the types take
  // effect through it.
  std::map<std::string, std::string> OwnFiles() {
    std::map<std::string, std::string> files;
    for (size_t i = 0; i < kAssocTypes.size(); ++i)
      for (int size : kAssocIconSizes) files[AssocIconPath(places, i, size)] = ReadFile(AssocIconPath(places, i, size));
    for (const fs::path& p : {MimePackagePath(places), DesktopEntryPath(places), MimeAppsListPath(places),
                              places.dataHome / "mime" / "globs2"})
      files[p] = ReadFile(p);
    return files;
  }
  bool Register() {
    // Emptied first, so that a failure prints only what this call reported.
    message.clear();
    return RegisterFileAssociations(places, FakeIcon, message);
  }
  TempDir dir;
  TKvAssocPlaces places;
  std::string message;
};

TEST_F(FileAssociations, RegisterMakesTheDesktopOpenThePackagesWithTheProgram) {
  EXPECT_FALSE(AreFileAssociationsCurrent(places));
  ASSERT_TRUE(Register()) << message;
  EXPECT_EQ(message, ".kpk, .kvlproj and .kvldash now open in this tool.");
  EXPECT_TRUE(AreFileAssociationsCurrent(places));

  // Two layers of escaping meet here. Quoting an Exec argument puts a backslash before each quote,
  // backtick, dollar sign and backslash; the desktop entry's string rules then double every
  // backslash. In the file a quote is therefore preceded by two backslashes, and the single
  // backslash in the folder name becomes four. The %f stays outside the quotes, where it is
  // replaced by the file to open.
  const std::string exec = "\"" + (dir.path() / "my \\\\\"tool\\\\\" \\\\$HOME \\\\`x\\\\` \\\\\\\\ dir").string() +
                           "/korvel pc tool\" %f";
  const std::string desktop = ReadFile(DesktopEntryPath(places));
  EXPECT_EQ(desktop, DesktopEntryText(exec));
  EXPECT_NE(desktop.find("\nExec=" + exec + "\n"), std::string::npos) << desktop;
  EXPECT_NE(desktop.find("\nMimeType=application/x-korvel-kpk;application/x-korvel-kvlproj;"
                         "application/x-korvel-kvldash;\n"),
            std::string::npos);
  EXPECT_EQ(ReadFile(MimePackagePath(places)), MimePackageText());
  EXPECT_EQ(ReadFile(MimeAppsListPath(places)), kOnlyOurs);
  // The desktop database was refreshed with the entry's types.
  const std::string cache = ReadFile(places.dataHome / "applications" / "mimeinfo.cache");
  EXPECT_NE(cache.find("application/x-korvel-kvldash=korvel-pc-tool.desktop;"), std::string::npos) << cache;
  EXPECT_EQ(ReadFile(AssocIconPath(places, 2, 48)), "icon 2 48");
  EXPECT_TRUE(fs::exists(places.dataHome / "icons/hicolor/256x256/mimetypes/application-x-korvel-kvldash.png"));
  EXPECT_TRUE(fs::exists(places.dataHome / "icons/hicolor/16x16/mimetypes/application-x-korvel-kpk.png"));

  int status = -1;
  const std::string validate = Run("desktop-file-validate '" + DesktopEntryPath(places).string() + "'", &status);
  EXPECT_EQ(status, 0) << validate;

  // The desktop sees the types and launches the program with the file.
  const struct {
    const char* name;
    const char* type;
  } files[] = {{"x.kpk", "application/x-korvel-kpk"},
               {"p.KVLPROJ", "application/x-korvel-kvlproj"},
               {"d.kvldash", "application/x-korvel-kvldash"}};
  for (const auto& f : files) {
    // The length is given because the text holds a zero byte, at which a plain literal would end
    // after "KPK". All three files have the same bytes, so their different types can only come
    // from their names; p.KVLPROJ shows that case does not matter.
    test::WriteStringToFile(dir / f.name, std::string("KPK\0\x01\x02 some bytes", 17));
    const std::string info = Run("gio info -a standard::content-type '" + (dir / f.name).string() + "'");
    EXPECT_NE(info.find(std::string("standard::content-type: ") + f.type), std::string::npos) << info;
  }
  // "Open with" offers the program for each type.
  for (const TKvAssocType& type : kAssocTypes) {
    const std::string apps = Run(std::string("gio mime ") + type.mimeType);
    const size_t recommended = apps.find("Recommended applications:");
    ASSERT_NE(recommended, std::string::npos) << apps;
    // The search starts at the "Recommended" heading, because gio also names the program further
    // up as the default, which would hide a missing entry in this list.
    EXPECT_NE(apps.find(kAssocDesktopId, recommended), std::string::npos) << apps;
  }
  const fs::path opened = dir / "opened.txt";
  const std::string out = Run("gio open '" + (dir / "x.kpk").string() + "'", &status);
  EXPECT_EQ(status, 0) << out;
  // The launched script writes its two lines at once; wait for the second.
  const auto twoLines = [&] {
    const std::string text = ReadFile(opened);
    return std::count(text.begin(), text.end(), '\n') >= 2;
  };
  // The command may return before the launched program has written its file, so this polls for up
  // to 600 times 50 ms, or 30 seconds. After that the comparison below fails and shows what was
  // there.
  for (int i = 0; i < 600 && !twoLines(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The first line is the program's path as the script received it, with no escaping left, so it
  // proves that the quoting in Exec survives the whole launch.
  EXPECT_EQ(ReadFile(opened), places.executable.string() + "\n" + (dir / "x.kpk").string() + "\n");

  // Twice gives the same files.
  const auto first = OwnFiles();
  ASSERT_TRUE(Register()) << message;
  EXPECT_EQ(OwnFiles(), first);
}

TEST_F(FileAssociations, CurrentOnlyWhileEverythingStillNamesThisProgram) {
  ASSERT_TRUE(Register()) << message;
  ASSERT_TRUE(AreFileAssociationsCurrent(places));

  // Another copy of the program.
  TKvAssocPlaces moved = places;
  // Only the expected program path changes; the files on disk still name the first one.
  moved.executable = dir / "elsewhere" / "korvel pc tool";
  EXPECT_FALSE(AreFileAssociationsCurrent(moved));
  moved.executable = places.executable.parent_path() / "Korvel pc tool";  // paths compare exactly
  EXPECT_FALSE(AreFileAssociationsCurrent(moved));

  // A default taken away.
  const std::string apps = ReadFile(MimeAppsListPath(places));
  // The kvlproj line is left out: one type of the three without its default is enough to make the
  // registration stale.
  test::WriteStringToFile(MimeAppsListPath(places), "[Default Applications]\n"
                                                    "application/x-korvel-kpk=korvel-pc-tool.desktop;\n"
                                                    "application/x-korvel-kvldash=korvel-pc-tool.desktop;\n");
  EXPECT_FALSE(AreFileAssociationsCurrent(places));
  // Being in the list is not enough. The first program is the default, and here other.desktop
  // stands before this one for kpk.
  test::WriteStringToFile(MimeAppsListPath(places), "[Default Applications]\n"
                                                    "application/x-korvel-kpk=other.desktop;korvel-pc-tool.desktop;\n"
                                                    "application/x-korvel-kvlproj=korvel-pc-tool.desktop;\n"
                                                    "application/x-korvel-kvldash=korvel-pc-tool.desktop;\n");
  EXPECT_FALSE(AreFileAssociationsCurrent(places));
  // Still the default, but no longer offered under "Open with" (as an
  // older registration left it).
  test::WriteStringToFile(MimeAppsListPath(places), "[Default Applications]\n"
                                                    "application/x-korvel-kpk=korvel-pc-tool.desktop;\n"
                                                    "application/x-korvel-kvlproj=korvel-pc-tool.desktop;\n"
                                                    "application/x-korvel-kvldash=korvel-pc-tool.desktop;\n"
                                                    "[Added Associations]\n"
                                                    "application/x-korvel-kpk=korvel-pc-tool.desktop;\n"
                                                    "application/x-korvel-kvlproj=other.desktop;\n");
  EXPECT_FALSE(AreFileAssociationsCurrent(places));
  // Puts back the registered text, so that the glob check below starts from a current state and
  // can fail only because of the glob.
  test::WriteStringToFile(MimeAppsListPath(places), apps);
  EXPECT_TRUE(AreFileAssociationsCurrent(places));

  // The glob taken over by another type.
  const std::string globs = ReadFile(places.dataHome / "mime" / "globs2");
  // A globs2 line holds weight, type and pattern, and the higher weight wins. The extra line
  // claims *.kpk for another type while the program's own lines stay in place.
  test::WriteStringToFile(places.dataHome / "mime" / "globs2", globs + "80:application/x-other:*.kpk\n");
  EXPECT_FALSE(AreFileAssociationsCurrent(places));
  test::WriteStringToFile(places.dataHome / "mime" / "globs2", globs);
  EXPECT_TRUE(AreFileAssociationsCurrent(places));

  // Registering repairs it.
  test::WriteStringToFile(MimeAppsListPath(places), "");
  EXPECT_FALSE(AreFileAssociationsCurrent(places));
  ASSERT_TRUE(Register()) << message;
  EXPECT_TRUE(AreFileAssociationsCurrent(places));
}

// The two sections are merged differently. Under defaults this program replaces whatever was set
// for its types, while under added associations it moves to the front and the others stay: hex,
// korvel, zip becomes korvel, hex, zip. A type already listed keeps its line's place and loses
// duplicates, which is why kvlproj comes before kpk in the third case. Missing types follow at the
// end of the section, and a missing section goes at the end of the file. Comments and other types'
// lines are left alone.
TEST_F(FileAssociations, OtherDefaultsAreKept) {
  const struct {
    const char* before;
    const char* after;
  } cases[] = {
      {"", kOnlyOurs},
      {"[Added Associations]\ntext/plain=gedit.desktop;\n",
       "[Added Associations]\ntext/plain=gedit.desktop;\n"
       "application/x-korvel-kpk=korvel-pc-tool.desktop;\n"
       "application/x-korvel-kvlproj=korvel-pc-tool.desktop;\n"
       "application/x-korvel-kvldash=korvel-pc-tool.desktop;\n\n[Default Applications]\n"
       "application/x-korvel-kpk=korvel-pc-tool.desktop;\n"
       "application/x-korvel-kvlproj=korvel-pc-tool.desktop;\n"
       "application/x-korvel-kvldash=korvel-pc-tool.desktop;\n"},
      {"[Default Applications]\n# mine\ntext/plain=gedit.desktop;\napplication/x-korvel-kvlproj = old.desktop;\n"
       "application/x-korvel-kvlproj=older.desktop;\n\n[Added Associations]\nimage/png=gimp.desktop;\n",
       "[Default Applications]\n# mine\ntext/plain=gedit.desktop;\n"
       "application/x-korvel-kvlproj=korvel-pc-tool.desktop;\n"
       "application/x-korvel-kpk=korvel-pc-tool.desktop;\n"
       "application/x-korvel-kvldash=korvel-pc-tool.desktop;\n\n[Added Associations]\nimage/png=gimp.desktop;\n"
       "application/x-korvel-kpk=korvel-pc-tool.desktop;\n"
       "application/x-korvel-kvlproj=korvel-pc-tool.desktop;\n"
       "application/x-korvel-kvldash=korvel-pc-tool.desktop;\n"},
      // The user's other programs for a type stay on offer, after this one.
      {"[Added Associations]\napplication/x-korvel-kpk=hex.desktop;korvel-pc-tool.desktop;zip.desktop\n"
       "application/x-korvel-kvldash = korvel-pc-tool.desktop;\n\n[Removed Associations]\ntext/plain=x.desktop;\n",
       "[Added Associations]\napplication/x-korvel-kpk=korvel-pc-tool.desktop;hex.desktop;zip.desktop;\n"
       "application/x-korvel-kvldash=korvel-pc-tool.desktop;\n"
       "application/x-korvel-kvlproj=korvel-pc-tool.desktop;\n\n[Removed Associations]\ntext/plain=x.desktop;\n\n"
       "[Default Applications]\n"
       "application/x-korvel-kpk=korvel-pc-tool.desktop;\n"
       "application/x-korvel-kvlproj=korvel-pc-tool.desktop;\n"
       "application/x-korvel-kvldash=korvel-pc-tool.desktop;\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(MergeMimeAppsList(c.before), c.after) << c.before;

  fs::create_directories(places.configHome);
  // The third case again, now through a real file, to show that registering merges with what is on
  // disk instead of overwriting it.
  test::WriteStringToFile(MimeAppsListPath(places), cases[2].before);
  ASSERT_TRUE(Register()) << message;
  EXPECT_EQ(ReadFile(MimeAppsListPath(places)), cases[2].after);
}

TEST_F(FileAssociations, RefusedPathsAndUnwritableFolders) {
  // A "%" cannot be named in Exec; nothing is written.
  TKvAssocPlaces percent = places;
  percent.executable = dir / "100% tool" / "korvel";
  EXPECT_FALSE(RegisterFileAssociations(percent, FakeIcon, message));
  EXPECT_NE(message.find("\"%\""), std::string::npos) << message;
  // The copy shares its data folder with places, so its absence shows that the path was refused
  // before any writing began.
  EXPECT_FALSE(fs::exists(places.dataHome));
  EXPECT_FALSE(AreFileAssociationsCurrent(percent));

  // The data folder lies under a plain file.
  test::WriteStringToFile(dir / "plain", "x");
  TKvAssocPlaces blocked = places;
  // No folder can be made below a plain file, whoever runs the test; taking away write permission
  // would not stop root.
  blocked.dataHome = dir / "plain" / "share";
  EXPECT_FALSE(RegisterFileAssociations(blocked, FakeIcon, message));
  // Searching backwards from position 0 can match only at the very start, so this checks that the
  // message begins with the prefix.
  EXPECT_EQ(message.rfind(kAssocFailedPrefix, 0), 0u) << message;
  EXPECT_NE(message.find((dir / "plain").string()), std::string::npos) << message;
  EXPECT_FALSE(AreFileAssociationsCurrent(blocked));

  // The config folder cannot take mimeapps.list.
  TKvAssocPlaces noConfig = places;
  // The data folder is usable this time, so the refusal can come only from the config side.
  noConfig.configHome = dir / "plain" / "config";
  EXPECT_FALSE(RegisterFileAssociations(noConfig, FakeIcon, message));
  EXPECT_EQ(message.rfind(kAssocFailedPrefix, 0), 0u) << message;

  // A mimeapps.list that cannot be read is named with the reason, and stays.
  fs::create_directories(MimeAppsListPath(places));
  // A folder stands where the file should be, so reading fails with EISDIR even for root. Treating
  // that as an empty list would lose the user's settings, hence the refusal.
  EXPECT_FALSE(Register());
  EXPECT_EQ(message, std::string(kAssocFailedPrefix) + "could not read " + MimeAppsListPath(places).string() +
                         ": " + std::strerror(EISDIR));
  EXPECT_TRUE(fs::is_directory(MimeAppsListPath(places)));
}

TEST_F(FileAssociations, WithoutTheDesktopDatabaseToolTheRestIsStillWritten) {
  // A PATH with update-mime-database but no update-desktop-database.
  const fs::path bin = dir / "bin";
  fs::create_directories(bin);
  fs::path tool;
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  // Goes through PATH entry by entry until the tool is found. With "/a:/b" the first pass takes
  // positions 0 to 2; the second starts at 3, finds no colon and is cut off at the size, 5; start
  // is then 6 and the loop ends. An empty entry gives a bare file name, looked up in the current
  // folder.
  for (size_t start = 0; tool.empty() && start <= path.size();) {
    const size_t end = std::min(path.find(':', start), path.size());
    const fs::path candidate = fs::path(path.substr(start, end - start)) / "update-mime-database";
    if (::access(candidate.c_str(), X_OK) == 0) tool = candidate;
    start = end + 1;
  }
  ASSERT_FALSE(tool.empty());
  fs::create_symlink(tool, bin / "update-mime-database");
  {
    // PATH holds only the folder with the one link while registering runs; the block ends before
    // the checks.
    const test::ScopedEnv path("PATH", bin.string());
    ASSERT_TRUE(Register()) << message;
  }
  EXPECT_EQ(message, kAssocDoneMessage);
  // Without this cache it is certain that update-desktop-database did not run. The checks around
  // it show that this counts neither as a failure nor as an outdated registration.
  EXPECT_FALSE(fs::exists(places.dataHome / "applications" / "mimeinfo.cache"));
  EXPECT_EQ(ReadFile(MimeAppsListPath(places)), kOnlyOurs);
  EXPECT_TRUE(AreFileAssociationsCurrent(places));
}

TEST(FileAssociationPlaces, FromTheEnvironment) {
  const test::ScopedEnv data("XDG_DATA_HOME", "/x/data");
  // The XDG rules accept only absolute paths, so a relative one is treated as unset and the config
  // folder falls back to .config in the home folder.
  const test::ScopedEnv config("XDG_CONFIG_HOME", "relative/ignored");
  const TKvAssocPlaces p = AssociationPlacesFromEnvironment("/opt/k/tool");
  EXPECT_EQ(p.dataHome, fs::path("/x/data"));
  EXPECT_EQ(p.configHome, fs::path(std::getenv("HOME") ? std::getenv("HOME") : "/") / ".config");
  EXPECT_EQ(p.executable, fs::path("/opt/k/tool"));
}

}  // namespace
}  // namespace kvl
