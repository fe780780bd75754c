// The console view on the real main window (offscreen): which screen shows
// after each event, with dashboards of packages made by the program's own
// writer. The viewport is sized 1:1, so viewport and screen pixels agree.
#include <gtest/gtest.h>

#include <QApplication>
#include <QAction>
#include <QFileDialog>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <filesystem>
#include <fstream>
#include <functional>
#include <tuple>

#include "app/icon_button.h"
#include "widgets/kv_dialogs.h"
#include "app/main_window.h"
#include "app/main_window_fixture.h"
#include "common/text_codec.h"
#include "dashboard/dash_edit.h"
#include "package/jpeg_codec.h"
#include "package/kpk_writer.h"
#include "project/project_tree.h"
#include "qt_test_app.h"
#include "support/basic_tape.h"
#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"
#include "widgets/qt_text.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;

// Surface point of the console screens to screen point.
constexpr int kLeft = 115;

class ConsoleViewTest : public ::testing::Test {
 protected:
  // The packages are written once for all the tests.
  static void SetUpTestSuite() {
    tmp = new test::TempDir;
    dir = tmp->path();
    MakePackages();
  }
  static void TearDownTestSuite() {
    delete tmp;
    tmp = nullptr;
  }
  void SetUp() override {
    testing::TestApp();
    KvResetProcessStateForTests();
    dialogs.failOnUnscripted = false;
    TForm4Options o;
    o.withSound = false;
    o.arguments = arguments;
    o.clock = [this] { return TPerfCounter{1000000, now}; };
    form = std::make_unique<TForm4>(std::move(o));
    Probe(form).FrameTimer()->stop();
    form->show();
    QApplication::processEvents();
    Probe(form).StartupTimer()->stop();
    ASSERT_EQ(Probe(form).Viewport()->size(), QSize(1024, 610));
  }
  void TearDown() override { form.reset(); }

  static void MakePackages() {
    RgbImage img;
    img.width = 320;
    img.height = 240;
    img.pixels.assign(320 * 240 * 3, 90);
    ByteBuffer jpeg;
    std::string error;
    ASSERT_TRUE(EncodeBaselineJpeg(img, 90, jpeg, error)) << error;
    std::ofstream(dir / "info.jpg", std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()),
                                                            static_cast<std::streamsize>(jpeg.size()));
    std::ofstream(dir / "story.txt") << "Heading\r\n\r\n" << std::string(40, 'x') << " story body";
    auto write = [](const char* name, const char16_t* title, bool info, const fs::path& game = {}) {
      TKvKpkExportRequest r;
      r.title = title;
      r.machine = 1;
      r.includeGame = !game.empty();
      r.gamePath = PathToU16(game);
      r.settingsBlock = ByteBuffer(315, 0);
      if (info) {
        r.infoImagePath = PathToU16(dir / "info.jpg");
        r.infoTextPath = PathToU16(dir / "story.txt");
      }
      std::string message;
      ASSERT_TRUE(ExportKpkPackage(PathToU16(dir / name), r, message)) << message;
    };
    write("info.kpk", u"Info Game", true);
    write("plain.kpk", u"Plain Game", false);
    for (int i = 0; i < 6; ++i) write(("extra" + std::to_string(i) + ".kpk").c_str(), u"Extra", false);
    for (int i = 1; i <= 5; ++i) {
      const std::string n = std::to_string(i);
      const fs::path tape = dir / ("game" + n + ".tap");
      ASSERT_TRUE(test::MakeBasicTape(tape, "10 BORDER " + n + "\n20 GO TO 20\n"));
      write(("info" + n + ".kpk").c_str(), (u"INFO " + Utf8ToUtf16(n)).c_str(), true, tape);
    }
  }

  static std::u16string P(const std::string& name) { return PathToU16(dir / name); }

  // Dashboard 0: info, plain, four extras and a missing package (seven tiles
  // and the first icon: three rows); dashboard 1: plain only.
  void OpenDashboards() {
    TKvDashProject& p = Probe(form).DashProject();
    p.projectName = u"Test";
    TKvDashboard one{u"First", true, {{P("info.kpk"), u""}, {P("plain.kpk"), u""}}};
    for (int i = 0; i < 4; ++i) one.games.push_back({P("extra" + std::to_string(i) + ".kpk"), u""});
    one.games.push_back({P("gone.kpk"), u""});
    p.dashboards = {one, TKvDashboard{u"Second", false, {{P("plain.kpk"), u""}}}};
    Probe(form).MarkDashProjectOpen();
    Probe(form).EnterDashboardView(0);
  }

  // Screen point of a surface point, then the viewport point (1:1, 5 px letterbox).
  QPoint View(int vx, int vy) const {
    const TKvFit f = FitScreen(Probe(form).Viewport()->width(), Probe(form).Viewport()->height());
    return {f.x + vx + kLeft, f.y + vy};
  }
  QPoint Screen(int sx, int sy) const {
    const TKvFit f = FitScreen(Probe(form).Viewport()->width(), Probe(form).Viewport()->height());
    return {f.x + sx, f.y + sy};
  }
  void Press(QPoint p) { form->ViewportMouseDown(Qt::LeftButton, p.x(), p.y()); }
  void Release(QPoint p) { form->ViewportMouseUp(Qt::LeftButton, p.x(), p.y()); }
  void Tap(QPoint p) {
    Press(p);
    Release(p);
  }
  // Place p of the first row (no scroll): a point inside its image.
  QPoint Place(int place, int dx = 0) const { return View(place * 265 + 100 + dx, 32 + 100); }
  void Face(int button) {
    static const QPoint kCentres[6] = {{60, 78}, {60, 167}, {60, 257}, {971, 78}, {971, 167}, {971, 257}};
    Tap(Screen(kCentres[button].x(), kCentres[button].y()));
  }
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) {
      now += 5000;
      form->FrameTimerTimer();
    }
  }
  QPoint Global(QPoint viewportPoint) const { return Probe(form).Viewport()->mapToGlobal(viewportPoint); }

  static inline test::TempDir* tmp = nullptr;
  static inline fs::path dir;
  test::ScriptedDialogs dialogs;
  int64_t now = 1000000;
  std::vector<std::string> arguments;  // the command line the window starts with
  std::unique_ptr<TForm4> form;
};

