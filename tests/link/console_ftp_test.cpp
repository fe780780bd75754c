#include "link/console_ftp.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <random>
#include <stdexcept>

#include "common/text_codec.h"
#include "link/link_dialog_rules.h"
#include "link_test_support.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;
using test::ReadText;
using test::WriteText;

const std::string kNothingChanged = "Cancelled. Nothing on the console was changed.";
const std::string kCancelledWhileSending = "Cancelled while sending. The file on the console may be incomplete.";
const std::string kIncompleteSentence = "\r\n\r\nThe file on the console may be incomplete.";

using Clock = std::chrono::steady_clock;

// The advice names the host's firewall and a rule to let the console's data
// connection in; a rule needs an address, not a name. It follows "this PC's ".
std::string FirewallAdvice(const std::string& from) {
  return "firewall (ufw, firewalld or nftables rules) is almost certainly blocking it. The console has to open a "
         "connection back to this PC (active FTP) on a port picked for each transfer, so allow incoming TCP "
         "connections from the console, for example: sudo ufw allow from " +
         from + " proto tcp, or: sudo firewall-cmd --zone=trusted --add-source=" + from;
}

std::string TimedOutText(const std::string& host, const std::string& from) {
  return "Timed out talking to " + host + ".\r\n\r\nIf the login worked and it stalled at the transfer, this PC's " +
         FirewallAdvice(from);
}

// The console said that it could not connect back: its reply, then the advice.
std::string CannotConnectBackText(const std::string& reply, const std::string& from) {
  return "The console could not open a connection back to this PC: " + reply + "\r\n\r\nThis PC's " +
         FirewallAdvice(from);
}

TFtpOptions FastOptions(int port) {
  TFtpOptions o;
  o.port = port;
  o.connectTimeoutMs = 3000;
  o.readTimeoutMs = 3000;
  o.closePauseMs = 0;
  return o;
}

class ConsoleFtpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp_.path().empty());
    home_ = tmp_.path() / "console";
    fs::create_directories(home_ / "games");
    fs::create_directories(home_ / "KVL_SYSTEM" / "LIBRARY");
    local_ = tmp_.path() / "game.kpk";
    WriteText(local_, "new package bytes");
    log_ = tmp_.path() / "commands.log";
  }

  void StartServer(int rnfrCode = 0, std::vector<std::string> users = {"kvl:wbn:elradfmw"},
                   bool noConnectBack = false, std::string stallAt = "") {
    test::FtpServerConfig config;
    config.noConnectBack = noConnectBack;
    config.stallAt = std::move(stallAt);
    config.users = std::move(users);
    config.rnfrCode = rnfrCode;
    StartServer(config);
  }
  // A server with its misbehaviour set in config; home and log are the
  // fixture's.
  void StartServer(test::FtpServerConfig config) {
    config.home = home_;
    config.commandLog = log_;
    std::string error;
    ASSERT_TRUE(server_.Start(config, error)) << error;
  }

  TConsoleSettings Settings(std::u16string dir = u"/games/") const {
    return {u"127.0.0.1", u"kvl", u"wbn", std::move(dir)};
  }
  TFtpOptions Options() const { return FastOptions(server_.port()); }

  // The commands the server received, one a line.
  std::string Commands() const { return ReadText(log_); }

  test::TempDir tmp_;
  fs::path home_, local_, log_;
  test::FtpTestServer server_;
};

// --- connection test ---

struct FolderCase {
  std::u16string host;
  std::u16string dir;
  std::string message;
  std::string cwd;  // the folder change expected in the log, empty for none
};

TEST_F(ConsoleFtpTest, TestConnectionNamesTheFolderAndChangesIntoItOnlyWhenNeeded) {
  const FolderCase cases[] = {
      {u"127.0.0.1", u"/KVL_SYSTEM/LIBRARY/", "Connected to 127.0.0.1 as kvl. Folder /KVL_SYSTEM/LIBRARY/ is there.",
       "CWD /KVL_SYSTEM/LIBRARY"},
      {u"127.0.0.1", u"/", "Connected to 127.0.0.1 as kvl. Folder / is there.", ""},
      {u"127.0.0.1", u"", "Connected to 127.0.0.1 as kvl.", ""},
      {u"127.0.0.1", u"  /games \t", "Connected to 127.0.0.1 as kvl. Folder /games is there.", "CWD /games"},
      {u"127.0.0.1", u"games", "Connected to 127.0.0.1 as kvl. Folder games is there.", "CWD games"},
      // The stored host is named, the trimmed one is used.
      {u" 127.0.0.1 ", u"", "Connected to  127.0.0.1  as kvl.", ""},
  };
  StartServer();
  for (const FolderCase& c : cases) {
    WriteText(log_, "");  // the server keeps the log open: empty it, do not remove it
    TConsoleSettings s = Settings(c.dir);
    s.Host = c.host;
    std::string message;
    EXPECT_TRUE(TestConsoleConnection(s, message, Options())) << message;
    EXPECT_EQ(message, c.message);
    std::string commands = Commands();
    if (c.cwd.empty())
      EXPECT_EQ(commands.find("CWD"), std::string::npos) << commands;
    else
      EXPECT_NE(commands.find(c.cwd + "\n"), std::string::npos) << commands;
    EXPECT_EQ(commands.find("STOR"), std::string::npos);
  }
}

TEST_F(ConsoleFtpTest, TestConnectionReportsRefusedLogInAndMissingFolder) {
  StartServer();
  std::string message;
  TConsoleSettings s = Settings();
  s.Password = u"wrong";
  EXPECT_FALSE(TestConsoleConnection(s, message, Options()));
  EXPECT_EQ(message, "The console refused the username or password.");

  s = Settings(u"/no/such/folder/");
  EXPECT_FALSE(TestConsoleConnection(s, message, Options()));
  EXPECT_EQ(message.rfind("The console rejected the path or filename: 550", 0), 0u) << message;
}

