#include "app/main_window.h"

#include <gtest/gtest.h>

#include "support/basic_tape.h"
#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"

#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/text_codec.h"
#include "dashboard/dash_project.h"
#include "project/game_project.h"
#include "widgets/kv_dialogs.h"
#include "main_window_fixture.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;

// The window on a hand-moved clock, without sound.
class MainWindowTest : public test::MainWindowFixture {
 protected:
  // A view point on the screen point (sx, sy) of the letterboxed picture.
  QPoint ViewPoint(int sx, int sy) const {
    const TKvFit f = FitScreen(Probe(form).Viewport()->width(), Probe(form).Viewport()->height());
    return {f.x + (sx * f.w + f.w - 1) / 1024, f.y + (sy * f.h + f.h - 1) / 600};
  }
  void Click(int sx, int sy) {
    const QPoint p = ViewPoint(sx, sy);
    form->ViewportMouseDown(Qt::LeftButton, p.x(), p.y());
    form->ViewportMouseUp(Qt::LeftButton, p.x(), p.y());
  }
};

TEST_F(MainWindowTest, StartsAs128KWithTheDebugPanelHidden) {
  EXPECT_EQ(form->windowTitle(), "Korvel PC Tool v0.6");
  EXPECT_EQ(Probe(form).DisplaySim().Machine.Model, 1);
  EXPECT_FALSE(Probe(form).DebugPanel()->isVisibleTo(form.get()));
  EXPECT_EQ(Probe(form).DebugOpenButton()->text(), "Open...");
  EXPECT_EQ(Probe(form).Debug128Button()->text(), "128K");
  EXPECT_EQ(Probe(form).Debug48Button()->text(), "48K");
  EXPECT_EQ(Probe(form).Debug128Button()->geometry(), QRect(0, 4, 68, 34));
  EXPECT_EQ(Probe(form).Debug48Button()->geometry(), QRect(70, 4, 68, 34));
  EXPECT_EQ(Probe(form).DebugOpenButton()->geometry(), QRect(140, 4, 88, 34));
  EXPECT_EQ(Probe(form).StatusText(0), "128K");
  EXPECT_FALSE(Probe(form).SoundOutput().IsOpen());
  EXPECT_EQ(Probe(form).FrameTimer()->interval(), 5);
  EXPECT_EQ(Probe(form).FrameTimer()->timerType(), Qt::PreciseTimer);
}

TEST_F(MainWindowTest, FirstShowSizesTheViewportOneToOneAndArmsTheStartupTimer) {
  form->show();
  // Before the event loop runs: on a loaded machine the 100 ms may already
  // have passed by the time the events below are handled.
  EXPECT_TRUE(Probe(form).StartupTimer()->isActive());
  EXPECT_EQ(Probe(form).StartupTimer()->interval(), 100);
  EXPECT_TRUE(Probe(form).StartupTimer()->isSingleShot());
  QApplication::processEvents();
  EXPECT_TRUE(Probe(form).FirstShowDone());
  EXPECT_EQ(Probe(form).Viewport()->size(), QSize(1024, 610));
  // Showing again neither resizes nor re-arms.
  Probe(form).StartupTimer()->stop();
  form->hide();
  form->resize(900, 700);
  form->show();
  QApplication::processEvents();
  EXPECT_FALSE(Probe(form).StartupTimer()->isActive());
  EXPECT_NE(Probe(form).Viewport()->size(), QSize(1024, 610));
}

TEST_F(MainWindowTest, FrameLoopRunsFiftyFramesASecondAndPauseCatchesNothingUp) {
  Probe(form).RestartFrameClock();
  Ticks(200);
  EXPECT_EQ(Probe(form).FramesRun(), 50);
  EXPECT_EQ(Probe(form).DisplaySim().Machine.FrameCount, 50u);
  Ticks(1, 200000);  // a stall: 5 frames, the rest dropped
  EXPECT_EQ(Probe(form).FramesRun(), 55);

  form->SetPaused(true);
  EXPECT_TRUE(Probe(form).DisplaySim().Panels().FaceButtonLit(kFacePause));
  Ticks(100);
  EXPECT_EQ(Probe(form).FramesRun(), 55);
  form->SetPaused(false);
  Ticks(4);
  EXPECT_EQ(Probe(form).FramesRun(), 56);
  EXPECT_FALSE(Probe(form).DisplaySim().Panels().FaceButtonLit(kFacePause));
}