TEST_F(ConsoleViewTest, EnteringResetsThe128KOnceAndShowsTheDashboard) {
  form->AddOpenProject(TKvGameProject{});  // an activated project
  ASSERT_TRUE(Probe(form).ProjectActivated());
  form->Reset48Click();
  Probe(form).RestartFrameClock();
  Ticks(8);
  OpenDashboards();
  EXPECT_FALSE(Probe(form).ProjectActivated());
  EXPECT_TRUE(Probe(form).ConsoleViewOn());
  EXPECT_EQ(Probe(form).ConsoleMode(), 0);
  EXPECT_EQ(Probe(form).DisplaySim().Machine.Model, 1);
  EXPECT_EQ(Probe(form).DisplaySim().Machine.FrameCount, 0u);
  EXPECT_TRUE(Probe(form).DisplaySim().HasOverlay());
  ASSERT_TRUE(Probe(form).DashView());
  EXPECT_EQ(Probe(form).DashView()->Name(), "First");
  EXPECT_EQ(Probe(form).DashView()->Page(), 1);
  EXPECT_EQ(Probe(form).DashView()->PageCount(), 2);
  EXPECT_EQ(Probe(form).DashTiles().size(), 7u);
  EXPECT_EQ(Probe(form).DashTiles()[0].caption, "Info Game");
  EXPECT_TRUE(Probe(form).DashTiles()[0].hasInfoImage);
  EXPECT_EQ(Probe(form).DashTiles()[6].caption, "gone.kpk\n(missing)");
  EXPECT_FALSE(Probe(form).PauseButton()->isEnabled());
  EXPECT_FALSE(Probe(form).ExportKpkButton()->isEnabled());
  // The machine stands still behind the dashboard.
  const int frames = Probe(form).FramesRun();
  Ticks(8);
  EXPECT_EQ(Probe(form).FramesRun(), frames);
  // Entering again while on does not reset.
  form->Reset48Click();
  Probe(form).EnterDashboardView(1);
  EXPECT_EQ(Probe(form).DisplaySim().Machine.Model, 0);
  EXPECT_EQ(Probe(form).CurrentDashboard(), 1);
  // Leaving clears the overlay; the machine keeps what it holds.
  Probe(form).LeaveConsoleView();
  EXPECT_FALSE(Probe(form).ConsoleViewOn());
  EXPECT_FALSE(Probe(form).DisplaySim().HasOverlay());
  EXPECT_TRUE(Probe(form).PauseButton()->isEnabled());
  EXPECT_EQ(Probe(form).DisplaySim().Machine.Model, 0);
}

TEST_F(ConsoleViewTest, EnteringTakesTheActiveProjectsLiveStateBeforeLettingItGo) {
  TKvGameProject p;
  p.Clear();
  p.projectName = u"Mine";
  form->AddOpenProject(p);
  ASSERT_TRUE(Probe(form).ProjectActivated());
  Probe(form).DisplaySim().Machine.SetForegroundByte(9);  // a live FX edit, never saved
  OpenDashboards();
  EXPECT_FALSE(Probe(form).ProjectActivated());
  EXPECT_TRUE(Probe(form).ProjectOpen());
  EXPECT_FALSE(Probe(form).StartGameButton()->isEnabled());
  // Captured into the working copy and stored back into the open project: the exit check sees it.
  EXPECT_EQ(Probe(form).WorkingProject().settingsBlob[200], 9);
  ASSERT_EQ(Probe(form).OpenProjects().size(), 1u);
  EXPECT_EQ(Probe(form).OpenProjects()[0].settingsBlob[200], 9);
  EXPECT_TRUE(Probe(form).OpenProjects()[0].IsModified());
  // The dashboard's reset changes nothing in the project any more.
  const ByteBuffer captured = Probe(form).WorkingProject().settingsBlob;
  Probe(form).CaptureEmulatorStateIntoProject();
  EXPECT_EQ(Probe(form).WorkingProject().settingsBlob, captured);
}

TEST_F(ConsoleViewTest, TwelvePixelsIsATapAndThirteenDrags) {
  OpenDashboards();
  // Tile 0 (info package) stands in place 1: a press moved 12 px is a tap.
  const QPoint down = Place(1);
  Press(down);
  EXPECT_TRUE(Probe(form).TilePressPending());
  form->ViewportMouseMove(down.x() + 12, down.y());
  EXPECT_EQ(Probe(form).DashView()->DragTile(), -1);
  Release(QPoint(down.x() + 12, down.y()));
  EXPECT_EQ(Probe(form).ConsoleMode(), 1);
  EXPECT_EQ(Probe(form).InfoTile(), 0);
  EXPECT_EQ(Probe(form).ReturnDashboard(), 0);
  EXPECT_FALSE(Probe(form).DashProjectChanged());
  Tap(View(478 + 5, 522 + 5));  // Cancel
  EXPECT_EQ(Probe(form).ConsoleMode(), 0);

  // 13 px: the drag shows; dropped on its own place, the project still changes.
  Press(down);
  form->ViewportMouseMove(down.x() + 13, down.y());
  EXPECT_EQ(Probe(form).DashView()->DragTile(), 0);
  EXPECT_EQ(Probe(form).DashView()->InsertIndex(), 0);
  Release(QPoint(down.x() + 13, down.y()));
  EXPECT_FALSE(Probe(form).TilePressPending());
  EXPECT_EQ(Probe(form).DashView()->DragTile(), -1);
  EXPECT_EQ(Probe(form).ConsoleMode(), 0);
  EXPECT_TRUE(Probe(form).DashProjectChanged());
  EXPECT_EQ(Probe(form).DashProject().dashboards[0].games[0].path, P("info.kpk"));

  // Tile 0 dropped on the right half of tile 1: it moves after it.
  Press(down);
  const QPoint drop = Place(2, 60);
  form->ViewportMouseMove(drop.x(), drop.y());
  Release(drop);
  EXPECT_EQ(Probe(form).DashProject().dashboards[0].games[0].path, P("plain.kpk"));
  EXPECT_EQ(Probe(form).DashProject().dashboards[0].games[1].path, P("info.kpk"));
  EXPECT_EQ(Probe(form).DashTiles()[1].caption, "Info Game");

  // Released outside the console screen: nothing moves.
  Press(Place(1));
  form->ViewportMouseMove(Place(1).x() + 40, Place(1).y());
  Release(Screen(40, 300));
  EXPECT_EQ(Probe(form).DashProject().dashboards[0].games[0].path, P("plain.kpk"));
  EXPECT_EQ(Probe(form).ConsoleMode(), 0);
}