TEST(ConsoleFtp, TestConnectionWantsAnAddressBeforeTouchingTheNetwork) {
  for (std::u16string host : {u"", u"   ", u"\t\r\n"}) {
    std::string message = "stale";
    EXPECT_FALSE(TestConsoleConnection({host, u"kvl", u"wbn", u"/"}, message, FastOptions(1)));
    EXPECT_EQ(message, "Enter the console's address first.");
  }
}

// --- network failures, for both operations ---

struct NetworkCase {
  const char* name;
  std::u16string host;
  int port;
  std::string message;
};

TEST(ConsoleFtp, NetworkFailuresGetTheirTexts) {
  test::TempDir tmp;
  fs::path local = tmp.path() / "x.kpk";
  WriteText(local, "x");
  test::SilentListener silent;
  const NetworkCase cases[] = {
      {"refused", u"127.0.0.1", test::ClosedLoopbackPort(),
       "Nothing answered on 127.0.0.1. Is the FTP server switched on? The console runs either the Web File Manager "
       "or the FTP server, never both."},
      {"timed out", u"127.0.0.1", silent.port(), TimedOutText("127.0.0.1", "127.0.0.1")},
      {"timed out, by name", u"localhost", silent.port(), TimedOutText("localhost", "<console IP>")},
      {"not resolved", u"korvel-console.invalid", 21,
       "Could not find korvel-console.invalid on the network. For a .local name, check that mDNS is switched on in "
       "the console's network settings."},
  };
  for (const NetworkCase& c : cases) {
    SCOPED_TRACE(c.name);
    TFtpOptions options = FastOptions(c.port);
    options.connectTimeoutMs = 500;
    options.readTimeoutMs = 1000;
    TConsoleSettings s{c.host, u"kvl", u"wbn", u"/games/"};
    std::string message;
    EXPECT_FALSE(TestConsoleConnection(s, message, options));
    EXPECT_EQ(message, c.message);
    int progressCalls = 0;
    EXPECT_FALSE(UploadFileToConsole(
        s, local, u"x.kpk", [&](int64_t, int64_t) { return ++progressCalls, true; },
        [](const std::string&) { return true; }, message, options));
    EXPECT_EQ(message, c.message);
  }
}

// --- upload ---

TEST_F(ConsoleFtpTest, UploadOfANewFileAsksNothingAndStoresIt) {
  StartServer();
  int questions = 0;
  std::string message;
  EXPECT_TRUE(UploadFileToConsole(Settings(), local_, u"game.kpk", nullptr,
                                  [&](const std::string&) { return ++questions, true; }, message, Options()))
      << message;
  EXPECT_EQ(message, "game.kpk sent to 127.0.0.1 in /games/.");
  EXPECT_EQ(questions, 0);
  EXPECT_EQ(ReadText(home_ / "games" / "game.kpk"), "new package bytes");
  std::string commands = Commands();
  EXPECT_NE(commands.find("RNFR game.kpk\n"), std::string::npos) << commands;
  EXPECT_EQ(commands.find("RNTO"), std::string::npos);
  EXPECT_NE(commands.find("STOR game.kpk\n"), std::string::npos);
  EXPECT_NE(commands.find("PORT "), std::string::npos) << "active mode";
  EXPECT_EQ(commands.find("PASV"), std::string::npos);
  EXPECT_EQ(commands.find("EPSV"), std::string::npos);
  EXPECT_EQ(commands.find("APPE"), std::string::npos);
  // One connection carries the whole upload: a single log-in.
  EXPECT_EQ(commands.find("USER"), commands.rfind("USER"));
}

struct ReplaceCase {
  const char* name;
  int rnfrCode;  // 0: the server's real answer (350, the file is there)
  bool answer;
  int questions;
  bool replaced;
  std::string message;
};

TEST_F(ConsoleFtpTest, ExistingFileIsReplacedOnlyWhenTheUserSaysSo) {
  const std::string question = "game.kpk already exists in /games/ on the console.\r\n\r\nReplace it?";
  const ReplaceCase cases[] = {
      {"350, yes", 0, true, 1, true, "game.kpk sent to 127.0.0.1 in /games/."},
      {"350, no", 0, false, 1, false, kNothingChanged},
      {"502 is no answer", 502, false, 0, true, "game.kpk sent to 127.0.0.1 in /games/."},
      {"550 means absent", 550, false, 0, true, "game.kpk sent to 127.0.0.1 in /games/."},
  };
  for (const ReplaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    StartServer(c.rnfrCode);
    WriteText(log_, "");  // the server keeps the log open: empty it, do not remove it
    WriteText(home_ / "games" / "game.kpk", "old package");
    int questions = 0;
    std::string message;
    bool ok = UploadFileToConsole(
        Settings(), local_, u"game.kpk", nullptr,
        [&](const std::string& q) {
          ++questions;
          EXPECT_EQ(q, question);
          return c.answer;
        },
        message, Options());
    EXPECT_EQ(ok, c.replaced);
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(questions, c.questions);
    EXPECT_EQ(ReadText(home_ / "games" / "game.kpk"), c.replaced ? "new package bytes" : "old package");
    EXPECT_EQ(Commands().find("STOR") != std::string::npos, c.replaced) << Commands();
    server_.Stop();
  }
}

