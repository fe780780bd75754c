// The connection dialog and the send window, offscreen, against a loopback
// FTP server. No dialog runs modally unless the test has a closer running.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <functional>
#include <optional>

#include "app/main_window.h"
#include "app/main_window_fixture.h"
#include "app/qt_test_app.h"
#include "emulator/korvel_emulator.h"
#include "link/console_connection_dialog.h"
#include "link/send_window.h"
#include "link_test_support.h"
#include "support/scripted_dialogs.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;
using test::ReadText;
using test::WriteText;

const QColor kGreen(0, 110, 0);
const QColor kDarkRed(170, 0, 0);
const std::string kNothingChanged = "Cancelled. Nothing on the console was changed.";

QColor TextColour(const QLabel* label) { return label->palette().color(QPalette::WindowText); }

void PressKey(QWidget* target, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
  QApplication::sendEvent(target, &release);
}

// Runs a step every time the event loop turns, for as long as it lives:
// while a modal dialog is open, or from inside the send's progress reports.
class EveryTurn {
 public:
  explicit EveryTurn(std::function<void()> step) {
    timer_.setInterval(0);
    QObject::connect(&timer_, &QTimer::timeout, std::move(step));
    timer_.start();
  }

 private:
  QTimer timer_;
};

// The texts a label had each time it was painted, while this lives.
class PaintedTexts : public QObject {
 public:
  explicit PaintedTexts(QLabel* label) : label_(label) { label->installEventFilter(this); }
  ~PaintedTexts() override {
    if (label_) label_->removeEventFilter(this);
  }
  QStringList texts;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == label_ && event->type() == QEvent::Paint) texts << label_->text();
    return false;
  }

 private:
  QPointer<QLabel> label_;
};

// Whether the screen shows the widget as it is now: its part of what its
// window last painted, against the window rendered afresh.
bool ShownAsItIs(QWidget* widget) {
  QWidget* window = widget->window();
  const QRect area(widget->mapTo(window, QPoint(0, 0)), widget->size());
  const QImage shown = window->screen()->grabWindow(window->winId()).toImage().copy(area);
  const QImage now = window->grab().toImage().copy(area);
  return !shown.isNull() && shown.convertToFormat(QImage::Format_RGB32) == now.convertToFormat(QImage::Format_RGB32);
}

TConnectionDialog* OpenConnectionDialog() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<TConnectionDialog*>(w); d && d->isVisible()) return d;
  return nullptr;
}

class LinkDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::TestApp();
    ASSERT_FALSE(tmp_.path().empty());
    home_ = tmp_.path() / "console";
    fs::create_directories(home_ / "games");
    log_ = tmp_.path() / "commands.log";
    local_ = tmp_.path() / "game.kpk";
    WriteText(local_, "package bytes");
    setup_.files = {tmp_.path() / "KorvelPCTool.ini", tmp_.path() / "config" / "korvel-pc-tool"};
    setup_.ftp.connectTimeoutMs = 3000;
    setup_.ftp.readTimeoutMs = 3000;
    setup_.ftp.closePauseMs = 0;
  }

  void StartServer(std::string stallAt = "") {
    test::FtpServerConfig config;
    config.stallAt = std::move(stallAt);
    StartServer(config);
  }
  void StartServer(test::FtpServerConfig config) {
    config.home = home_;
    config.commandLog = log_;
    std::string error;
    ASSERT_TRUE(server_.Start(config, error)) << error;
    setup_.ftp.port = server_.port();
  }
  void Save(const TConsoleSettings& s) {
    std::string message;
    ASSERT_TRUE(SaveConsoleSettings(s, setup_.files, message)) << message;
  }
  std::string Commands() const { return fs::exists(log_) ? ReadText(log_) : std::string(); }

  // A send that only a click on its Cancel button (ClickCancel, from the
  // test's own watch) may end: it fails, and ends within 2 s of the click.
  // Closing the connection takes no events, so "Cancelling..." is on the
  // screen by the time the click is handled, or it is not seen before the
  // window goes.
  void ClickCancel(TSendWindow* w) {
    clickedAt_ = clock_.elapsed();
    PaintedTexts painted(w->StatusLabel());
    QTest::mouseClick(w->CancelButton(), Qt::LeftButton);
    cancellingPainted_ = painted.texts.contains("Cancelling...");
    cancellingShown_ = w->StatusLabel()->text() == "Cancelling..." && ShownAsItIs(w->StatusLabel());
  }
  bool CancelClicked() const { return clickedAt_ >= 0; }
  void SendThatIsCancelled(std::string& message, const char* noClick) {
    clickedAt_ = -1;
    clock_.start();
    EXPECT_FALSE(SendFileToConsole(nullptr, local_, u"game.kpk", message, setup_));
    const qint64 endedAt = clock_.elapsed();
    ASSERT_GE(clickedAt_, 0) << noClick << message;
    EXPECT_LT(endedAt - clickedAt_, 2000);
    EXPECT_TRUE(cancellingPainted_);
    EXPECT_TRUE(cancellingShown_);
  }

  test::TempDir tmp_;
  fs::path home_, log_, local_;
  TConsoleLinkSetup setup_;
  test::FtpTestServer server_;
  test::ScriptedDialogs dialogs_;
  QElapsedTimer clock_;
  qint64 clickedAt_ = -1;
  bool cancellingPainted_ = false;
  bool cancellingShown_ = false;
};