TEST_F(ConsoleViewTest, StartRunsTheGameAndHomeReturnsToTheScreenLeft) {
  OpenDashboards();
  Tap(Place(1));  // info page of tile 0
  ASSERT_EQ(Probe(form).ConsoleMode(), 1);
  EXPECT_TRUE(Probe(form).InfoView()->HasStory());
  EXPECT_TRUE(Probe(form).InfoView()->InfoImageDecoded());
  form->SetPaused(true);
  Tap(View(648 + 5, 522 + 5));  // Start
  EXPECT_EQ(Probe(form).ConsoleMode(), 3);
  EXPECT_EQ(Probe(form).ModeBeforeGame(), 1);
  EXPECT_FALSE(Probe(form).Paused());
  EXPECT_FALSE(Probe(form).DisplaySim().HasOverlay());
  EXPECT_TRUE(Probe(form).PauseButton()->isEnabled());
  Probe(form).RestartFrameClock();
  const int frames = Probe(form).FramesRun();
  Ticks(20);
  EXPECT_GT(Probe(form).FramesRun(), frames);  // only the game screen runs the machine
  EXPECT_GT(Probe(form).FrameTimer()->interval(), 5) << "the game screen waits for its frames";
  // Pause works on the game screen; home goes back to the info page.
  Face(kFacePause);
  EXPECT_TRUE(Probe(form).Paused());
  Face(kFacePause);
  EXPECT_FALSE(Probe(form).Paused());
  Face(kFaceHome);
  EXPECT_EQ(Probe(form).ConsoleMode(), 1);
  EXPECT_TRUE(Probe(form).DisplaySim().HasOverlay());
  Tap(View(478 + 5, 522 + 5));  // Cancel: the dashboard it came from
  EXPECT_EQ(Probe(form).ConsoleMode(), 0);
  EXPECT_EQ(Probe(form).CurrentDashboard(), 0);
  // Home on the dashboard: the game screen, nothing loaded; home again: back.
  const std::string messageBefore = Probe(form).LastOperationMessage();
  Face(kFaceHome);
  EXPECT_EQ(Probe(form).ConsoleMode(), 3);
  EXPECT_EQ(Probe(form).ModeBeforeGame(), 0);
  EXPECT_EQ(Probe(form).LastOperationMessage(), messageBefore);
  Face(kFaceHome);
  EXPECT_EQ(Probe(form).ConsoleMode(), 0);
  EXPECT_TRUE(Probe(form).DisplaySim().HasOverlay());
}

TEST_F(ConsoleViewTest, PauseDoesNothingOffTheGameScreenAndResetActsEverywhere) {
  OpenDashboards();
  Face(kFacePause);
  EXPECT_FALSE(Probe(form).Paused());
  Tap(Place(1));
  Face(kFacePause);
  EXPECT_FALSE(Probe(form).Paused());
  Probe(form).DisplaySim().Machine.FrameCount = 77;
  Face(kFaceReset);
  EXPECT_EQ(Probe(form).DisplaySim().Machine.FrameCount, 0u);
  EXPECT_EQ(Probe(form).ConsoleMode(), 1);
  // Mute twice: the sound and the unlit button come back.
  Face(kFaceMute);
  EXPECT_EQ(Probe(form).LastOperationMessage(), "Sound muted");
  Face(kFaceMute);
  EXPECT_FALSE(Probe(form).Muted());
  EXPECT_FALSE(Probe(form).DisplaySim().Panels().FaceButtonLit(kFaceMute));
  EXPECT_EQ(Probe(form).LastOperationMessage(), "Sound unmuted");
  Face(kFaceSettings);
  ASSERT_FALSE(dialogs.messages.empty());
  EXPECT_EQ(dialogs.messages.back(),
            "On the console this opens the settings menu.\r\n\r\nHere the settings live in the Settings section of "
            "the project tree, and on the toolbar.");
}

TEST_F(ConsoleViewTest, StoryKeepsItsOffsetOverHomeAndStartsAtTheTopFromTheInfoPage) {
  OpenDashboards();
  Tap(Place(1));
  Tap(View(303 + 5, 522 + 5));  // Story
  ASSERT_EQ(Probe(form).ConsoleMode(), 2);
  // The story is short: the wheel is taken but cannot move it; a longer one is set below.
  EXPECT_TRUE(form->FormMouseWheel(-120, Global(View(300, 200))));
  std::u16string story = u"Head\r\n\r\n";
  for (int i = 0; i < 80; ++i) story += u"A line of the story\r\n";
  Probe(form).InfoView()->SetContent("Info Game", {}, story);
  Probe(form).InfoView()->ShowStory(true);
  Probe(form).RedrawInfoView();
  EXPECT_TRUE(form->FormMouseWheel(-240, Global(View(300, 200))));
  EXPECT_EQ(Probe(form).InfoView()->Scroll(), 120);
  EXPECT_FALSE(form->FormMouseWheel(-120, Global(Screen(40, 200))));  // beside the screens
  Face(kFaceHome);
  EXPECT_EQ(Probe(form).ConsoleMode(), 3);
  Face(kFaceHome);
  EXPECT_EQ(Probe(form).ConsoleMode(), 2);
  EXPECT_EQ(Probe(form).InfoView()->Scroll(), 120);
  Tap(View(478 + 5, 522 + 5));  // Back
  EXPECT_EQ(Probe(form).ConsoleMode(), 1);
  EXPECT_FALSE(form->FormMouseWheel(-120, Global(View(300, 200))));  // the info page takes no wheel
  Tap(View(303 + 5, 522 + 5));  // Story again: from the top
  EXPECT_EQ(Probe(form).ConsoleMode(), 2);
  EXPECT_EQ(Probe(form).InfoView()->Scroll(), 0);
}

TEST_F(ConsoleViewTest, EachDashboardKeepsItsScrollAndTheWheelMovesItPerTick) {
  OpenDashboards();
  EXPECT_TRUE(form->FormMouseWheel(-120, Global(View(300, 300))));
  EXPECT_DOUBLE_EQ(Probe(form).DashView()->Velocity(), 7.0);
  Ticks(10);  // ten steps of the kinetic motion: 7 + 6.65 + ... = 56.1
  const int scrolled = Probe(form).DashView()->Scroll();
  EXPECT_EQ(scrolled, 56);
  EXPECT_GT(Probe(form).DashView()->Velocity(), 0.0);
  EXPECT_EQ(Probe(form).FrameTimer()->interval(), 5) << "the motion moves in 5 ms steps";
  Tap(View(760, 300));  // next tab
  EXPECT_EQ(Probe(form).CurrentDashboard(), 1);
  EXPECT_EQ(Probe(form).DashView()->Scroll(), 0);
  EXPECT_EQ(Probe(form).DashView()->Name(), "Second");
  EXPECT_FALSE(Probe(form).DashView()->ShowFirstIcon());
  Tap(View(10, 300));  // previous tab
  EXPECT_EQ(Probe(form).CurrentDashboard(), 0);
  EXPECT_EQ(Probe(form).DashView()->Scroll(), scrolled);
  // A wheel beside the console screens is not taken.
  EXPECT_FALSE(form->FormMouseWheel(-120, Global(Screen(60, 300))));
  Ticks(300);
  EXPECT_EQ(Probe(form).DashView()->Velocity(), 0.0);
  EXPECT_EQ(Probe(form).FrameTimer()->interval(), 20) << "a still dashboard wakes at the frame rate";
}

