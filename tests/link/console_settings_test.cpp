/*
 * Checks how the console connection settings are located, read, written and protected on disk. A
 * typical test writes an INI file, directly or through Save, reads it back with Load and compares
 * the four fields. Both helpers share one pair of paths, the INI file and the key folder, and a
 * sealed password comes back only while the key that sealed it is still in that folder. Some tests
 * therefore change one side alone, the file, the key or the rename step, to show what happens to
 * the other.
 */
#include "link/console_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "common/file_io.h"
#include "common/text_codec.h"
#include "link/ini_file.h"
#include "link/password_protect.h"
#include "link_test_support.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;
using test::ReadText;
using test::WriteText;

// Googletest builds a new fixture for each test, so the temporary folder, and with it the INI file
// and the key, starts out empty every time.
class ConsoleSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp_.path().empty());
    files_ = {tmp_.path() / "KorvelPCTool.ini", tmp_.path() / "config" / "korvel-pc-tool"};
  }
  // The hook is set through a free function and outlives the fixture; clearing it here keeps a
  // test that ends early from failing the saves of the next one.
  void TearDown() override { SetRenameHookForTests(nullptr); }

  TConsoleSettings Load() const { return LoadConsoleSettings(files_); }
  void Save(const TConsoleSettings& s) {
    std::string message;
    // A failed ASSERT returns from this helper only, so the calling test still runs on after a
    // failed save.
    ASSERT_TRUE(SaveConsoleSettings(s, files_, message)) << message;
  }

  test::TempDir tmp_;
  TConsoleSettingsFiles files_;
};

void ExpectSettings(const TConsoleSettings& s, std::u16string host, std::u16string user, std::u16string password,
                    std::u16string dir) {
  EXPECT_EQ(s.Host, host);
  EXPECT_EQ(s.User, user);
  EXPECT_EQ(s.Password, password);
  EXPECT_EQ(s.RemoteDir, dir);
}

TEST(ConsoleSettingsPath, IsTheExecutableNameWithIni) {
  const std::pair<const char*, const char*> cases[] = {
      {"/opt/korvel/KorvelPCTool", "/opt/korvel/KorvelPCTool.ini"},
      {"/opt/korvel/KorvelPCTool.exe", "/opt/korvel/KorvelPCTool.ini"},
      {"/opt/korvel/tool.v2.bin", "/opt/korvel/tool.v2.ini"},
      {"/opt/kor.vel/tool", "/opt/kor.vel/tool.ini"},  // a dot in a folder name does not count
      {"/home/u/renamed copy", "/home/u/renamed copy.ini"},
  };
  // Only the last extension is exchanged: tool.v2.bin loses .bin and keeps .v2, while a name
  // without a dot just gains .ini.
  for (const auto& [exe, ini] : cases) EXPECT_EQ(SettingsFilePathFor(exe), fs::path(ini)) << exe;

  char self[PATH_MAX];
  // readlink adds no terminating zero, so the string below is built from the returned length.
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  // Appending .ini agrees with the table above only while the test program's own file name has no
  // dot in it.
  EXPECT_EQ(SettingsFilePath(), fs::path(std::string(self, static_cast<size_t>(n)) + ".ini"));
}

TEST_F(ConsoleSettingsTest, MissingFileGivesTheDefaultsAndIsNotCreated) {
  ExpectSettings(Load(), u"" KVL_TEST_DEFAULT_HOST, u"kvl", u"" KVL_TEST_FACTORY_PASSWORD, u"/KVL_SYSTEM/LIBRARY/");
  EXPECT_FALSE(fs::exists(files_.iniPath));
  EXPECT_FALSE(fs::exists(files_.keyFolder));
}

struct ReadCase {
  const char* name;
  std::string file;
  std::u16string host, user, password, dir;
};