// --- the connection dialog ---

TEST_F(LinkDialogsTest, DialogShowsTheSavedValuesAndOkSavesAddressAndFolderTrimmed) {
  Save({u"192.168.1.20", u"player", u"s3cret", u"/games/"});
  TConnectionDialog dialog(nullptr, setup_);
  EXPECT_EQ(dialog.windowTitle(), "Korvel console");
  EXPECT_EQ(dialog.HostEdit()->text(), "192.168.1.20");
  EXPECT_EQ(dialog.UserEdit()->text(), "player");
  EXPECT_EQ(dialog.PasswordEdit()->text(), "s3cret");
  EXPECT_EQ(dialog.PasswordEdit()->echoMode(), QLineEdit::Password);
  EXPECT_EQ(dialog.FolderEdit()->text(), "/games/");
  EXPECT_EQ(dialog.StatusLabel()->text(), "");
  EXPECT_TRUE(dialog.OkButton()->isDefault());

  dialog.HostEdit()->setText("  10.0.0.7 ");
  dialog.UserEdit()->setText(" kvl ");
  dialog.PasswordEdit()->setText(" pass ");
  dialog.FolderEdit()->setText("  /KVL_SYSTEM/LIBRARY/  ");
  dialog.OkButton()->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  const TConsoleSettings s = LoadConsoleSettings(setup_.files);
  EXPECT_EQ(s.Host, u"10.0.0.7");
  // The user name goes to the file as typed, quoted so that its blanks come
  // back; the sealed password keeps them too.
  const std::string written = ReadText(setup_.files.iniPath);
  EXPECT_NE(written.find("User=\" kvl \"\n"), std::string::npos) << written;
  EXPECT_EQ(s.User, u" kvl ");
  EXPECT_EQ(s.Password, u" pass ");
  EXPECT_EQ(s.RemoteDir, u"/KVL_SYSTEM/LIBRARY/");
  EXPECT_TRUE(dialogs_.messages.empty());
}

TEST_F(LinkDialogsTest, WithoutSettingsTheDialogShowsTheDefaults) {
  TConnectionDialog dialog(nullptr, setup_);
  const TConsoleSettings d = DefaultConsoleSettings();
  EXPECT_EQ(dialog.HostEdit()->text().toStdU16String(), d.Host);
  EXPECT_EQ(dialog.UserEdit()->text(), "kvl");
  EXPECT_EQ(dialog.FolderEdit()->text(), "/KVL_SYSTEM/LIBRARY/");
  EXPECT_FALSE(fs::exists(setup_.files.iniPath));
}