TEST_F(ConsoleFtpTest, WithoutAConfirmCallbackNothingIsProbed) {
  StartServer();
  WriteText(home_ / "games" / "game.kpk", "old package");
  std::string message;
  EXPECT_TRUE(UploadFileToConsole(Settings(), local_, u"game.kpk", nullptr, nullptr, message, Options()));
  EXPECT_EQ(ReadText(home_ / "games" / "game.kpk"), "new package bytes");
  EXPECT_EQ(Commands().find("RNFR"), std::string::npos) << Commands();
}

struct UploadFolderCase {
  std::u16string dir;
  fs::path stored;  // relative to the server's home
  std::string question;
  std::string message;
};

TEST_F(ConsoleFtpTest, UploadFolderTextsFollowTheTrimmedFolder) {
  const std::string tail = " on the console.\r\n\r\nReplace it?";
  const UploadFolderCase cases[] = {
      {u"/", "game.kpk", "game.kpk already exists in /" + tail, "game.kpk sent to 127.0.0.1 in /."},
      {u"", "game.kpk", "game.kpk already exists in that folder" + tail, "game.kpk sent to 127.0.0.1."},
      {u"  /KVL_SYSTEM/LIBRARY  ", "KVL_SYSTEM/LIBRARY/game.kpk",
       "game.kpk already exists in /KVL_SYSTEM/LIBRARY" + tail, "game.kpk sent to 127.0.0.1 in /KVL_SYSTEM/LIBRARY."},
  };
  StartServer();
  for (const UploadFolderCase& c : cases) {
    WriteText(home_ / c.stored, "old package");
    std::string asked, message;
    EXPECT_TRUE(UploadFileToConsole(
        Settings(c.dir), local_, u"game.kpk", nullptr, [&](const std::string& q) { return asked = q, true; },
        message, Options()))
        << message;
    EXPECT_EQ(asked, c.question);
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(ReadText(home_ / c.stored), "new package bytes");
  }
}

TEST_F(ConsoleFtpTest, LargeUploadReportsProgressUpToTheWholeFile) {
  StartServer();
  std::string data(3 * 1024 * 1024 + 12345, '\0');
  std::mt19937 rng(7);
  for (char& ch : data) ch = static_cast<char>(rng());
  WriteText(local_, data);
  std::vector<int64_t> sent;
  std::string message;
  EXPECT_TRUE(UploadFileToConsole(
      Settings(), local_, u"big game.kpk",
      [&](int64_t s, int64_t total) {
        EXPECT_EQ(total, static_cast<int64_t>(data.size()));
        sent.push_back(s);
        return true;
      },
      nullptr, message, Options()))
      << message;
  EXPECT_TRUE(ReadText(home_ / "games" / "big game.kpk") == data);
  // The log-in comes first, then the running count of the file's bytes.
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent.front(), kUploadNotStarted);
  EXPECT_TRUE(std::is_sorted(sent.begin(), sent.end()));
  EXPECT_EQ(sent.back(), static_cast<int64_t>(data.size()));
}

// A console that is off, or that stops answering at some point before the
// file goes out: the caller keeps hearing from the transfer all along (the
// stop below comes long before the 10 s time-outs, which libcurl's own once a
// second would not reach), and its "stop" ends the session at once with
// nothing stored.
using StoppableRun = std::function<bool(const TUploadProgressCallback& progress, std::string& message)>;

TFtpOptions PatientOptions(int port) {
  TFtpOptions o = FastOptions(port);
  o.connectTimeoutMs = 10000;
  o.readTimeoutMs = 10000;
  return o;
}

void ExpectStopsPromptlyBeforeAnyData(const StoppableRun& run) {
  constexpr size_t kCallsBeforeStop = 15;
  std::vector<int64_t> sent;
  std::optional<Clock::time_point> stoppedAt;
  std::string message;
  EXPECT_FALSE(run(
      [&](int64_t s, int64_t) {
        EXPECT_FALSE(stoppedAt) << "called again after the stop";
        sent.push_back(s);
        if (sent.size() < kCallsBeforeStop) return true;
        stoppedAt = Clock::now();
        return false;
      },
      message));
  EXPECT_EQ(message, kNothingChanged);
  ASSERT_TRUE(stoppedAt) << "the transfer ended before the stop: " << message;
  EXPECT_LT(Clock::now() - *stoppedAt, std::chrono::seconds(2));
  EXPECT_EQ(std::count(sent.begin(), sent.end(), kUploadNotStarted), static_cast<long>(sent.size()));
}

struct StallCase {
  const char* name;
  std::optional<bool> handshakeNeverCompletes;  // set: a silent listener instead of the FTP server
  std::string stallAt;                          // the server's first command left unanswered
};

TEST_F(ConsoleFtpTest, EveryPhaseReportsPromptlyAndAStopEndsItAtOnce) {
  const StallCase cases[] = {
      {"connection never completes", true, ""},
      {"accepted, never greets", false, ""},
      {"stops answering after USER", std::nullopt, "PASS"},
      {"stops answering at the folder change", std::nullopt, "CWD"},
      {"stops answering at the probe", std::nullopt, "RNFR"},
  };
  for (const StallCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<test::SilentListener> silent;
    if (c.handshakeNeverCompletes) {
      silent.emplace(*c.handshakeNeverCompletes);
    } else {
      StartServer(0, {"kvl:wbn:elradfmw"}, false, c.stallAt);
      WriteText(log_, "");  // the server keeps the log open: empty it, do not remove it
    }
    const TFtpOptions options = PatientOptions(silent ? silent->port() : server_.port());
    ExpectStopsPromptlyBeforeAnyData([&](const TUploadProgressCallback& progress, std::string& message) {
      return UploadFileToConsole(Settings(), local_, u"game.kpk", progress, [](const std::string&) { return true; },
                                 message, options);
    });
    if (c.stallAt != "RNFR") {  // the test sends no probe
      ExpectStopsPromptlyBeforeAnyData([&](const TUploadProgressCallback& progress, std::string& message) {
        return TestConsoleConnection(Settings(), message, options, progress);
      });
    }
    EXPECT_FALSE(fs::exists(home_ / "games" / "game.kpk"));
    if (!silent) {
      EXPECT_EQ(Commands().find("STOR"), std::string::npos) << Commands();
      server_.Stop();
    }
  }
}