TEST_F(ConsoleViewTest, MissingPackageTileSaysSoAndChangesNothing) {
  OpenDashboards();
  Probe(form).DashView()->SetScroll(332);
  Probe(form).RedrawConsoleView();
  // Tile 6 stands in place 7: row 2, column 1; its row top is 32 + 600 - 332.
  Tap(View(265 + 100, 300 + 100));
  ASSERT_FALSE(dialogs.messages.empty());
  EXPECT_EQ(dialogs.messages.back(), QString::fromStdU16String(u"gone.kpk is no longer where the project expects it:\r\n\r\n" +
                                                                   P("gone.kpk")));
  EXPECT_EQ(Probe(form).ConsoleMode(), 0);
  // A tile without info image runs at once.
  Probe(form).DashView()->SetScroll(0);
  Probe(form).RedrawConsoleView();
  Tap(Place(2));
  EXPECT_EQ(Probe(form).ConsoleMode(), 3);
  EXPECT_EQ(Probe(form).ModeBeforeGame(), 0);
  EXPECT_EQ(Probe(form).InfoTile(), -1);
}

TEST_F(ConsoleViewTest, ExternalStorageOpensAChosenFileAndCancelChangesNothing) {
  OpenDashboards();
  dialogs.files.push_back(QString());
  Tap(View(100, 100));
  EXPECT_EQ(Probe(form).ConsoleMode(), 0);
  ASSERT_EQ(dialogs.fileRequests.size(), 1u);
  EXPECT_TRUE(dialogs.fileRequests[0].filter.startsWith("Korvel games and tapes ("));
  // The same kinds as File > Open.
  QStringList openKinds;
  dialogs.dialogDrivers.push_back([&](QFileDialog& d) {
    openKinds = test::FirstFilterKinds(d.nameFilters().join(QStringLiteral(";;")));
    return false;
  });
  form->OpenFileClick();
  EXPECT_EQ(test::FirstFilterKinds(dialogs.fileRequests[0].filter), openKinds);
  const fs::path sna = dir / "game.sna";
  {
    std::ofstream out(sna, std::ios::binary);
    out << std::string(49179, '\0');
  }
  dialogs.files.push_back(QString::fromStdString(sna.string()));
  form->SetPaused(true);
  Tap(View(100, 100));
  EXPECT_EQ(Probe(form).ConsoleMode(), 3);
  EXPECT_EQ(Probe(form).ModeBeforeGame(), 0);
  EXPECT_EQ(Probe(form).LastGameFile(), sna);
  EXPECT_TRUE(Probe(form).Paused());  // unlike a tile, the pause stays
  Face(kFaceHome);
  EXPECT_EQ(Probe(form).ConsoleMode(), 0);
}

TEST_F(ConsoleViewTest, RightClickShowsTheDashboardMenuOnlyOnTheDashboard) {
  OpenDashboards();
  ASSERT_NE(Probe(form).DashboardPopup(), nullptr);  // built with the project tree
  EXPECT_TRUE(Probe(form).ConsoleViewContextMenu(Place(1).x(), Place(1).y()));
  // The tile's game node is selected, so the menu offers the game's commands.
  ASSERT_NE(Probe(form).ProjectTree()->currentItem(), nullptr);
  EXPECT_EQ(Probe(form).ProjectTree()->currentItem()->data(0, Qt::UserRole).toLongLong(), DashNodeId(kDashNodeGame, 1, 1));  // the first game
  EXPECT_EQ(Probe(form).DashboardRemoveItem()->text(), "Remove game");
  Probe(form).DashboardPopup()->hide();
  EXPECT_FALSE(Probe(form).ConsoleViewContextMenu(Screen(40, 300).x(), Screen(40, 300).y()));
  Tap(Place(1));
  EXPECT_FALSE(Probe(form).ConsoleViewContextMenu(View(100, 100).x(), View(100, 100).y()));
}

// Every way a game is opened while the console shows its dashboard or a
// game's info page: the game shows on the game screen and runs, and Home goes
// back to the dashboard.
struct GameOpenPath {
  const char* name;
  bool fromCommandLine;
  bool onDashboardOnly;  // the console's open icon is on the dashboard, not on the info page
  std::function<void(TForm4&, test::ScriptedDialogs&, const fs::path& game)> run;
};
void PrintTo(const GameOpenPath& path, std::ostream* os) { *os << path.name; }

auto PickFile(const fs::path& game) {
  return [game](QFileDialog& d) {
    d.selectFile(QPath(game));
    return true;
  };
}

QAction* MenuItem(QMenu* menu, const QString& text) {
  for (QAction* a : menu->actions())
    if (a->text() == text) return a;
  ADD_FAILURE() << "no menu item " << text.toStdString();
  return nullptr;
}

const GameOpenPath kGameOpenPaths[] = {
    {"FileMenu", false, false,
     [](TForm4& f, test::ScriptedDialogs& d, const fs::path& game) {
       d.dialogDrivers.push_back(PickFile(game));
       if (QAction* open = MenuItem(Probe(f).FileMenu(), QStringLiteral("Open Game or KPK..."))) open->trigger();
     }},
    {"DebugPanelOpenButton", false, false,
     [](TForm4& f, test::ScriptedDialogs& d, const fs::path& game) {
       Probe(f).DebugPanelItem()->trigger();
       d.dialogDrivers.push_back(PickFile(game));
       Probe(f).DebugOpenButton()->click();
       Probe(f).DebugPanelItem()->trigger();  // the picture gets its 1:1 room back
       QApplication::processEvents();
     }},
    {"CommandLine", true, false, [](TForm4& f, test::ScriptedDialogs&, const fs::path&) { f.StartupTimerTimer(); }},
    {"ConsoleOpenIcon", false, true,
     [](TForm4& f, test::ScriptedDialogs& d, const fs::path& game) {
       d.files.push_back(QPath(game));
       const TKvFit fit = FitScreen(Probe(f).Viewport()->width(), Probe(f).Viewport()->height());
       const QPoint icon(fit.x + kLeft + 100, fit.y + 100);
       f.ViewportMouseDown(Qt::LeftButton, icon.x(), icon.y());
       f.ViewportMouseUp(Qt::LeftButton, icon.x(), icon.y());
     }},
};

class GameOpenTest : public ConsoleViewTest,
                     public ::testing::WithParamInterface<std::tuple<GameOpenPath, bool>> {
 protected:
  static fs::path Game() { return dir / "open me.sna"; }
  void SetUp() override {
    {
      std::ofstream out(Game(), std::ios::binary);
      out << std::string(49179, '\0');
    }
    if (std::get<0>(GetParam()).fromCommandLine) arguments = {Game().string()};
    ConsoleViewTest::SetUp();
  }
};