TEST_F(LinkDialogsTest, EnterPressesOkAndEscapeCancels) {
  Save({u"old", u"kvl", u"wbn", u"/"});
  {
    TConnectionDialog dialog(nullptr, setup_);
    dialog.show();
    dialog.FolderEdit()->setText("/new/");
    dialog.FolderEdit()->setFocus();
    PressKey(dialog.FolderEdit(), Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
  }
  EXPECT_EQ(LoadConsoleSettings(setup_.files).RemoteDir, u"/new/");
  const std::string saved = ReadText(setup_.files.iniPath);
  {
    TConnectionDialog dialog(nullptr, setup_);
    dialog.show();
    dialog.HostEdit()->setText("changed");
    PressKey(dialog.HostEdit(), Qt::Key_Escape);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(dialog.isVisible());
  }
  EXPECT_EQ(ReadText(setup_.files.iniPath), saved);
}

TEST_F(LinkDialogsTest, TestUsesTheTypedValuesAndCancelKeepsTheSavedOnes) {
  StartServer();
  Save({u"saved.invalid", u"nobody", u"x", u"/elsewhere/"});
  const std::string saved = ReadText(setup_.files.iniPath);
  TConnectionDialog dialog(nullptr, setup_);
  dialog.show();
  dialog.HostEdit()->setText("127.0.0.1");
  dialog.UserEdit()->setText("kvl");
  dialog.PasswordEdit()->setText("wbn");
  dialog.FolderEdit()->setText(" /games/ ");
  dialog.TestButton()->click();
  EXPECT_EQ(dialog.StatusLabel()->text(), "Connected to 127.0.0.1 as kvl. Folder /games/ is there.");
  EXPECT_EQ(TextColour(dialog.StatusLabel()), kGreen);
  EXPECT_TRUE(dialog.isVisible());

  dialog.PasswordEdit()->setText("wrong");
  dialog.TestButton()->click();
  EXPECT_EQ(dialog.StatusLabel()->text(), "The console refused the username or password.");
  EXPECT_EQ(TextColour(dialog.StatusLabel()), kDarkRed);

  dialog.CancelButton()->click();
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_EQ(ReadText(setup_.files.iniPath), saved);
}

TEST_F(LinkDialogsTest, TestWithABlankAddressContactsNothing) {
  StartServer();
  TConnectionDialog dialog(nullptr, setup_);
  for (const char* blank : {"", "   "}) {
    dialog.HostEdit()->setText(blank);
    dialog.TestButton()->click();
    EXPECT_EQ(dialog.StatusLabel()->text(), "Enter the console's address first.");
    EXPECT_EQ(TextColour(dialog.StatusLabel()), kDarkRed);
  }
  EXPECT_EQ(Commands(), "");
}

TEST_F(LinkDialogsTest, TestKeepsTheDialogLiveAndClosingItStopsTheTest) {
  test::SilentListener silent;  // takes the connection, never greets
  setup_.ftp.port = silent.port();
  Save({u"127.0.0.1", u"kvl", u"wbn", u"/games/"});
  const std::string saved = ReadText(setup_.files.iniPath);
  TConnectionDialog dialog(nullptr, setup_);
  dialog.show();
  QElapsedTimer clock;
  qint64 clickedAt = -1;
  bool testButtonOff = false;
  EveryTurn watch([&] {
    if (clock.isValid() && dialog.isVisible() && !dialog.TestButton()->isEnabled()) testButtonOff = true;
  });
  QTimer::singleShot(300, &dialog, [&] {
    clickedAt = clock.elapsed();
    QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
  });
  clock.start();
  dialog.TestButton()->click();
  ASSERT_GE(clickedAt, 0) << "the dialog took no click during the test";
  EXPECT_LT(clock.elapsed() - clickedAt, 2000);  // the time-outs are 3 s
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_TRUE(testButtonOff) << "a second test could start inside the first";
  EXPECT_TRUE(dialog.TestButton()->isEnabled());
  EXPECT_EQ(ReadText(setup_.files.iniPath), saved);
}

// A console that answers everything but QUIT: the result shows within 2 s of
// the dialog's last event turn, not after the 10 s read time-out.
TEST_F(LinkDialogsTest, TestResultShowsAtOnceWhenTheConsoleNeverAnswersQuit) {
  StartServer("QUIT");
  setup_.ftp.readTimeoutMs = 10000;
  TConnectionDialog dialog(nullptr, setup_);
  dialog.show();
  dialog.HostEdit()->setText("127.0.0.1");
  dialog.UserEdit()->setText("kvl");
  dialog.PasswordEdit()->setText("wbn");
  dialog.FolderEdit()->setText("/games/");
  QElapsedTimer clock;
  qint64 lastTurn = -1;
  EveryTurn watch([&] { lastTurn = clock.elapsed(); });
  clock.start();
  dialog.TestButton()->click();
  EXPECT_LT(clock.elapsed() - lastTurn, 2000);
  EXPECT_EQ(dialog.StatusLabel()->text(), "Connected to 127.0.0.1 as kvl. Folder /games/ is there.");
  EXPECT_EQ(TextColour(dialog.StatusLabel()), kGreen);
  EXPECT_NE(Commands().find("QUIT\n"), std::string::npos) << Commands();
}

TEST_F(LinkDialogsTest, AFailedSaveIsShownAndTheDialogStaysOpen) {
  setup_.files.iniPath = tmp_.path() / "no such folder" / "KorvelPCTool.ini";
  TConnectionDialog dialog(nullptr, setup_);
  dialog.show();
  dialog.HostEdit()->setText("10.0.0.7");
  dialog.OkButton()->click();
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_NE(dialog.result(), QDialog::Accepted);
  ASSERT_EQ(dialogs_.messages.size(), 1u);
  EXPECT_TRUE(dialogs_.messages[0].startsWith("Could not write " + QString::fromStdString(setup_.files.iniPath.string())))
      << dialogs_.messages[0].toStdString();
  dialog.CancelButton()->click();
  EXPECT_FALSE(dialog.isVisible());
}

// --- sending ---

TEST_F(LinkDialogsTest, WithoutAnAddressTheSendAsksForOneFirst) {
  StartServer();
  Save({u"  ", u"kvl", u"wbn", u"/games/"});
  struct Case {
    const char* name;
    std::function<void(TConnectionDialog*)> answer;
  };
  const Case cases[] = {
      {"cancelled", [](TConnectionDialog* d) { d->CancelButton()->click(); }},
      {"confirmed blank", [](TConnectionDialog* d) { d->OkButton()->click(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int dialogsSeen = 0;
    bool windowSeen = false;
    EveryTurn closer([&] {
      if (RunningSendWindow() != nullptr) windowSeen = true;
      if (TConnectionDialog* d = OpenConnectionDialog()) {
        ++dialogsSeen;
        c.answer(d);
      }
    });
    std::string message;
    EXPECT_FALSE(SendFileToConsole(nullptr, local_, u"game.kpk", message, setup_));
    EXPECT_EQ(message, "No console configured.");
    EXPECT_EQ(dialogsSeen, 1);
    EXPECT_FALSE(windowSeen);
    EXPECT_FALSE(IsConsoleSendRunning());
  }
  EXPECT_EQ(Commands(), "");
}

TEST_F(LinkDialogsTest, ANameWithAFolderPartIsRefusedBeforeConnecting) {
  StartServer();
  Save({u"127.0.0.1", u"kvl", u"wbn", u"/games/"});
  for (const std::u16string name : {u"../x.kpk", u"..\\x.kpk", u"..", u"."}) {
    std::string message;
    EXPECT_FALSE(SendFileToConsole(nullptr, local_, name, message, setup_));
    EXPECT_EQ(message.rfind("The file name on the console may not be empty, contain / or \\", 0), 0u) << message;
  }
  EXPECT_EQ(Commands(), "");
  EXPECT_FALSE(fs::exists(home_ / "x.kpk"));
}

TEST_F(LinkDialogsTest, SendShowsItsWindowWhileItRunsAndGivesTheUploadersMessage) {
  StartServer();
  Save({u"127.0.0.1", u"kvl", u"wbn", u"/games/"});
  const std::string data(2 * 1024 * 1024 + 5, 'z');
  WriteText(local_, data);
  QStringList captions, lines;
  int fullBars = 0;
  EveryTurn watch([&] {
    if (TSendWindow* w = RunningSendWindow(); w && w->isVisible()) {
      captions << w->windowTitle();
      lines << w->StatusLabel()->text();
      if (w->Bar()->maximum() == 1000 && w->Bar()->value() == 1000) ++fullBars;
    }
  });
  std::string message;
  EXPECT_TRUE(SendFileToConsole(nullptr, local_, u"game.kpk", message, setup_)) << message;
  EXPECT_EQ(message, "game.kpk sent to 127.0.0.1 in /games/.");
  EXPECT_EQ(ReadText(home_ / "games" / "game.kpk"), data);
  ASSERT_FALSE(captions.isEmpty());
  EXPECT_EQ(captions.front(), "Sending to 127.0.0.1");
  EXPECT_EQ(lines.front(), "Connecting...");
  EXPECT_TRUE(lines.contains("Sending... 2049 of 2049 KB")) << lines.join(" | ").toStdString();
  EXPECT_GE(fullBars, 1);
  // The window is gone once the send returns.
  EXPECT_EQ(RunningSendWindow(), nullptr);
  EXPECT_FALSE(IsConsoleSendRunning());
  for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_EQ(qobject_cast<TSendWindow*>(w), nullptr);
}

// A console that keeps the send waiting before any file data goes out: the
// window reads "Connecting..." over a marquee with Cancel from the start, the
// program keeps taking events (the main window's timer fires before the
// click, which waits for it), and Cancel ends the send at once, its
// "Cancelling..." staying up to the end.
struct WaitCase {
  const char* name;
  const char* stallAt;  // the server's first command left unanswered; null: it never even greets
};

TEST_F(LinkDialogsTest, WhileTheConsoleKeepsTheSendWaitingTheWindowIsLiveAndCancelEndsIt) {
  const WaitCase cases[] = {
      {"never greets", nullptr},
      {"stops answering after USER", "PASS"},
      {"stops answering at the probe", "RNFR"},
  };
  // Long enough that only the cancel can end the send within the limit.
  setup_.ftp.connectTimeoutMs = 10000;
  setup_.ftp.readTimeoutMs = 10000;
  for (const WaitCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<test::SilentListener> silent;
    if (c.stallAt) {
      StartServer(c.stallAt);
      WriteText(log_, "");  // the server keeps the log open: empty it, do not remove it
    } else {
      silent.emplace();
      setup_.ftp.port = silent->port();
    }
    Save({u"127.0.0.1", u"kvl", u"wbn", u"/games/"});
    bool mainEventDuringSend = false;
    QStringList linesBeforeClick, linesAfterClick;
    bool marqueeAndCancelAll = true;
    std::optional<std::string> commandsAtFirstLook;
    QWidget mainWindow;
    QTimer::singleShot(0, &mainWindow, [&] { mainEventDuringSend = IsConsoleSendRunning(); });
    EveryTurn watch([&] {
      TSendWindow* w = RunningSendWindow();
      if (w == nullptr || !w->isVisible()) return;
      if (!commandsAtFirstLook) commandsAtFirstLook = Commands();
      (CancelClicked() ? linesAfterClick : linesBeforeClick) << w->StatusLabel()->text();
      if (CancelClicked()) return;
      marqueeAndCancelAll = marqueeAndCancelAll && w->Bar()->maximum() == 0 && w->CancelButton()->isVisible();
      // Click once the console is holding the send at its stall, and the
      // main window has had its event.
      const bool stalled = !c.stallAt || Commands().find(std::string(c.stallAt) + " ") != std::string::npos;
      if (stalled && mainEventDuringSend && linesBeforeClick.size() >= 2) ClickCancel(w);
    });
    std::string message;
    ASSERT_NO_FATAL_FAILURE(SendThatIsCancelled(message, "no click reached the window during the send: "));
    EXPECT_EQ(message, kNothingChanged);
    EXPECT_TRUE(mainEventDuringSend) << "the main window's event waited for the send";
    // Before the first byte, and all through the wait.
    EXPECT_EQ(commandsAtFirstLook.value_or("not seen"), "");
    EXPECT_EQ(linesBeforeClick.count("Connecting..."), linesBeforeClick.size()) << linesBeforeClick.join(" | ").toStdString();
    EXPECT_TRUE(marqueeAndCancelAll);
    EXPECT_EQ(linesAfterClick.count("Cancelling..."), linesAfterClick.size()) << linesAfterClick.join(" | ").toStdString();
    EXPECT_FALSE(fs::exists(home_ / "games" / "game.kpk"));
    EXPECT_EQ(Commands().find("STOR"), std::string::npos) << Commands();
    server_.Stop();
  }
}

// The console took the whole file and never confirms it: the program takes
// events all through the wait as often as before it (no gap near libcurl's
// own once a second), a timer started there fires, and Cancel, clicked from
// that timer once the wait has lasted 1.5 s, ends the send within 2 s.
TEST_F(LinkDialogsTest, WhileTheConsoleWithholdsItsFinalReplyTheWindowIsLiveAndCancelEndsTheSend) {
  test::FtpServerConfig config;
  config.noFinalReply = true;
  StartServer(config);
  setup_.ftp.readTimeoutMs = 10000;
  Save({u"127.0.0.1", u"kvl", u"wbn", u"/games/"});
  const std::string data(512 * 1024 + 7, 'w');
  WriteText(local_, data);
  const fs::path stored = home_ / "games" / "game.kpk";
  std::optional<qint64> waitStartedAt;
  qint64 lastTurn = 0, longestGap = 0;
  bool timerStarted = false;
  QStringList linesAfterClick;
  QWidget mainWindow;
  EveryTurn watch([&] {
    TSendWindow* w = RunningSendWindow();
    if (w == nullptr) return;
    if (CancelClicked()) {
      linesAfterClick << w->StatusLabel()->text();
      return;
    }
    const qint64 now = clock_.elapsed();
    if (!waitStartedAt) {
      std::error_code ec;
      if (fs::file_size(stored, ec) != data.size()) return;
      waitStartedAt = lastTurn = now;
    }
    longestGap = std::max(longestGap, now - lastTurn);
    lastTurn = now;
    if (timerStarted || now - *waitStartedAt < 1500) return;
    timerStarted = true;
    QTimer::singleShot(0, &mainWindow, [&] {
      if (TSendWindow* running = RunningSendWindow()) ClickCancel(running);
    });
  });
  std::string message;
  ASSERT_NO_FATAL_FAILURE(SendThatIsCancelled(message, "the timer did not fire during the wait: "));
  EXPECT_EQ(message, "Cancelled while sending. The file on the console may be incomplete.");
  EXPECT_LT(longestGap, 500);
  EXPECT_EQ(linesAfterClick.count("Cancelling..."), linesAfterClick.size()) << linesAfterClick.join(" | ").toStdString();
}

TEST_F(LinkDialogsTest, CancelClickedTwiceCancelsOnce) {
  StartServer();
  Save({u"127.0.0.1", u"kvl", u"wbn", u"/games/"});
  int clicks = 0;
  QString lineAfterClicks;
  QStringList laterLines;
  EveryTurn clicker([&] {
    TSendWindow* w = RunningSendWindow();
    if (w == nullptr) return;
    if (clicks == 2) {
      laterLines << w->StatusLabel()->text();
      return;
    }
    w->CancelButton()->click();
    w->CancelButton()->click();
    clicks = 2;
    lineAfterClicks = w->StatusLabel()->text();
  });
  std::string message;
  EXPECT_FALSE(SendFileToConsole(nullptr, local_, u"game.kpk", message, setup_));
  EXPECT_EQ(clicks, 2);
  EXPECT_EQ(lineAfterClicks, "Cancelling...");
  // A click taken while the window was still being shown is not written
  // over by the transfer's first report.
  EXPECT_EQ(laterLines.count("Cancelling..."), laterLines.size()) << laterLines.join(" | ").toStdString();
  EXPECT_EQ(message, kNothingChanged);
  EXPECT_FALSE(fs::exists(home_ / "games" / "game.kpk"));
  EXPECT_EQ(Commands().find("STOR"), std::string::npos);
}

TEST_F(LinkDialogsTest, ReplaceQuestionDecidesAboutTheConsolesFile) {
  StartServer();
  Save({u"127.0.0.1", u"kvl", u"wbn", u"/games/"});
  WriteText(home_ / "games" / "game.kpk", "old bytes");
  std::string message;
  dialogs_.answers = {mrNo};
  EXPECT_FALSE(SendFileToConsole(nullptr, local_, u"game.kpk", message, setup_));
  EXPECT_EQ(message, kNothingChanged);
  EXPECT_EQ(ReadText(home_ / "games" / "game.kpk"), "old bytes");
  ASSERT_EQ(dialogs_.questions.size(), 1u);
  EXPECT_EQ(dialogs_.questions[0].text, "game.kpk already exists in /games/ on the console.\r\n\r\nReplace it?");
  EXPECT_EQ(dialogs_.questions[0].type, TKvMsgDlgType::Confirmation);
  EXPECT_EQ(dialogs_.questions[0].buttons, static_cast<unsigned>(mbYes | mbNo));

  dialogs_.answers = {mrYes};
  EXPECT_TRUE(SendFileToConsole(nullptr, local_, u"game.kpk", message, setup_)) << message;
  EXPECT_EQ(ReadText(home_ / "games" / "game.kpk"), "package bytes");
}

TEST_F(LinkDialogsTest, MainWindowStaysOpenAndNoSecondSendStartsWhileOneRuns) {
  StartServer();
  Save({u"127.0.0.1", u"kvl", u"wbn", u"/games/"});
  WriteText(local_, std::string(2 * 1024 * 1024, 'q'));
  KvResetProcessStateForTests();
  TForm4Options options;
  options.withSound = false;
  auto form = std::make_unique<TForm4>(std::move(options));
  Probe(form).FrameTimer()->stop();  // the machine need not run for this
  form->show();
  bool tried = false, closed = true, secondSent = true;
  std::string secondMessage;
  EveryTurn intruder([&] {
    if (tried || RunningSendWindow() == nullptr) return;
    tried = true;
    RunningSendWindow()->close();  // its close box only hides it
    closed = form->close();
    secondSent = SendFileToConsole(form.get(), local_, u"other.kpk", secondMessage, setup_);
  });
  std::string message;
  EXPECT_TRUE(SendFileToConsole(form.get(), local_, u"game.kpk", message, setup_)) << message;
  EXPECT_TRUE(tried);
  EXPECT_FALSE(closed);
  EXPECT_TRUE(form->isVisible());
  EXPECT_FALSE(secondSent);
  EXPECT_EQ(secondMessage, "A file is already being sent to the console. Wait until it is done.");
  EXPECT_FALSE(fs::exists(home_ / "games" / "other.kpk"));
  EXPECT_EQ(message, "game.kpk sent to 127.0.0.1 in /games/.");
  // Once the send is over the window closes as usual.
  EXPECT_TRUE(form->close());
}

}  // namespace
}  // namespace kvl