// Between frames the timer sleeps until the next one is due instead of
// waking every 5 ms; the frames run stay those of the 5 ms ticks.
TEST_F(MainWindowTest, FrameTimerWakesWhenTheNextFrameIsDue) {
  Probe(form).RestartFrameClock();
  Ticks(1, 5000);  // a quarter of a frame so far
  EXPECT_EQ(Probe(form).FramesRun(), 0);
  EXPECT_EQ(Probe(form).FrameTimer()->interval(), 15);
  Ticks(1, 15000);
  EXPECT_EQ(Probe(form).FramesRun(), 1);
  EXPECT_EQ(Probe(form).FrameTimer()->interval(), 20);
  Ticks(1, 21000);  // a late wake: its frame runs, the next one is due sooner
  EXPECT_EQ(Probe(form).FramesRun(), 2);
  EXPECT_EQ(Probe(form).FrameTimer()->interval(), 19);
  Ticks(1, 18999);  // a hair early: nothing runs, and it tries again at once
  EXPECT_EQ(Probe(form).FramesRun(), 2);
  EXPECT_EQ(Probe(form).FrameTimer()->interval(), 1);
  // A stopped machine has only its picture to refresh, at the frame rate.
  form->SetPaused(true);
  Ticks(1);
  EXPECT_EQ(Probe(form).FrameTimer()->interval(), 20);
  EXPECT_FALSE(Probe(form).FrameTimer()->isActive()) << "the test's stopped timer stays stopped";
}

TEST_F(MainWindowTest, ResetButtonsSelectTheModel) {
  Probe(form).LastOperationMessage() = "old";
  Probe(form).Debug48Button()->click();
  EXPECT_EQ(Probe(form).DisplaySim().Machine.Model, 0);
  EXPECT_EQ(Probe(form).StatusText(0), "48K");
  EXPECT_EQ(Probe(form).LastOperationMessage(), "");
  Ticks(8);
  Probe(form).Debug128Button()->click();
  EXPECT_EQ(Probe(form).DisplaySim().Machine.Model, 1);
  EXPECT_EQ(Probe(form).DisplaySim().Machine.FrameCount, 0u);
  EXPECT_EQ(Probe(form).StatusText(0), "128K");
}

TEST_F(MainWindowTest, FaceButtonsActOnlyWhenReleasedOnTheSameButton) {
  form->resize(1200, 800);
  form->show();
  QApplication::processEvents();
  // Pause (939, 225): press and release on it.
  Click(950, 240);
  EXPECT_TRUE(Probe(form).Paused());
  Click(950, 240);
  EXPECT_FALSE(Probe(form).Paused());
  // Pressed, then released elsewhere: only the pressed look goes.
  const QPoint on = ViewPoint(950, 240), off = ViewPoint(500, 300);
  form->ViewportMouseDown(Qt::LeftButton, on.x(), on.y());
  EXPECT_EQ(Probe(form).PressedFaceButton(), kFacePause);
  EXPECT_EQ(Probe(form).DisplaySim().Panels().PressedFaceButton(), kFacePause);
  form->ViewportMouseUp(Qt::LeftButton, off.x(), off.y());
  EXPECT_FALSE(Probe(form).Paused());
  EXPECT_EQ(Probe(form).PressedFaceButton(), -1);
  EXPECT_EQ(Probe(form).DisplaySim().Panels().PressedFaceButton(), -1);
  // Right button: nothing.
  form->ViewportMouseDown(Qt::RightButton, on.x(), on.y());
  EXPECT_EQ(Probe(form).PressedFaceButton(), -1);
}

TEST_F(MainWindowTest, MuteStillFeedsTheSoundAtVolumeZero) {
  form->resize(1200, 800);
  form->show();
  QApplication::processEvents();
  Probe(form).RestartFrameClock();
  Ticks(4);
  EXPECT_GT(Probe(form).SoundOutput().Volume, 0.0);
  Click(40, 150);  // mute (28, 135)
  EXPECT_TRUE(Probe(form).Muted());
  EXPECT_TRUE(Probe(form).DisplaySim().Panels().FaceButtonLit(kFaceMute));
  Ticks(4);
  EXPECT_EQ(Probe(form).SoundOutput().Volume, 0.0);
  EXPECT_EQ(Probe(form).SoundOutput().BeeperScale, 0.0);
  // The machine's sound rings are drained all the same.
  int16_t left[8];
  EXPECT_LT(Probe(form).DisplaySim().Machine.ReadAySamples(left, 8), 8);
}