TEST_P(GameOpenTest, ShowsTheGameOnTheGameScreenAndRunsIt) {
  const auto& [path, onInfoPage] = GetParam();
  OpenDashboards();
  if (onInfoPage) Tap(Place(1));
  ASSERT_TRUE(Probe(form).ConsoleViewOn());
  ASSERT_EQ(Probe(form).ConsoleMode(), onInfoPage ? 1 : 0);
  ASSERT_NE(Probe(form).LastGameFile(), Game());

  path.run(*form, dialogs, Game());

  EXPECT_EQ(Probe(form).LastGameFile(), Game());
  EXPECT_EQ(Probe(form).ConsoleMode(), 3);
  EXPECT_FALSE(Probe(form).DisplaySim().HasOverlay()) << "the game is behind a console screen";
  EXPECT_TRUE(Probe(form).PauseButton()->isEnabled());
  Probe(form).RestartFrameClock();
  const int frames = Probe(form).FramesRun();
  Ticks(20);
  EXPECT_GT(Probe(form).FramesRun(), frames) << "the machine runs no frames";
  EXPECT_GT(Probe(form).DisplaySim().Machine.FrameCount, 0u);
  // Home: the dashboard the console showed.
  Face(kFaceHome);
  EXPECT_EQ(Probe(form).ConsoleMode(), 0);
  EXPECT_EQ(Probe(form).CurrentDashboard(), 0);
  EXPECT_TRUE(Probe(form).DisplaySim().HasOverlay());
}

std::vector<std::tuple<GameOpenPath, bool>> GameOpenCases() {
  std::vector<std::tuple<GameOpenPath, bool>> cases;
  for (const GameOpenPath& path : kGameOpenPaths) {
    cases.emplace_back(path, false);
    if (!path.onDashboardOnly) cases.emplace_back(path, true);
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryWay, GameOpenTest, ::testing::ValuesIn(GameOpenCases()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "FromTheInfoPage" : "FromTheDashboard");
                         });

// A file the machine refuses, from the menu or from the console's icon: the
// message, and the console keeps the screen it showed over the machine it had.
TEST_F(ConsoleViewTest, ARefusedGameLeavesTheConsoleScreenAsItWas) {
  const fs::path bad = dir / "short.sna";
  {
    std::ofstream out(bad, std::ios::binary);
    out << std::string(100, '\0');
  }
  OpenDashboards();
  const uint32_t frame = Probe(form).DisplaySim().Machine.FrameCount;
  dialogs.dialogDrivers.push_back(PickFile(bad));
  form->OpenFileClick();
  ASSERT_FALSE(dialogs.messages.empty());
  EXPECT_EQ(dialogs.messages.back(),
            QString::fromStdString("Cannot open file " + bad.string() +
                                   ": Invalid SNA snapshot - too small to be a 48K snapshot."));
  EXPECT_EQ(Probe(form).ConsoleMode(), 0);
  EXPECT_TRUE(Probe(form).DisplaySim().HasOverlay());

  dialogs.files.push_back(QPath(bad));
  Tap(View(100, 100));
  EXPECT_EQ(dialogs.messages.size(), 2u);
  EXPECT_EQ(Probe(form).ConsoleMode(), 0);
  EXPECT_TRUE(Probe(form).DisplaySim().HasOverlay());
  Ticks(8);
  EXPECT_EQ(Probe(form).DisplaySim().Machine.FrameCount, frame) << "the machine behind the dashboard ran";
}

// Every way a game project becomes the active one, from the dashboard or from
// a game's info page: the console screens give way to the game, which runs.
struct ActivationPath {
  const char* name;
  int openBefore;  // game projects open before the console screens show
  std::function<void(TForm4&, test::ScriptedDialogs&, const fs::path& folder)> run;
};
void PrintTo(const ActivationPath& path, std::ostream* os) { *os << path.name; }

fs::path SavedProject(const fs::path& file, const std::u16string& name) {
  TKvGameProject p;
  p.Clear();
  p.projectName = name;
  std::string message;
  EXPECT_TRUE(p.SaveToFile(PathToU16(file), message)) << message;
  return file;
}

const ActivationPath kActivationPaths[] = {
    {"NewProject", 0,
     [](TForm4& f, test::ScriptedDialogs& d, const fs::path&) {
       d.inputs = {QStringLiteral("Fresh")};
       d.files = {QString()};  // its Save As is cancelled
       f.NewProjectClick();
     }},
    {"OpenProject", 0,
     [](TForm4& f, test::ScriptedDialogs& d, const fs::path& folder) {
       d.files = {QPath(SavedProject(folder / "opened.kvlproj", u"Opened"))};
       f.OpenProjectClick();
     }},
    {"CreateFromKpk", 0,
     [](TForm4& f, test::ScriptedDialogs& d, const fs::path& folder) {
       d.files = {QPath(folder / ".." / "plain.kpk"), QPath(folder / "plain.kvlproj")};
       f.CreateProjectFromKpkClick();
     }},
    {"AddOpenProject", 1,
     [](TForm4& f, test::ScriptedDialogs&, const fs::path&) {
       TKvGameProject p;
       p.Clear();
       p.projectName = u"Added";
       f.AddOpenProject(p);
     }},
    {"SwitchToProject", 2, [](TForm4& f, test::ScriptedDialogs&, const fs::path&) { f.SwitchToProject(0); }},
    {"ReopenAnsweredSwitch", 2,
     [](TForm4& f, test::ScriptedDialogs& d, const fs::path& folder) {
       d.answers = {mrNo};
       f.OpenProjectFile(folder / "first.kvlproj");
     }},
    {"ReopenAnsweredReload", 2,
     [](TForm4& f, test::ScriptedDialogs& d, const fs::path& folder) {
       d.answers = {mrYes};
       f.OpenProjectFile(folder / "second.kvlproj");
     }},
    {"CloseHandsOver", 2,
     [](TForm4& f, test::ScriptedDialogs& d, const fs::path&) {
       d.answers = {mrYes};
       f.CloseProjectClick();
     }},
    {"TreeDoubleClickOnTheCurrentProject", 1,
     [](TForm4& f, test::ScriptedDialogs&, const fs::path&) {
       QTreeWidgetItem* node = nullptr;
       for (QTreeWidgetItemIterator it(Probe(f).ProjectTree()); *it; ++it)
         if ((*it)->data(0, Qt::UserRole).toInt() == kNodeProject) node = *it;
       ASSERT_NE(node, nullptr);
       QTreeWidget* tree = Probe(f).ProjectTree();
       tree->scrollToItem(node);
       const QPoint at = tree->visualItemRect(node).center();
       QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
       QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
     }},
};