TEST_F(ConsoleFtpTest, CancelAtTheFirstProgressCallStoresNothing) {
  StartServer();
  int calls = 0;
  std::string message;
  EXPECT_FALSE(UploadFileToConsole(
      Settings(), local_, u"game.kpk", [&](int64_t, int64_t) { return ++calls, false; }, nullptr, message,
      Options()));
  EXPECT_EQ(message, kNothingChanged);
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(fs::exists(home_ / "games" / "game.kpk"));
  EXPECT_EQ(Commands().find("STOR"), std::string::npos);
}

TEST_F(ConsoleFtpTest, CancelDuringTheTransferSaysTheFileMayBeIncomplete) {
  StartServer();
  WriteText(local_, std::string(4 * 1024 * 1024, 'k'));
  int callsAfterCancel = 0;
  bool cancelled = false;
  std::string message;
  EXPECT_FALSE(UploadFileToConsole(
      Settings(), local_, u"game.kpk",
      [&](int64_t sent, int64_t) {
        if (cancelled) ++callsAfterCancel;
        if (sent > 0) cancelled = true;
        return !cancelled;
      },
      nullptr, message, Options()));
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(callsAfterCancel, 0);
  EXPECT_EQ(message, kCancelledWhileSending);
  EXPECT_NE(Commands().find("STOR"), std::string::npos);
}

TEST_F(ConsoleFtpTest, UploadFailuresBeforeAndDuringTheSession) {
  StartServer(0, {"kvl:wbn:elradfmw", "viewer:wbn:elr"});
  std::string message;

  // Missing local file, or a folder in its place: reported before any
  // connection, so nothing on the console is created or emptied.
  for (const fs::path& notAFile : {tmp_.path() / "gone.kpk", tmp_.path() / "console"}) {
    EXPECT_FALSE(UploadFileToConsole(Settings(), notAFile, u"gone.kpk", nullptr,
                                     [](const std::string&) { return true; }, message, Options()));
    EXPECT_EQ(message, "The file to send is missing: " + notAFile.string());
  }
  EXPECT_EQ(Commands(), "");
  EXPECT_FALSE(fs::exists(home_ / "games" / "gone.kpk"));

  // A line break or NUL in any text that goes into a command would let the
  // rest run as a command of its own: refused before anything is sent.
  struct Unsafe {
    std::u16string dir, user, password, name;
    std::string message;
  };
  const std::string folderText = "The folder on the console may not contain a line break or NUL character.";
  const std::string nameText = "The file name on the console may not contain a line break or NUL character.";
  const std::string logInText = "The user name and password may not contain a line break or NUL character.";
  const Unsafe unsafe[] = {
      {u"/games/", u"kvl", u"wbn", u"a.kpk\r\nDELE b.kpk", nameText},
      {u"/games/", u"kvl", u"wbn", std::u16string(u"a\0b.kpk", 7), nameText},
      {u"/games\nDELE x/", u"kvl", u"wbn", u"a.kpk", folderText},
      {u"/games/", u"kvl\r\nMKD x", u"wbn", u"a.kpk", logInText},
      {u"/games/", u"kvl", u"wbn\nMKD x", u"a.kpk", logInText},
  };
  for (const Unsafe& c : unsafe) {
    TConsoleSettings s{u"127.0.0.1", c.user, c.password, c.dir};
    EXPECT_FALSE(UploadFileToConsole(s, local_, c.name, nullptr, nullptr, message, Options()));
    EXPECT_EQ(message, c.message);
    if (c.message != nameText) {
      EXPECT_FALSE(TestConsoleConnection(s, message, Options()));
      EXPECT_EQ(message, c.message);
    }
  }
  // A folder part or a dot name would put the file outside the configured
  // folder ("../x.kpk" lands beside it): refused before connecting.
  for (const std::u16string name : {u"../x.kpk", u"..\\x.kpk", u"sub/x.kpk", u"/x.kpk", u".", u"..", u""}) {
    EXPECT_FALSE(UploadFileToConsole(Settings(), local_, name, nullptr, nullptr, message, Options()));
    EXPECT_EQ(message, "The file name on the console may not be empty, contain / or \\, or be \".\" or \"..\": \"" +
                           Utf16ToUtf8(name) + "\"");
  }
  EXPECT_EQ(Commands(), "");
  EXPECT_FALSE(fs::exists(home_ / "x"));
  EXPECT_FALSE(fs::exists(home_ / "x.kpk"));

  TConsoleSettings s = Settings();
  s.Password = u"wrong";
  EXPECT_FALSE(UploadFileToConsole(s, local_, u"game.kpk", nullptr, nullptr, message, Options()));
  EXPECT_EQ(message, "The console refused the username or password.");

  EXPECT_FALSE(UploadFileToConsole(Settings(u"/missing/"), local_, u"game.kpk", nullptr,
                                   [](const std::string&) { return true; }, message, Options()));
  EXPECT_EQ(message.rfind("The console rejected the path or filename: 550", 0), 0u) << message;

  // A user who may not write: STOR is refused.
  s = Settings();
  s.User = u"viewer";
  EXPECT_FALSE(UploadFileToConsole(s, local_, u"game.kpk", nullptr, nullptr, message, Options()));
  EXPECT_EQ(message.rfind("The console rejected the path or filename: 550", 0), 0u) << message;
  EXPECT_FALSE(fs::exists(home_ / "games" / "game.kpk"));
}