TEST_F(MainWindowTest, TouchedSideKeyIsHeldThenLetGoAfterItsCountdown) {
  form->resize(1200, 800);
  form->show();
  QApplication::processEvents();
  Probe(form).RestartFrameClock();
  auto& m = Probe(form).DisplaySim().Machine;
  const int key = m.Settings.SideKeys[0];  // slot 0 at (14, 400)
  ASSERT_LT(key, 40);
  const int row = key / 5, bit = key % 5;
  const QPoint p = ViewPoint(20, 410);
  form->ViewportMouseDown(Qt::LeftButton, p.x(), p.y());
  EXPECT_EQ(Probe(form).HostInput().TouchKey, key);
  EXPECT_EQ(Probe(form).HostInput().TouchSlot, 0);
  EXPECT_EQ(Probe(form).DisplaySim().Panels().HighlightedSideKey(), 0);
  Ticks(4);
  EXPECT_EQ(m.KeyRows[row] & (1 << bit), 0) << "pressed while held";
  form->ViewportMouseUp(Qt::LeftButton, p.x(), p.y());
  for (int poll = 0; poll < 2; ++poll) {
    Ticks(4);
    EXPECT_EQ(m.KeyRows[row] & (1 << bit), 0) << "still pressed in countdown poll " << poll;
  }
  Ticks(4);
  EXPECT_NE(m.KeyRows[row] & (1 << bit), 0);
  EXPECT_EQ(Probe(form).HostInput().TouchKey, -1);
  EXPECT_EQ(Probe(form).DisplaySim().Panels().HighlightedSideKey(), -1);
}

class CommandLineTest : public MainWindowTest {
 protected:
  void SetUp() override {}
  void Start(const std::string& arg) {
    args = {arg};
    MainWindowTest::SetUp();
  }
};

TEST_F(CommandLineTest, MissingFileDoesNothingAndSaysNothing) {
  Start("/nonexistent/game.tap");
  form->OpenCommandLineFile();  // a message box here would block the test
  EXPECT_EQ(Probe(form).LastOperationMessage(), "");
  EXPECT_TRUE(Probe(form).LastGameFile().empty());
}

// A file named by a path relative to the folder the program started in is
// kept by its whole path: what the window later writes beside it, or says
// about it, names its folder.
TEST_F(CommandLineTest, RelativePathIsKeptWhole) {
  test::TempDir tmp;
  const fs::path dir = tmp.path();
  ASSERT_TRUE(test::MakeBasicTape(dir / "jet.tap", "10 GO TO 10\n"));
  std::ofstream(dir / "cut.tap", std::ios::binary) << std::string("\x13\x00\x00\x03", 4);
  {
    TKvGameProject p;
    p.Clear();
    p.projectName = u"Jet";
    std::string message;
    ASSERT_TRUE(p.SaveToFile(PathToU16(dir / "jet.kvlproj"), message)) << message;
    TKvDashProject d;
    d.projectName = u"Boards";
    ASSERT_TRUE(d.SaveToFile(PathToU16(dir / "boards.kvldash"), message)) << message;
  }
  const struct {
    const char* typed;
    std::function<fs::path(TForm4&)> kept;  // the path the window keeps
    std::string message = {};               // the one message shown, if any
  } cases[] = {
      {"jet.tap", [](TForm4& f) { return Probe(f).DisplaySim().Machine.GamePath; }},
      {"./jet.tap", [](TForm4& f) { return Probe(f).LastGameFile(); }},
      {"jet.kvlproj", [](TForm4& f) { return PathFromU16(Probe(f).WorkingProject().projectPath); }},
      {"boards.kvldash", [](TForm4& f) { return PathFromU16(Probe(f).DashProject().filePath); }},
      {"cut.tap", {}, "Cannot open file " + (dir / "cut.tap").string() + ": TAP block size is invalid."},
  };
  struct TBackToStart {
    const fs::path folder = fs::current_path();
    ~TBackToStart() { fs::current_path(folder); }
  } back;
  fs::current_path(dir);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    test::ScriptedDialogs dialogs;
    Start(c.typed);
    form->OpenCommandLineFile();
    if (c.kept) {
      EXPECT_EQ(c.kept(*form), dir / fs::path(c.typed).filename());
    }
    EXPECT_EQ(dialogs.messages, c.message.empty() ? std::vector<QString>{}
                                                  : std::vector<QString>{QString::fromStdString(c.message)});
    TearDown();
  }
  // What the user saw: game settings saved beside a game named this way.
  Start("jet.tap");
  form->OpenCommandLineFile();
  std::string saved;
  EXPECT_TRUE(Probe(form).DisplaySim().SaveGameSettings(saved)) << saved;
  EXPECT_EQ(saved, "Game settings saved: " + (dir / "jet.TAC").string());
}