// Quotes shield blanks: User="  spaced  " loses one pair of quotes and keeps the two blanks on
// either side. A missing key falls back to its default, whereas a key that is present but empty,
// or a marked password that cannot be opened, reads as empty.
TEST_F(ConsoleSettingsTest, ReadingFollowsTheProfileRules) {
  const std::u16string defHost = u"" KVL_TEST_DEFAULT_HOST;
  const std::u16string defPass = u"" KVL_TEST_FACTORY_PASSWORD;
  const std::u16string defDir = u"/KVL_SYSTEM/LIBRARY/";
  const ReadCase cases[] = {
      {"empty value is empty, missing key is the default", "[Console]\nHost=\nUser=me\n", u"", u"me", defPass, defDir},
      {"no section", "[Other]\nHost=elsewhere\n", defHost, u"kvl", defPass, defDir},
      {"blanks and quotes dropped", "[Console]\nHost =  10.0.0.7 \t\nUser=\"  spaced  \"\nRemoteDir='/G/'\n",
       u"10.0.0.7", u"  spaced  ", defPass, u"/G/"},
      {"unmatched quote kept", "[Console]\nUser=\"half\n", defHost, u"\"half", defPass, defDir},
      {"names without case, CRLF lines", "[console]\r\nHOST=h.local\r\nuser=u\r\n", u"h.local", u"u", defPass,
       defDir},
      {"first section of the name wins, later keys of other sections ignored",
       "[Console]\nHost=one\n[Extra]\nUser=other\n[Console]\nHost=two\n", u"one", u"kvl", defPass, defDir},
      {"clear-text password", "[Console]\nPassword=secret word\n", defHost, u"kvl", u"secret word", defDir},
      {"value with an equals sign", "[Console]\nPassword=a=b\n", defHost, u"kvl", u"a=b", defDir},
      {"Windows-1252 file", "[Console]\nUser=Jos\xE9\n", defHost, u"Jos\u00E9", defPass, defDir},
      {"UTF-8 with byte-order mark", "\xEF\xBB\xBF[Console]\nUser=Jos\xC3\xA9\n", defHost, u"Jos\u00E9", defPass,
       defDir},
      {"damaged protected password reads empty", "[Console]\nPassword={kvl-secretbox}not base64!\n", defHost,
       u"kvl", u"", defDir},
      {"marker with nothing after it reads empty", "[Console]\nPassword={kvl-secretbox}\n", defHost, u"kvl", u"",
       defDir},
      {"marker with too little for a sealed box reads empty", "[Console]\nPassword={kvl-secretbox}QUJD\n", defHost,
       u"kvl", u"", defDir},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteText(files_.iniPath, c.file);
    ExpectSettings(Load(), c.host, c.user, c.password, c.dir);
  }
}

TEST_F(ConsoleSettingsTest, LongValuesAreCutAt2047Characters) {
  WriteText(files_.iniPath, "[Console]\nRemoteDir=" + std::string(3000, 'd') + "\n");
  EXPECT_EQ(Load().RemoteDir, std::u16string(2047, u'd'));
}

TEST_F(ConsoleSettingsTest, NewFileGetsTheFourKeysInOrderWithTheProtectedPassword) {
  Save({u"192.168.1.20", u"kvl", u"pass word", u"/KVL_SYSTEM/LIBRARY/"});
  std::string text = ReadText(files_.iniPath);
  // npos is the largest size_t, so a key that was not found breaks the chain below: a missing User
  // makes user < password false. Nothing comes after dir, so it is compared with npos by itself.
  size_t host = text.find("\nHost=192.168.1.20\n"), user = text.find("\nUser=kvl\n"),
         password = text.find("\nPassword={kvl-secretbox}"), dir = text.find("\nRemoteDir=/KVL_SYSTEM/LIBRARY/\n");
  EXPECT_EQ(text.rfind("[Console]\n", 0), 0u) << text;
  EXPECT_TRUE(host < user && user < password && password < dir && dir != std::string::npos) << text;
  EXPECT_EQ(text.find("pass word"), std::string::npos) << "the password is in clear text";
  ExpectSettings(Load(), u"192.168.1.20", u"kvl", u"pass word", u"/KVL_SYSTEM/LIBRARY/");
}