class ActivationTest : public ConsoleViewTest,
                       public ::testing::WithParamInterface<std::tuple<ActivationPath, bool>> {};

TEST_P(ActivationTest, LeavesTheConsoleScreensAndRunsTheGame) {
  const auto& [path, onInfoPage] = GetParam();
  // Beside the suite's packages, a folder of this case's own.
  const fs::path folder = dir / (std::string(path.name) + (onInfoPage ? "Info" : "Dashboard"));
  fs::create_directories(folder);
  const char* files[] = {"first.kvlproj", "second.kvlproj"};
  const char16_t* names[] = {u"First", u"Second"};
  for (int i = 0; i < path.openBefore; ++i) form->OpenProjectFile(SavedProject(folder / files[i], names[i]));
  ASSERT_EQ(static_cast<int>(Probe(form).OpenProjects().size()), path.openBefore);
  OpenDashboards();
  if (onInfoPage) Tap(Place(1));
  ASSERT_TRUE(Probe(form).ConsoleViewOn());
  ASSERT_EQ(Probe(form).ConsoleMode(), onInfoPage ? 1 : 0);
  ASSERT_FALSE(Probe(form).ProjectActivated());

  path.run(*form, dialogs, folder);

  EXPECT_TRUE(Probe(form).ProjectActivated());
  EXPECT_FALSE(Probe(form).ConsoleViewOn());
  EXPECT_FALSE(Probe(form).DisplaySim().HasOverlay()) << "the console screen stays over the game";
  EXPECT_TRUE(Probe(form).PauseButton()->isEnabled());
  EXPECT_TRUE(Probe(form).ExportKpkButton()->isEnabled());
  EXPECT_TRUE(Probe(form).SendToConsoleButton()->isEnabled());
  Probe(form).RestartFrameClock();
  const int frames = Probe(form).FramesRun();
  Ticks(20);
  EXPECT_GT(Probe(form).FramesRun(), frames) << "the machine runs no frames";
  fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(EveryWay, ActivationTest,
                         ::testing::Combine(::testing::ValuesIn(kActivationPaths), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "FromTheInfoPage" : "FromTheDashboard");
                         });

// ---- the console's screens follow the dashboards and games as they are edited ----

class ConsoleEditsTest : public ConsoleViewTest {
 protected:
  static std::u16string Info(int n) { return P("info" + std::to_string(n) + ".kpk"); }
  static std::vector<TKvDashGame> Games(std::initializer_list<std::u16string> paths) {
    std::vector<TKvDashGame> games;
    for (const std::u16string& path : paths) games.push_back({path, u""});
    return games;
  }
  void Open(std::vector<TKvDashboard> boards, int32_t shown) {
    TKvDashProject& p = Probe(form).DashProject();
    p.projectName = u"Edits";
    p.dashboards = std::move(boards);
    Probe(form).MarkDashProjectOpen();
    Probe(form).EnterDashboardView(shown);
    Probe(form).ProjectTree()->expandAll();
    QApplication::processEvents();
  }
  // Z (one game), A (INFO 1 to INFO 4, without the first icon: tile t in
  // place t) and B (INFO 5), with the info page of A's third game shown.
  void ShowInfo3() {
    Open({{u"Z", true, Games({P("plain.kpk")})},
          {u"A", false, Games({Info(1), Info(2), Info(3), Info(4)})},
          {u"B", true, Games({Info(5)})}},
         1);
    Tap(Place(2));
    ASSERT_EQ(Probe(form).ConsoleMode(), 1);
    ASSERT_EQ(Probe(form).InfoView()->Title(), "INFO 3");
  }
  // A point inside the tile at a place of the dashboard scrolled by scroll.
  QPoint PlaceAt(int place, int scroll) const {
    return View(place % 3 * 265 + 100, 32 + place / 3 * 300 - scroll + 100);
  }
  void TapStart() { Tap(View(648 + 5, 522 + 5)); }
  void TapCancel() { Tap(View(478 + 5, 522 + 5)); }
  void TapNextTab() { Tap(View(760, 300)); }
  void TapPreviousTab() { Tap(View(10, 300)); }

 public:  // the edits of the tables below
  // The tree's node of a dashboard (game -1) or of one of its games.
  QTreeWidgetItem* Node(int32_t dashboard, int32_t game) {
    const int64_t id = game < 0 ? DashNodeId(kDashNodeDashboard, dashboard + 1, 0)
                                : DashNodeId(kDashNodeGame, dashboard + 1, game + 1);
    for (QTreeWidgetItemIterator it(Probe(form).ProjectTree()); *it; ++it)
      if ((*it)->data(0, Qt::UserRole).toLongLong() == id) return *it;
    ADD_FAILURE() << "no node " << dashboard << "/" << game;
    return nullptr;
  }
  // A command of the tree's popup on a node; Yes to its question.
  void Command(int32_t dashboard, int32_t game, void (TForm4::*command)()) {
    ASSERT_TRUE(Probe(form).SelectDashboardNode(dashboard, game));
    dialogs.answers = {mrYes};
    (form.get()->*command)();
    dialogs.answers.clear();
  }
  void Drag(QTreeWidgetItem* dragged, QTreeWidgetItem* target) {
    ASSERT_TRUE(dragged && target);
    QTreeWidget* tree = Probe(form).ProjectTree();
    tree->expandAll();
    tree->scrollToItem(target);
    QApplication::processEvents();
    const QPoint at = tree->visualItemRect(target).center();
    form->ProjectTreeDragDrop(dragged, at.x(), at.y());
  }
};

// An edit of the dashboards while the info page of a game shows, or while
// that game runs from it: the page keeps following its game, and Start runs
// that game; when the game or its dashboard is gone, the page gives way to
// the dashboard and Home no longer brings it back.
struct InfoPageEdit {
  const char* name;
  std::function<void(ConsoleEditsTest&)> edit;
  int32_t keptAt;         // the game's tile afterwards, -1: the page left
  const char* dashboard;  // the dashboard the page belongs to or gave way to
};
void PrintTo(const InfoPageEdit& e, std::ostream* os) { *os << e.name; }

class InfoPageEditTest : public ConsoleEditsTest,
                         public ::testing::WithParamInterface<std::tuple<InfoPageEdit, bool>> {};