TEST_F(ConsoleFtpTest, ConnectionLostDuringTheTransferIsReportedAsSuch) {
  StartServer();
  WriteText(local_, std::string(48 * 1024 * 1024, 'k'));
  bool stopped = false;
  std::string message;
  EXPECT_FALSE(UploadFileToConsole(
      Settings(), local_, u"game.kpk",
      [&](int64_t sent, int64_t) {
        // The console goes away part way through.
        if (sent > 1024 * 1024 && !stopped) {
          server_.Stop();
          stopped = true;
        }
        return true;
      },
      nullptr, message, Options()));
  EXPECT_TRUE(stopped);
  EXPECT_EQ(message,
            "The connection to 127.0.0.1 was lost while sending. The file on the console may be incomplete.");
}

TEST_F(ConsoleFtpTest, ServerThatNeverConnectsBackTimesOut) {
  StartServer(0, {"kvl:wbn:elradfmw"}, true);
  TFtpOptions options = Options();
  options.readTimeoutMs = 1000;
  std::string message;
  int calls = 0;
  EXPECT_FALSE(UploadFileToConsole(
      Settings(), local_, u"game.kpk", [&](int64_t, int64_t) { return ++calls, true; }, nullptr, message, options));
  EXPECT_EQ(message.rfind("Timed out talking to 127.0.0.1.\r\n\r\nIf the login worked and it stalled", 0), 0u)
      << message;
  EXPECT_GE(calls, 1) << "the window is kept alive while waiting";
}

TEST_F(ConsoleFtpTest, AnExceptionFromACallbackLeavesTheUploadClosed) {
  StartServer();
  EXPECT_THROW(
      {
        std::string message;
        UploadFileToConsole(
            Settings(), local_, u"game.kpk", [](int64_t, int64_t) -> bool { throw std::runtime_error("window gone"); },
            nullptr, message, Options());
      },
      std::runtime_error);
  EXPECT_FALSE(fs::exists(home_ / "games" / "game.kpk"));
  // The next upload works on a fresh connection.
  std::string message;
  EXPECT_TRUE(UploadFileToConsole(Settings(), local_, u"game.kpk", nullptr, nullptr, message, Options())) << message;
}

// --- a console that keeps the session waiting once the result is known ---