TEST_F(CommandLineTest, ProjectExtensionIsComparedWithoutCase) {
  test::TempDir tmp;
  const fs::path& dir = tmp.path();
  const fs::path project = dir / "GAME.KVLPROJ";
  std::ofstream(project) << "not a project";
  Start(project.string());
  QString shown;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    shown = box->text();
    box->accept();
  });
  form->OpenCommandLineFile();
  EXPECT_TRUE(shown.startsWith("Could not open project: ")) << shown.toStdString();
}

}  // namespace
}  // namespace kvl

namespace kvl {
namespace {

TEST_F(MainWindowTest, CaptureInProgressTakesTheClickedCellInsteadOfButtons) {
  form->resize(1200, 800);
  form->show();
  QApplication::processEvents();
  int gotColumn = -1, gotRow = -1;
  bool capturing = true;
  Probe(form).GetFxManagerCaptureCellHook() = [&](int& c, int& r, int& s) {
    c = 3;
    r = 4;
    s = 0;
    return capturing;
  };
  Probe(form).SetFxManagerCaptureCellHook() = [&](int c, int r) {
    gotColumn = c;
    gotRow = r;
  };
  Click(128 + 24 * 10 + 5, 12 + 24 * 7 + 5);
  EXPECT_EQ(gotColumn, 10);
  EXPECT_EQ(gotRow, 7);
  // Outside the picture nothing is captured, and the pause button is not pressed.
  gotColumn = -1;
  Click(950, 240);
  EXPECT_EQ(gotColumn, -1);
  EXPECT_FALSE(Probe(form).Paused());
  capturing = false;
  Click(950, 240);
  EXPECT_TRUE(Probe(form).Paused());
  // Painting with a capture in progress draws without trouble.
  capturing = true;
  QImage img(Probe(form).Viewport()->size(), QImage::Format_RGB32);
  QPainter p(&img);
  form->ViewportPaint(p);
}

}  // namespace
}  // namespace kvl

namespace kvl {
namespace {

class OpenGameTest : public MainWindowTest {
 protected:
  test::TempDir tmp;
  const fs::path dir = tmp.path();
};

TEST_F(OpenGameTest, CommandLineTapeOpensAndRuns) {
  const fs::path tap = dir / "game.tap";
  ASSERT_TRUE(test::MakeBasicTape(tap, "10 BORDER 2: PAPER 6: CLS\n20 GO TO 20\n"));
  args = {tap.string()};
  MainWindowTest::SetUp();
  form->OpenCommandLineFile();
  EXPECT_EQ(Probe(form).LastGameFile(), tap);
  EXPECT_NE(Probe(form).LastOperationMessage(), "Load failed");
  EXPECT_FALSE(Probe(form).LastOperationMessage().empty());
  Probe(form).RestartFrameClock();
  Ticks(200 * 6);  // six seconds of frames: the loader and the program run
  const uint8_t* border = Probe(form).DisplaySim().Machine.GetBorderLineTable();
  EXPECT_EQ(border[Probe(form).DisplaySim().Machine.GetFirstPaperLine() - 2] & 7, 2) << "the game set the border";
}

TEST_F(OpenGameTest, DamagedFileSaysLoadFailedAndShowsTheReason) {
  const fs::path tap = dir / "broken.tap";
  std::ofstream(tap, std::ios::binary) << std::string("\x13\x00\x00\x03", 4);  // a block cut short
  MainWindowTest::SetUp();
  const uint32_t framesBefore = Probe(form).DisplaySim().Machine.FrameCount;
  QString shown;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    shown = box->text();
    box->accept();
  });
  form->OpenGameOrKpkFile(tap);
  EXPECT_EQ(Probe(form).LastOperationMessage(), "Load failed");
  EXPECT_FALSE(shown.isEmpty());
  EXPECT_TRUE(Probe(form).LastGameFile().empty());
  EXPECT_EQ(Probe(form).DisplaySim().Machine.FrameCount, framesBefore);
}

}  // namespace
}  // namespace kvl