const InfoPageEdit kInfoPageEdits[] = {
    {"TreeRemovesAnEarlierGame", [](ConsoleEditsTest& t) { t.Command(1, 0, &TForm4::DashboardRemoveClick); }, 1, "A"},
    {"TreeRemovesItsGame", [](ConsoleEditsTest& t) { t.Command(1, 2, &TForm4::DashboardRemoveClick); }, -1, "A"},
    {"TreeMovesItsGameUp", [](ConsoleEditsTest& t) { t.Command(1, 2, &TForm4::DashboardMoveUpClick); }, 1, "A"},
    {"TreeMovesTheNextGameUp", [](ConsoleEditsTest& t) { t.Command(1, 3, &TForm4::DashboardMoveUpClick); }, 3, "A"},
    {"TreeMovesTheOneBeforeDown", [](ConsoleEditsTest& t) { t.Command(1, 1, &TForm4::DashboardMoveDownClick); }, 1,
     "A"},
    {"TreeDragsTheFirstGameToTheEnd", [](ConsoleEditsTest& t) { t.Drag(t.Node(1, 0), t.Node(1, -1)); }, 1, "A"},
    {"TreeDragsItsGameToTheEnd", [](ConsoleEditsTest& t) { t.Drag(t.Node(1, 2), t.Node(1, -1)); }, 3, "A"},
    {"TreeDragsItsGameToTheStart", [](ConsoleEditsTest& t) { t.Drag(t.Node(1, 2), t.Node(1, 0)); }, 0, "A"},
    {"TreeDragsItsGameOneStepUp", [](ConsoleEditsTest& t) { t.Drag(t.Node(1, 2), t.Node(1, 1)); }, 1, "A"},
    // Dropped on the next game it goes before that one: where it was.
    {"TreeDragsItsGameOntoTheNext", [](ConsoleEditsTest& t) { t.Drag(t.Node(1, 2), t.Node(1, 3)); }, 2, "A"},
    {"TreeDragsAGameInBeforeIt", [](ConsoleEditsTest& t) { t.Drag(t.Node(2, 0), t.Node(1, 0)); }, 3, "A"},
    {"TreeDragsItsGameToAnotherDashboard", [](ConsoleEditsTest& t) { t.Drag(t.Node(1, 2), t.Node(2, -1)); }, -1, "A"},
    {"TreeRemovesAnEarlierDashboard", [](ConsoleEditsTest& t) { t.Command(0, -1, &TForm4::DashboardRemoveClick); }, 2,
     "A"},
    {"TreeMovesItsDashboardDown", [](ConsoleEditsTest& t) { t.Command(1, -1, &TForm4::DashboardMoveDownClick); }, 2,
     "A"},
    {"TreeRemovesItsDashboard", [](ConsoleEditsTest& t) { t.Command(1, -1, &TForm4::DashboardRemoveClick); }, -1, "B"},
    {"TreeRemovesEveryDashboard",
     [](ConsoleEditsTest& t) {
       for (int i = 0; i < 3; ++i) t.Command(0, -1, &TForm4::DashboardRemoveClick);
     },
     -1, ""},
};