// The console never answers QUIT. The result is known before the QUIT goes
// out, and the caller has it well within 2 s of its last callback, not after
// the 10 s read time-out.
TEST_F(ConsoleFtpTest, AConsoleThatNeverAnswersQuitIsLeftAtOnce) {
  test::FtpServerConfig config;
  config.stallAt = "QUIT";
  StartServer(config);
  const TFtpOptions options = PatientOptions(server_.port());
  struct Case {
    const char* name;
    bool fileThere;
    std::function<bool(const TUploadProgressCallback&, const TUploadConfirmCallback&, std::string&)> run;
    bool ok;
    std::string message;
  };
  const auto upload = [&](const TUploadProgressCallback& progress, const TUploadConfirmCallback& confirm,
                          std::string& message) {
    return UploadFileToConsole(Settings(), local_, u"game.kpk", progress, confirm, message, options);
  };
  const Case cases[] = {
      {"connection test", false,
       [&](const TUploadProgressCallback& progress, const TUploadConfirmCallback&, std::string& message) {
         return TestConsoleConnection(Settings(), message, options, progress);
       },
       true, "Connected to 127.0.0.1 as kvl. Folder /games/ is there."},
      {"upload", false, upload, true, "game.kpk sent to 127.0.0.1 in /games/."},
      {"replace declined", true, upload, false, kNothingChanged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteText(log_, "");  // the server keeps the log open: empty it, do not remove it
    if (c.fileThere)
      WriteText(home_ / "games" / "game.kpk", "old package");
    else
      fs::remove(home_ / "games" / "game.kpk");
    Clock::time_point lastCall = Clock::now();
    std::string message;
    const bool ok = c.run([&](int64_t, int64_t) { return lastCall = Clock::now(), true; },
                          [&](const std::string&) { return lastCall = Clock::now(), false; }, message);
    EXPECT_LT(Clock::now() - lastCall, std::chrono::seconds(2));
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(message, c.message);
    EXPECT_NE(Commands().find("QUIT\n"), std::string::npos) << Commands();
  }
}

// Once every byte is out the console has yet to confirm the file. All
// through that wait the caller hears from the upload as often as before (no
// gap near libcurl's own once a second), a stop ends it at once, and the wait
// ends within the read time-out of the file's last byte, whatever the console
// says meanwhile.
struct FinalWaitCase {
  const char* name;
  std::function<void(test::FtpServerConfig&)> misbehave;
  long stopAfterMs;  // of the wait, once the console has the whole file; 0: no stop
  bool ok;
  std::string message;
  long readTimeoutMs = 10000;
};

TEST_F(ConsoleFtpTest, WhileTheConsoleHasYetToConfirmTheFileTheCallerHearsFromItAndMayStop) {
  const std::string data(1024 * 1024 + 3, 'f');
  WriteText(local_, data);
  const fs::path stored = home_ / "games" / "game.kpk";
  const std::string sent = "game.kpk sent to 127.0.0.1 in /games/.";
  const FinalWaitCase cases[] = {
      // It sees the data connection end, or it would never answer.
      {"confirms at once", [](test::FtpServerConfig&) {}, 0, true, sent},
      // A preliminary reply is no confirmation: the upload waits on for the
      // 226 that comes 1.5 s later.
      {"says it is still writing, then confirms", [](test::FtpServerConfig& c) { c.interimBeforeFinal = true; }, 0,
       true, sent},
      // The first piece is not yet a reply: no wait on the rest outside the
      // caller's reach.
      {"confirms in two pieces", [](test::FtpServerConfig& c) { c.splitFinalReply = true; }, 0, true, sent},
      // A reply of more than one line is whole only at its last line.
      {"confirms in a reply of two lines, the second 1.5 s later",
       [](test::FtpServerConfig& c) {
         c.finalSteps = {"send:226-Stored.\r\n", "wait:1.5", "send:226 Transfer complete.\r\n"};
       },
       0, true, sent},
      // So is a preliminary one, whose lines between the first and the last
      // may be any text: taken for the console's answer at any line before
      // its last, it would fail an upload the console then confirms.
      {"says it is still writing in a reply of three lines, the rest 1.5 s later",
       [](test::FtpServerConfig& c) {
         c.finalSteps = {"send:110-Still writing the file.\r\n", "wait:1.5",
                         "send:The card is slow.\r\n110 Nearly done.\r\n", "wait:0.3",
                         "send:226 Transfer complete.\r\n"};
       },
       0, true, sent},
      // The rest of a reply cannot come once the connection has ended.
      {"ends the connection part way through its confirmation",
       [](test::FtpServerConfig& c) { c.finalSteps = {"send:22", "close"}; }, 0, false,
       "The connection to 127.0.0.1 was lost while sending. The file on the console may be incomplete."},
      {"never confirms", [](test::FtpServerConfig& c) { c.noFinalReply = true; }, 1500, false,
       kCancelledWhileSending},
      // Each preliminary reply says the console is there, but none of them
      // puts off the end of the wait.
      {"keeps saying it is still writing", [](test::FtpServerConfig& c) { c.interimEveryMs = 500; }, 0, false,
       "Timed out talking to 127.0.0.1. The whole file was sent, but the console did not confirm that it stored it." +
           kIncompleteSentence,
       2000},
  };
  for (const FinalWaitCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(stored);
    test::FtpServerConfig config;
    c.misbehave(config);
    StartServer(config);
    TFtpOptions options = PatientOptions(server_.port());
    options.readTimeoutMs = c.readTimeoutMs;
    const auto bound = std::chrono::milliseconds(c.readTimeoutMs + 3000);
    std::vector<Clock::time_point> waitCalls;  // those with every byte out
    std::optional<Clock::time_point> stoppedAt;
    std::string message;
    const bool ok = UploadFileToConsole(
        Settings(), local_, u"game.kpk",
        [&](int64_t sentNow, int64_t total) {
          EXPECT_FALSE(stoppedAt) << "called again after the stop";
          if (sentNow < total) return true;
          waitCalls.push_back(Clock::now());
          std::error_code ec;
          const auto waited = waitCalls.back() - waitCalls.front();
          // A wait that outlasts its bound is stopped, so that the test ends.
          const bool stop = waited > bound + std::chrono::seconds(2) ||
                            (c.stopAfterMs > 0 && fs::file_size(stored, ec) == data.size() &&
                             waited >= std::chrono::milliseconds(c.stopAfterMs));
          if (!stop) return true;
          stoppedAt = Clock::now();
          return false;
        },
        nullptr, message, options);
    const Clock::time_point ended = Clock::now();
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(message, c.message);
    ASSERT_FALSE(waitCalls.empty());
    EXPECT_LT(ended - waitCalls.front(), bound);
    Clock::duration longestGap{};
    for (size_t i = 1; i < waitCalls.size(); ++i) longestGap = std::max(longestGap, waitCalls[i] - waitCalls[i - 1]);
    EXPECT_LT(longestGap, std::chrono::milliseconds(500)) << waitCalls.size() << " calls while waiting";
    if (c.stopAfterMs > 0) {
      ASSERT_TRUE(stoppedAt) << message;
      EXPECT_LT(ended - *stoppedAt, std::chrono::seconds(2));
    }
    // The console had all of it in every case.
    EXPECT_TRUE(ReadText(stored) == data);
    server_.Stop();
  }
}

// Swaps the open file at path for a folder under the same descriptor, so
// that the next read of it fails (EISDIR). False when it is not open.
bool MakeOpenFileUnreadable(const fs::path& path) {
  const fs::path wanted = fs::weakly_canonical(path);
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (fs::read_symlink(entry.path(), ec) != wanted) continue;
    const int fd = std::stoi(entry.path().filename().string());
    const int folder = ::open(wanted.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool swapped = folder >= 0 && ::dup3(folder, fd, O_CLOEXEC) == fd;
    if (folder >= 0) ::close(folder);
    return swapped;
  }
  return false;
}

struct LocalFileCase {
  const char* name;
  std::function<bool(const fs::path&)> spoil;
  std::string reason;
};

// The local file fails part way through the upload: the console holds the
// start of it, and the message says so.
TEST_F(ConsoleFtpTest, ALocalFileThatFailsWhileBeingSentSaysTheConsolesFileMayBeIncomplete) {
  const LocalFileCase cases[] = {
      {"becomes unreadable", MakeOpenFileUnreadable, "Is a directory"},
      {"becomes shorter",
       [](const fs::path& p) {
         fs::resize_file(p, 0);
         return true;
       },
       "it became shorter while it was being sent"},
  };
  const std::string data(8 * 1024 * 1024, 'r');
  StartServer();
  for (const LocalFileCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteText(local_, data);
    bool spoilt = false;
    std::string message;
    EXPECT_FALSE(UploadFileToConsole(
        Settings(), local_, u"game.kpk",
        [&](int64_t sent, int64_t) {
          if (sent > 0 && !spoilt) spoilt = c.spoil(local_);
          return true;
        },
        nullptr, message, Options()));
    ASSERT_TRUE(spoilt) << message;
    EXPECT_EQ(message, "Could not read " + local_.string() + ": " + c.reason + kIncompleteSentence);
    EXPECT_LT(fs::file_size(home_ / "games" / "game.kpk"), data.size());
  }
}

// --- failures once the upload command went out ---

struct AfterStorCase {
  const char* name;
  std::function<void(test::FtpServerConfig&)> misbehave;
  std::string message;  // before the note about the console's file; {sent} stands for the KB last reported
  std::string consoleFile;
  long readTimeoutMs = 1000;
};

TEST_F(ConsoleFtpTest, AFailureAfterTheUploadCommandSaysTheFileMayBeIncomplete) {
  const std::string data(3 * 1024 * 1024, 'd');
  const std::string unconfirmed =
      "Timed out talking to 127.0.0.1. The whole file was sent, but the console did not confirm that it stored it.";
  const AfterStorCase cases[] = {
      // What the console's kernel and ours hold beyond what it read is far
      // less than the rest of the file: the count stops short of it.
      {"stops reading part way", [](test::FtpServerConfig& c) { c.stopReadingAfter = 1024 * 1024; },
       "Timed out talking to 127.0.0.1. The console stopped taking the file after {sent} of 3072 KB were sent.",
       "cut short"},
      // Only a data connection that never opened earns the firewall advice:
      // after a wait, or when the console says so in its own words.
      {"never connects back", [](test::FtpServerConfig& c) { c.noConnectBack = true; },
       TimedOutText("127.0.0.1", "127.0.0.1"), "absent"},
      {"never connects back and goes silent",
       [](test::FtpServerConfig& c) {
         c.noConnectBack = true;
         c.stallAfter = "STOR";
       },
       // Long enough that a wait for the unanswered QUIT would show.
       TimedOutText("127.0.0.1", "127.0.0.1"), "absent", 3000},
      {"cannot reach the data port", [](test::FtpServerConfig& c) { c.refuseData = true; },
       CannotConnectBackText("425 Can't open data connection.", "127.0.0.1"), "empty"},
      {"never confirms", [](test::FtpServerConfig& c) { c.noFinalReply = true; }, unconfirmed, "whole"},
      // A refusal once the data is in is told in the console's own words.
      {"refuses the file", [](test::FtpServerConfig& c) { c.finalReply = "451 Card is write-protected."; },
       "The console rejected the file: 451 Card is write-protected.", "whole"},
      {"closes instead of confirming", [](test::FtpServerConfig& c) { c.finalReply = "421 Closing."; },
       "The console rejected the file: 421 Closing.", "whole"},
      // Its first final reply is its answer; whatever follows it is not.
      {"refuses the file and confirms it in the same breath",
       [](test::FtpServerConfig& c) {
         c.finalSteps = {"send:451 Card is write-protected.\r\n226 Transfer complete.\r\n"};
       },
       "The console rejected the file: 451 Card is write-protected.", "whole"},
      {"refuses the file and confirms it a moment later",
       [](test::FtpServerConfig& c) {
         c.finalSteps = {"send:451 Card is write-protected.\r\n", "wait:0.3", "send:226 Transfer complete.\r\n"};
       },
       "The console rejected the file: 451 Card is write-protected.", "whole"},
  };
  WriteText(local_, data);
  for (const AfterStorCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(home_ / "games" / "game.kpk");
    test::FtpServerConfig config;
    c.misbehave(config);
    StartServer(config);
    TFtpOptions options = Options();
    options.readTimeoutMs = c.readTimeoutMs;
    Clock::time_point lastCall = Clock::now();
    int64_t lastSent = 0;
    std::string message;
    EXPECT_FALSE(UploadFileToConsole(
        Settings(), local_, u"game.kpk",
        [&](int64_t sent, int64_t) {
          lastSent = std::max(lastSent, sent);
          return lastCall = Clock::now(), true;
        },
        [](const std::string&) { return true; }, message, options));
    std::string expected = c.message;
    if (const size_t at = expected.find("{sent}"); at != std::string::npos)
      expected.replace(at, 6, std::to_string(WholeKilobytes(lastSent)));
    EXPECT_EQ(message, expected + kIncompleteSentence);
    // The failure is the last thing that happens: no wait on a silent
    // console after it.
    EXPECT_LT(Clock::now() - lastCall, std::chrono::seconds(2));
    const fs::path stored = home_ / "games" / "game.kpk";
    if (c.consoleFile == "absent") {
      EXPECT_FALSE(fs::exists(stored));
    } else {
      ASSERT_TRUE(fs::exists(stored));
      const auto size = fs::file_size(stored);
      if (c.consoleFile == "empty") {
        EXPECT_EQ(size, 0u);
      } else if (c.consoleFile == "cut short") {
        EXPECT_LT(size, data.size());
      } else {
        EXPECT_EQ(size, data.size());
      }
    }
    server_.Stop();
  }
}

// The console refuses the upload command itself as its first answer to it:
// none of the file reached it, and the message is the refusal alone. So too
// when it had opened the data connection back to this PC before refusing:
// that connection carried nothing.
struct StorRefusalCase {
  const char* name;
  std::string storReply;  // empty: the server's own refusal
  std::u16string user;
  std::string connected;  // when the console opened the data connection: "PORT", "STOR" or "" (not at all)
  std::string message;
};

TEST_F(ConsoleFtpTest, ARefusalOfTheUploadCommandItselfSaysNothingAboutTheConsolesFile) {
  const StorRefusalCase cases[] = {
      {"card is full", "550 Card is full.", u"kvl", "", "The console rejected the path or filename: 550 Card is full."},
      {"busy", "450 Card is busy.", u"kvl", "", "The console rejected the path or filename: 450 Card is busy."},
      // It cannot reach the data port, and says so at once.
      {"cannot connect back", "425 Can't open data connection.", u"kvl", "",
       CannotConnectBackText("425 Can't open data connection.", "127.0.0.1")},
      {"connected back at PORT, then a bad name", "553 Bad file name.", u"kvl", "PORT",
       "The console rejected the path or filename: 553 Bad file name."},
      {"connected back at STOR, then card is full", "550 Card is full.", u"kvl", "STOR",
       "The console rejected the path or filename: 550 Card is full."},
      // The server connects back as soon as it gets PORT.
      {"a user who may not write", "", u"viewer", "PORT",
       "The console rejected the path or filename: 550 Not enough privileges."},
  };
  for (const StorRefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::FtpServerConfig config;
    config.users = {"kvl:wbn:elradfmw", "viewer:wbn:elr"};
    config.storReply = c.storReply;
    if (!c.storReply.empty()) config.storReplyConnected = c.connected;
    StartServer(config);
    WriteText(log_, "");  // the server keeps the log open: empty it, do not remove it
    TConsoleSettings s = Settings();
    s.User = c.user;
    int64_t mostSent = 0;
    std::string message;
    EXPECT_FALSE(UploadFileToConsole(
        s, local_, u"game.kpk", [&](int64_t sent, int64_t) { return mostSent = std::max(mostSent, sent), true; },
        [](const std::string&) { return true; }, message, Options()));
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(mostSent, 0) << "no byte of the file was reported sent";
    const std::string commands = Commands();
    const size_t stor = commands.find("STOR game.kpk\n");
    EXPECT_NE(stor, std::string::npos) << commands;
    const size_t opened = commands.find("(data connection opened)\n");
    if (c.connected.empty()) {
      EXPECT_EQ(opened, std::string::npos) << commands;
    } else {
      ASSERT_NE(opened, std::string::npos) << commands;
      EXPECT_EQ(opened < stor, c.connected == "PORT") << commands;
    }
    EXPECT_FALSE(fs::exists(home_ / "games" / "game.kpk"));
    server_.Stop();
  }
}

// The console drops the connection after the folder change, so that the
// probe runs on a fresh log-in, in the log-in folder and not in /games/. Its
// answer there says nothing about /games/: no question, the upload goes on.
TEST_F(ConsoleFtpTest, AProbeAnsweredAfterAFreshLogInAsksNothing) {
  test::FtpServerConfig config;
  config.dropAfterCwd = true;
  StartServer(config);
  WriteText(home_ / "game.kpk", "a file of the same name in the log-in folder");
  int questions = 0;
  std::string message;
  EXPECT_TRUE(UploadFileToConsole(Settings(), local_, u"game.kpk", nullptr,
                                  [&](const std::string&) { return ++questions, true; }, message, Options()))
      << message;
  EXPECT_EQ(questions, 0);
  EXPECT_EQ(ReadText(home_ / "games" / "game.kpk"), "new package bytes");
  // The probe really went out after the second log-in.
  const std::string commands = Commands();
  const size_t secondLogIn = commands.find("USER", commands.find("USER") + 1);
  ASSERT_NE(secondLogIn, std::string::npos) << commands;
  EXPECT_NE(commands.find("RNFR game.kpk\n", secondLogIn), std::string::npos) << commands;
}

TEST(ConsoleFtp, FriendlyErrorNamesTheStoredHost) {
  const std::u16string host = u" console.local ";
  EXPECT_EQ(FriendlyFtpError({TFtpFailureKind::ConnectionRefused, "Connection refused"}, host).rfind(
                "Nothing answered on  console.local . Is", 0),
            0u);
  EXPECT_EQ(FriendlyFtpError({TFtpFailureKind::Rejected, "553 Bad name."}, host),
            "The console rejected the path or filename: 553 Bad name.");
  EXPECT_EQ(FriendlyFtpError({TFtpFailureKind::Other, "Weird Server Reply"}, host), "Weird Server Reply");
  EXPECT_EQ(FriendlyFtpError({TFtpFailureKind::ConnectionLost, "Failed sending data to the peer"}, host),
            "The connection to  console.local  was lost while sending. The file on the console may be incomplete.");
  EXPECT_EQ(FriendlyFtpError({TFtpFailureKind::Unconfirmed, "The console did not confirm the upload"}, host),
            "Timed out talking to  console.local . The whole file was sent, but the console did not confirm that it "
            "stored it.");
  EXPECT_EQ(FriendlyFtpError({TFtpFailureKind::StoppedTaking, "Timeout was reached", 2949121, 3129344}, host),
            "Timed out talking to  console.local . The console stopped taking the file after 2881 of 3056 KB were "
            "sent.");
  // A file whose size could not be read.
  EXPECT_EQ(FriendlyFtpError({TFtpFailureKind::StoppedTaking, "Timeout was reached", 1024, 0}, host),
            "Timed out talking to  console.local . The console stopped taking the file after 1 KB were sent.");
  EXPECT_EQ(FriendlyFtpError({TFtpFailureKind::FileRejected, "451 Card is write-protected."}, host),
            "The console rejected the file: 451 Card is write-protected.");
  // A firewall rule takes the console's address, not its name.
  EXPECT_EQ(FriendlyFtpError({TFtpFailureKind::DataConnectionRefused, "425 No way back."}, host),
            CannotConnectBackText("425 No way back.", "<console IP>"));
  EXPECT_EQ(FriendlyFtpError({TFtpFailureKind::DataConnectionRefused, "425 No way back."}, u"192.168.4.1"),
            CannotConnectBackText("425 No way back.", "192.168.4.1"));
}

}  // namespace
}  // namespace kvl