TEST_F(ConsoleSettingsTest, ClearTextPasswordIsRewrittenProtected) {
  WriteText(files_.iniPath, "; written by hand\r\n[Window]\r\nLeft=10\r\n[Console]\r\nPassword=hunter2\r\n"
                            "Host=console.local\r\n\r\n[Tail]\r\nX=1\r\n");
  TConsoleSettings s = Load();
  EXPECT_EQ(s.Password, u"hunter2");
  Save(s);
  std::string text = ReadText(files_.iniPath);
  EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
  // Other lines stay, keys keep their places, new ones join the section,
  // and the file keeps its line ends.
  EXPECT_EQ(text.rfind("; written by hand\r\n[Window]\r\nLeft=10\r\n[Console]\r\nPassword={kvl-secretbox}", 0), 0u)
      << text;
  // The file had no User or RemoteDir. Load filled in their defaults, and Save then added both
  // after Host, ahead of the blank line that closes the section.
  EXPECT_NE(text.find("\r\nHost=console.local\r\nUser=kvl\r\nRemoteDir=/KVL_SYSTEM/LIBRARY/\r\n\r\n[Tail]\r\nX=1\r\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(Load().Password, u"hunter2");
}

TEST_F(ConsoleSettingsTest, BlanksAndQuotesAtTheEndsSurviveASave) {
  // The reader drops blanks around a value and one pair of matching quotes,
  // so such values go into the file quoted.
  const std::u16string values[] = {u"  kvl", u"kvl\t", u" a b ", u"\"quoted\"", u"'single'", u"\"", u"a\"",
                                   u"\"  \""};
  // Written bare, "quoted" would come back without its quotes; inside a second pair it loses only
  // the outer one. The folder has a slash in front, so only blanks or quotes at its end are at
  // risk there.
  for (const std::u16string& v : values) {
    SCOPED_TRACE(Utf16ToUtf8(v));
    Save({u"h", v, u"pw", u"/" + v});
    ExpectSettings(Load(), u"h", v, u"pw", u"/" + v);
  }
  Save({u"h", u"  kvl", u"pw", u"/plain/"});
  const std::string text = ReadText(files_.iniPath);
  EXPECT_NE(text.find("\nUser=\"  kvl\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nRemoteDir=/plain/\n"), std::string::npos) << text;
}

TEST_F(ConsoleSettingsTest, EmptyValuesSurviveASaveAsEmpty) {
  // Empty values must be written as keys with nothing after the equals sign; were the keys left
  // out, Load would return the defaults, such as kvl for the user.
  Save({u"", u"", u"", u""});
  ExpectSettings(Load(), u"", u"", u"", u"");
}

TEST_F(ConsoleSettingsTest, KeyFileIsPrivateAndKeptAcrossSaves) {
  Save({u"h", u"u", u"first", u"/"});
  const fs::path keyFile = KeyFilePath(files_.keyFolder);
  struct stat st {};
  ASSERT_EQ(::stat(keyFile.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(::stat(files_.keyFolder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  const std::string key = ReadText(keyFile);
  EXPECT_EQ(key.size(), 32u);
  const std::string firstFile = ReadText(files_.iniPath);

  Save({u"h", u"u", u"first", u"/"});
  EXPECT_EQ(ReadText(keyFile), key);
  // A fresh nonce each time: the same password never gives the same text.
  EXPECT_NE(ReadText(files_.iniPath), firstFile);
  EXPECT_EQ(Load().Password, u"first");
}

TEST_F(ConsoleSettingsTest, PasswordSealedUnderAnotherKeyReadsEmpty) {
  Save({u"h", u"u", u"mine", u"/"});
  // Same INI file, different key folder: the sealed text is intact but there is no key to open it,
  // so the password reads as empty and not as the factory default.
  TConsoleSettingsFiles otherUser = files_;
  otherUser.keyFolder = tmp_.path() / "other-user";
  EXPECT_EQ(LoadConsoleSettings(otherUser).Password, u"");
  EXPECT_FALSE(fs::exists(otherUser.keyFolder)) << "reading never makes a key";

  // A damaged key is replaced on the next save, which then reads back.
  WriteText(KeyFilePath(files_.keyFolder), "short");
  // Five bytes are too few for the 32-byte key, so the password sealed by the first save can no
  // longer be opened.
  EXPECT_EQ(Load().Password, u"");
  Save({u"h", u"u", u"again", u"/"});
  EXPECT_EQ(Load().Password, u"again");
}

TEST_F(ConsoleSettingsTest, DefaultKeyFolderFollowsXdgConfigHome) {
  const char* old = std::getenv("XDG_CONFIG_HOME");
  // Copied because the setenv below may invalidate the pointer that getenv returned.
  std::string saved = old ? old : "";
  ::setenv("XDG_CONFIG_HOME", tmp_.path().c_str(), 1);
  EXPECT_EQ(DefaultKeyFolder(), tmp_.path() / "korvel-pc-tool");
  ::unsetenv("XDG_CONFIG_HOME");
  if (const char* home = std::getenv("HOME")) {
    EXPECT_EQ(DefaultKeyFolder(), fs::path(home) / ".config" / "korvel-pc-tool");
  }
  // The environment belongs to the whole process, so later tests would see the change. If the
  // variable was not set before, the unsetenv above has already restored that state.
  if (old) ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
}

TEST_F(ConsoleSettingsTest, FailedSaveReportsAndLeavesTheFileAsItWas) {
  Save({u"before", u"u", u"old secret", u"/"});
  const std::string before = ReadText(files_.iniPath);

  SetRenameHookForTests([](const fs::path&, const fs::path&) { return false; });
  std::string message;
  EXPECT_FALSE(SaveConsoleSettings({u"after", u"u", u"new secret", u"/"}, files_, message));
  // Cleared before the cases below, so that each of those fails for its own reason.
  SetRenameHookForTests(nullptr);
  EXPECT_EQ(message.rfind("Could not write " + files_.iniPath.string() + ": ", 0), 0u) << message;
  EXPECT_EQ(ReadText(files_.iniPath), before);
  ExpectSettings(Load(), u"before", u"u", u"old secret", u"/");

  // The second case asks for a folder beneath KorvelPCTool.ini, which the first Save made a
  // regular file, so the key folder cannot be created.
  const std::pair<TConsoleSettingsFiles, const char*> failing[] = {
      {{tmp_.path() / "no such folder" / "KorvelPCTool.ini", files_.keyFolder}, "folder missing"},
      {{files_.iniPath, tmp_.path() / "KorvelPCTool.ini" / "keys"}, "key folder cannot be made"},
  };
  for (const auto& [files, name] : failing) {
    EXPECT_FALSE(SaveConsoleSettings({u"x", u"u", u"new secret", u"/"}, files, message)) << name;
    EXPECT_EQ(message.rfind("Could not write " + files.iniPath.string() + ": ", 0), 0u) << message;
    EXPECT_EQ(message.find("new secret"), std::string::npos) << message;
  }
  EXPECT_EQ(ReadText(files_.iniPath), before);

  // A line break would turn the rest of the value into keys of its own.
  EXPECT_FALSE(SaveConsoleSettings({u"h\nPassword=x", u"u", u"p", u"/"}, files_, message));
  EXPECT_EQ(ReadText(files_.iniPath), before);
}

// Sections and keys match without regard to case: "a" finds [A], and Y=4 takes the place of y=2
// with the new spelling. The new key z goes in before the blank line that ends [A], the unknown
// section C is added at the end, and the byte-order mark stays.
TEST(IniFile, WritesIntoTheRightSectionAndKeepsTheRest) {
  test::TempDir tmp;
  const fs::path path = tmp.path() / "a.ini";
  WriteText(path, "\xEF\xBB\xBF[A]\nx=1\n\n[B]\ny=2\n");
  TIniFile ini(path);
  std::string error;
  ASSERT_TRUE(ini.Load(error)) << error;
  EXPECT_TRUE(ini.WriteString(u"a", u"z", u"3"));
  EXPECT_TRUE(ini.WriteString(u"B", u"Y", u"4"));
  EXPECT_TRUE(ini.WriteString(u"C", u"w", u"5"));
  ASSERT_TRUE(ini.UpdateFile(error)) << error;
  EXPECT_EQ(ReadText(path), "\xEF\xBB\xBF[A]\nx=1\nz=3\n\n[B]\nY=4\n[C]\nw=5\n");

  // A folder is no settings file.
  TIniFile folder(tmp.path());
  EXPECT_FALSE(folder.Load(error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace kvl