TEST_P(InfoPageEditTest, ThePageFollowsItsGameOrLeaves) {
  const auto& [edit, fromGameScreen] = GetParam();
  ShowInfo3();
  if (fromGameScreen) {
    TapStart();
    ASSERT_EQ(Probe(form).ConsoleMode(), 3);
  }
  Probe(form).LastGameFile().clear();

  edit.edit(*this);

  if (fromGameScreen) {
    EXPECT_EQ(Probe(form).ConsoleMode(), 3) << "the game goes on";
    Face(kFaceHome);
  }
  if (edit.keptAt >= 0) {
    ASSERT_EQ(Probe(form).ConsoleMode(), 1);
    EXPECT_TRUE(Probe(form).DisplaySim().HasOverlay());
    EXPECT_EQ(Probe(form).InfoView()->Title(), "INFO 3");
    TapStart();
    EXPECT_EQ(Probe(form).ConsoleMode(), 3);
    EXPECT_EQ(Probe(form).LastGameFile(), PathFromU16(Info(3))) << "Start ran another game";
    Face(kFaceHome);
    EXPECT_EQ(Probe(form).InfoView()->Title(), "INFO 3");
    TapCancel();
  } else {
    EXPECT_EQ(Probe(form).InfoTile(), -1);
    // Home goes to the game and back to the dashboard, not to the page.
    Face(kFaceHome);
    EXPECT_EQ(Probe(form).ConsoleMode(), 3);
    Face(kFaceHome);
  }
  ASSERT_EQ(Probe(form).ConsoleMode(), 0);
  EXPECT_TRUE(Probe(form).DisplaySim().HasOverlay());
  EXPECT_EQ(Probe(form).DashView()->Name(), edit.dashboard);
  if (edit.keptAt >= 0) {
    ASSERT_LT(edit.keptAt, static_cast<int32_t>(Probe(form).DashTiles().size()));
    EXPECT_EQ(Probe(form).DashTiles()[static_cast<std::size_t>(edit.keptAt)].caption, "INFO 3") << "the game's tile";
  }
  if (*edit.dashboard == '\0') {
    EXPECT_EQ(Probe(form).DashView()->PageCount(), 0) << "the empty console screen";
    EXPECT_EQ(Probe(form).DashView()->Page(), 0) << "no page 1 of none";
    EXPECT_TRUE(Probe(form).DashTiles().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(EveryEdit, InfoPageEditTest,
                         ::testing::Combine(::testing::ValuesIn(kInfoPageEdits), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "WhileItsGameRuns" : "OnThePage");
                         });

// The console's own drag on the dashboard after a game's info page was left
// (by Cancel, by the tree while the game ran from the page, or for a game
// opened from the page): the tiles show the new order, Home leads to the
// game screen and back to the dashboard, never to the old page, and each
// tile opens its own game's page, whose Start runs that game.
TEST_F(ConsoleEditsTest, AfterTheConsolesDragEachTileOpensItsOwnPage) {
  const fs::path tape = dir / "game5.tap";
  const struct {
    const char* name;
    std::function<void()> leave;
  } ways[] = {
      {"Cancel on the page", [&] { TapCancel(); }},
      {"the game ran from the page, the tree showed the dashboard",
       [&] {
         TapStart();
         ASSERT_EQ(Probe(form).ConsoleMode(), 3);
         ASSERT_TRUE(Probe(form).SelectDashboardNode(1, -1));
         form->ProjectTreeDblClick();
       }},
      {"a game opened from the page, then Home",
       [&] {
         dialogs.dialogDrivers.push_back(PickFile(tape));
         form->OpenFileClick();
         ASSERT_EQ(Probe(form).LastGameFile(), tape);
         ASSERT_EQ(Probe(form).ConsoleMode(), 3);
         Face(kFaceHome);
       }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    Probe(form).LeaveConsoleView();
    ShowInfo3();
    way.leave();
    ASSERT_EQ(Probe(form).ConsoleMode(), 0);
    Press(Place(0));
    const QPoint end = Place(2, 60);  // beside the third tile's right half: after it
    form->ViewportMouseMove(end.x(), end.y());
    Release(end);
    ASSERT_EQ(Probe(form).DashProject().dashboards[1].games[2].path, Info(1));
    const char* const captions[] = {"INFO 2", "INFO 3", "INFO 1", "INFO 4"};
    for (int t = 0; t < 4; ++t) EXPECT_EQ(Probe(form).DashTiles()[static_cast<std::size_t>(t)].caption, captions[t]);

    Probe(form).LastGameFile().clear();
    Face(kFaceHome);
    EXPECT_EQ(Probe(form).ConsoleMode(), 3);
    EXPECT_TRUE(Probe(form).LastGameFile().empty()) << "Home loads nothing";
    Face(kFaceHome);
    EXPECT_EQ(Probe(form).ConsoleMode(), 0) << "Home came back to a page";

    for (const int t : {1, 2}) {
      Tap(Place(t));
      ASSERT_EQ(Probe(form).ConsoleMode(), 1);
      EXPECT_EQ(Probe(form).InfoView()->Title(), captions[t]);
      TapStart();
      EXPECT_EQ(Probe(form).LastGameFile(), PathFromU16(Info(t == 1 ? 3 : 1)));
      Face(kFaceHome);
      EXPECT_EQ(Probe(form).InfoView()->Title(), captions[t]);
      TapCancel();
    }
  }
}

// Removing a dashboard while B of A, B, C shows, on its dashboard screen or
// on a game's info page: the console goes on showing B, or the one that
// takes its place, each at the scroll it had; Cancel returns there.
TEST_F(ConsoleEditsTest, RemovingADashboardKeepsWhatShowsAndEachScroll) {
  const struct {
    const char* removed;
    int32_t index;
    const char* shown;
    int scroll;
    bool tabNext;  // the tab that leads to the other remaining dashboard
    const char* other;
    int otherScroll;
  } cases[] = {
      {"A", 0, "B", 200, true, "C", 300},
      {"B", 1, "C", 300, false, "A", 100},
      {"C", 2, "B", 200, false, "A", 100},
  };
  const auto seven = [](const std::u16string& fourth) {
    return Games({P("extra0.kpk"), P("extra1.kpk"), P("extra2.kpk"), fourth, P("extra3.kpk"), P("extra4.kpk"),
                  P("extra5.kpk")});
  };
  for (const auto& c : cases) {
    for (const bool infoPage : {false, true}) {
      SCOPED_TRACE(std::string(c.removed) + (infoPage ? " from B's info page" : " from B's dashboard"));
      Probe(form).LeaveConsoleView();
      Open({{u"A", true, seven(P("plain.kpk"))}, {u"B", true, seven(Info(5))}, {u"C", true, seven(P("plain.kpk"))}},
           0);
      Probe(form).DashView()->SetScroll(100);
      TapNextTab();
      Probe(form).DashView()->SetScroll(200);
      TapNextTab();
      Probe(form).DashView()->SetScroll(300);
      TapPreviousTab();
      ASSERT_EQ(Probe(form).DashView()->Name(), "B");
      ASSERT_EQ(Probe(form).DashView()->Scroll(), 200);
      if (infoPage) {
        Tap(PlaceAt(4, 200));  // B's fourth game: its info page
        ASSERT_EQ(Probe(form).ConsoleMode(), 1);
        ASSERT_EQ(Probe(form).InfoView()->Title(), "INFO 5");
      }

      Command(c.index, -1, &TForm4::DashboardRemoveClick);

      ASSERT_EQ(Probe(form).DashProject().dashboards.size(), 2u);
      const bool pageKept = infoPage && std::string(c.removed) != "B";
      EXPECT_EQ(Probe(form).ConsoleMode(), pageKept ? 1 : 0);
      if (pageKept) {
        EXPECT_EQ(Probe(form).InfoView()->Title(), "INFO 5");
        TapCancel();
      }
      ASSERT_EQ(Probe(form).ConsoleMode(), 0);
      EXPECT_EQ(Probe(form).DashView()->Name(), c.shown);
      EXPECT_EQ(Probe(form).DashView()->Scroll(), c.scroll);
      if (c.tabNext)
        TapNextTab();
      else
        TapPreviousTab();
      EXPECT_EQ(Probe(form).DashView()->Name(), c.other);
      EXPECT_EQ(Probe(form).DashView()->Scroll(), c.otherScroll);
    }
  }
}

// A dashboard project that replaces another opens each of its dashboards at
// the top: no scroll of the old project's dashboards carries over.
TEST_F(ConsoleEditsTest, AnotherProjectOpensAtTheTop) {
  const auto seven = Games({P("extra0.kpk"), P("extra1.kpk"), P("extra2.kpk"), P("extra3.kpk"), P("extra4.kpk"),
                            P("extra5.kpk"), P("plain.kpk")});
  TKvDashProject next;
  next.projectName = u"Next";
  next.dashboards = {{u"N1", true, seven}, {u"N2", true, seven}};
  const fs::path file = dir / "next.kvldash";
  std::string error;
  ASSERT_TRUE(next.SaveToFile(PathToU16(file), error)) << error;
  const struct {
    const char* name;
    std::function<void()> replace;
  } ways[] = {
      {"Open", [&] { form->OpenDashboardProjectFile(file); }},
      {"CloseThenOpen",
       [&] {
         form->CloseDashboardProjectClick();
         form->OpenDashboardProjectFile(file);
       }},
      {"New",
       [&] {
         dialogs.inputs = {QStringLiteral("Fresh")};
         dialogs.files = {QString()};  // its Save As cancelled
         form->NewDashboardProjectClick();
         Probe(form).DashProject().dashboards = next.dashboards;
         Probe(form).EnterDashboardView(0);
       }},
  };
  for (const auto& way : ways) {
    for (const int32_t leftAt : {0, 1}) {
      SCOPED_TRACE(std::string(way.name) + " from the old project's dashboard " + std::to_string(leftAt + 1));
      Open({{u"Old1", true, seven}, {u"Old2", true, seven}}, 1);
      Probe(form).DashView()->SetScroll(150);
      TapPreviousTab();
      Probe(form).DashView()->SetScroll(100);
      if (leftAt == 1) TapNextTab();
      Probe(form).DashProjectChanged() = false;

      way.replace();

      ASSERT_TRUE(dialogs.messages.empty()) << dialogs.messages.front().toStdString();
      ASSERT_EQ(Probe(form).CurrentDashboard(), 0);
      EXPECT_EQ(Probe(form).DashView()->Scroll(), 0);
      TapNextTab();
      ASSERT_EQ(Probe(form).CurrentDashboard(), 1);
      EXPECT_EQ(Probe(form).DashView()->Scroll(), 0);
    }
  }
}

}  // namespace
}  // namespace kvl
