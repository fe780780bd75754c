// The main window's game projects: opening a game or package outside the
// project, the offer to put a game into a package, activation and Start Game.
#include "app/main_window.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/icon_button.h"
#include "widgets/kv_dialogs.h"
#include "common/file_io.h"
#include "console/console_geometry.h"
#include "common/text_codec.h"
#include "package/kpk_edit.h"
#include "package/kpk_format.h"
#include "project/project_tree.h"
#include "main_window_fixture.h"
#include "support/scripted_dialogs.h"
#include "support/basic_tape.h"
#include "support/temp_dir.h"
#include "tools/poke_tool_window.h"
#include "widgets/qt_text.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;

void WriteFile(const fs::path& path, const ByteBuffer& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class ProjectWindowTest : public test::MainWindowFixture {
 protected:
  // A tape made with zmakebas: sets the border to 2 and loops.
  fs::path Tape(const std::string& name) {
    const fs::path tap = dir.path() / (name + ".tap");
    EXPECT_TRUE(test::MakeBasicTape(tap, "10 BORDER 2\n20 GO TO 20\n"));
    return tap;
  }
  // A package of only its header: no game.
  fs::path EmptyPackage(const std::string& name) {
    ByteBuffer b;
    TKvKpkHeader h;
    h.title = KpkTitleBytes(u"Empty");
    const auto hb = h.ToBytes();
    AppendKpkBlock(b, kKpkHeaderBlock, ByteView(hb.data(), hb.size()));
    const fs::path path = dir.path() / name;
    WriteFile(path, b);
    return path;
  }
  TKvGameProject Project(const std::u16string& name) {
    TKvGameProject p;
    p.Clear();
    p.projectName = name;
    p.machineType = 0;
    return p;
  }
  TKorvelEmulator& M() { return Probe(form).DisplaySim().Machine; }
  // The user's FX system switch, and what it shows.
  void SwitchFxOff() {
    M().SetFxOn(false);
    Probe(form).FxSystemButton()->Down = false;
  }
  void ExpectFxSwitch(bool on) {
    EXPECT_EQ(M().IsFxOn(), on);
    EXPECT_EQ(Probe(form).FxSystemButton()->Down, on);
  }

  test::TempDir dir;
  test::ScriptedDialogs dialogs;
};

TEST_F(ProjectWindowTest, PackageWithoutGameCancelledOpensNothing) {
  const fs::path kpk = EmptyPackage("NoGame.KPK");
  Probe(form).LastOperationMessage() = "before";
  dialogs.answers = {mrCancel};
  form->OpenGameOrKpkFile(kpk);
  ASSERT_EQ(dialogs.questions.size(), 1u);
  EXPECT_EQ(dialogs.questions[0].text,
            "\"NoGame.KPK\" has no game file in it.\r\n\r\nAdd one now? The game will be written into this KPK, "
            "replacing it on disk.\r\n\r\nChoose No to open the package as it is - everything except the game "
            "still works.");
  EXPECT_EQ(dialogs.questions[0].buttons, unsigned(mbYes | mbNo | mbCancel));
  EXPECT_EQ(Probe(form).LastOperationMessage(), "before");
  EXPECT_TRUE(Probe(form).LastGameFile().empty());
  EXPECT_FALSE(M().IsPackageLoaded());
}

TEST_F(ProjectWindowTest, PackageWithoutGameOpensAsItIsOnNoOrACancelledChooser) {
  const fs::path kpk = EmptyPackage("empty.kpk");
  dialogs.answers = {mrNo, mrYes};
  dialogs.files = {QString()};  // the chooser is cancelled
  for (int round = 0; round < 2; ++round) {
    form->OpenGameOrKpkFile(kpk);
    EXPECT_EQ(Probe(form).LastOperationMessage(), "KPK loaded: Empty [TAP] | This KPK has no game file in it.");
    EXPECT_EQ(Probe(form).LastGameFile(), kpk);
    EXPECT_TRUE(M().NoRealGame);
  }
  ASSERT_EQ(dialogs.fileRequests.size(), 1u);
  EXPECT_EQ(dialogs.fileRequests[0].caption, "Game to put into empty.kpk");
  EXPECT_EQ(dialogs.fileRequests[0].folder.toStdString(), dir.path().string());
  bool hasGame = true;
  std::string message;
  ASSERT_TRUE(KpkHasGame(kpk, hasGame, message));
  EXPECT_FALSE(hasGame);  // nothing was written
}

TEST_F(ProjectWindowTest, DamagedPackageIsReportedAtOnceWithNoOffer) {
  ByteBuffer cutBlock;  // a block 6 whose length says 40 with 10 bytes after it
  AppendU16LE(cutBlock, kKpkGameBlock);
  AppendU32LE(cutBlock, 40);
  cutBlock.resize(cutBlock.size() + 10, 0x20);
  ByteBuffer placeholderThenCut;
  AppendKpkBlock(placeholderThenCut, kKpkGameBlock, PlaceholderGameTap());
  placeholderThenCut.insert(placeholderThenCut.end(), cutBlock.begin(), cutBlock.end());
  const struct {
    const char* name;
    ByteBuffer tail;  // after the header block
  } cases[] = {
      {"three bytes after the header", {1, 2, 3}},
      {"a game block cut short", cutBlock},
      {"a placeholder game, then a block cut short", placeholderThenCut},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path kpk = EmptyPackage("damaged.kpk");
    ByteBuffer bytes;
    std::string error;
    ASSERT_EQ(ReadWholeFile(kpk, 1 << 20, bytes, error), ReadStatus::Ok);
    bytes.insert(bytes.end(), c.tail.begin(), c.tail.end());
    WriteFile(kpk, bytes);
    dialogs.messages.clear();
    dialogs.answers = {mrYes};
    form->OpenGameOrKpkFile(kpk);
    EXPECT_TRUE(dialogs.questions.empty());
    EXPECT_TRUE(dialogs.fileRequests.empty());
    EXPECT_EQ(dialogs.messages, std::vector<QString>{QStringLiteral("Cannot open file ") + QPath(kpk) +
                                                     QStringLiteral(": KPK block stream is truncated.")});
    EXPECT_EQ(Probe(form).LastOperationMessage(), "Load failed");
    ByteBuffer after;
    ASSERT_EQ(ReadWholeFile(kpk, 1 << 20, after, error), ReadStatus::Ok);
    EXPECT_EQ(after, bytes);
  }
}

// Packages made elsewhere may hold two game blocks: the one that plays
// decides whether a game is offered, and nothing is written unasked.
TEST_F(ProjectWindowTest, TwoGameBlocksAreJudgedByTheOneThatPlays) {
  ByteBuffer tape;
  std::string error;
  ASSERT_EQ(ReadWholeFile(Tape("game"), 1 << 20, tape, error), ReadStatus::Ok);
  const ByteBuffer placeholder(PlaceholderGameTap().begin(), PlaceholderGameTap().end());
  const struct {
    const char* name;
    ByteBuffer first, last;
    bool offered;
    std::string status;
  } cases[] = {
      {"a placeholder, then a game", placeholder, tape, false, "KPK loaded: Empty [TAP] | TAP inserted."},
      {"a game, then an empty block", tape, {}, true, "KPK loaded: Empty [TAP] | This KPK has no game file in it."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path kpk = EmptyPackage("two.kpk");
    ByteBuffer bytes;
    ASSERT_EQ(ReadWholeFile(kpk, 1 << 20, bytes, error), ReadStatus::Ok);
    AppendKpkBlock(bytes, kKpkGameBlock, c.first);
    AppendKpkBlock(bytes, kKpkGameBlock, c.last);
    WriteFile(kpk, bytes);
    dialogs.questions.clear();
    dialogs.answers = {mrNo};
    form->OpenGameOrKpkFile(kpk);
    EXPECT_EQ(dialogs.questions.size(), c.offered ? 1u : 0u);
    if (c.offered && !dialogs.questions.empty()) {
      EXPECT_TRUE(dialogs.questions[0].text.startsWith("\"two.kpk\" has no game file in it."));
    }
    EXPECT_EQ(Probe(form).LastOperationMessage().rfind(c.status, 0), 0u) << Probe(form).LastOperationMessage();
    EXPECT_EQ(M().NoRealGame, c.offered);
    EXPECT_TRUE(dialogs.messages.empty());
    ByteBuffer after;
    ASSERT_EQ(ReadWholeFile(kpk, 1 << 20, after, error), ReadStatus::Ok);
    EXPECT_EQ(after, bytes);
  }
}

TEST_F(ProjectWindowTest, GameChosenForThePackageIsWrittenAndRuns) {
  const fs::path kpk = EmptyPackage("empty.kpk");
  const fs::path tap = Tape("game");
  dialogs.answers = {mrYes};
  dialogs.files = {QString::fromStdString(tap.string())};
  form->OpenGameOrKpkFile(kpk);
  bool hasGame = false;
  std::string message;
  ASSERT_TRUE(KpkHasGame(kpk, hasGame, message));
  EXPECT_TRUE(hasGame);
  EXPECT_EQ(Probe(form).LastOperationMessage().rfind("KPK loaded: Empty [TAP] | TAP inserted.", 0), 0u)
      << Probe(form).LastOperationMessage();
  EXPECT_FALSE(M().NoRealGame);
  EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(ProjectWindowTest, OpeningAGameDeactivatesTheProjectWithItsStateTakenFirst) {
  form->AddOpenProject(Project(u"Mine"));
  EXPECT_TRUE(Probe(form).ProjectActivated());
  EXPECT_EQ(Probe(form).LastOperationMessage(), "Project activated: Mine");
  EXPECT_TRUE(Probe(form).StartGameButton()->isEnabled());
  EXPECT_EQ(Probe(form).StartGameButton()->toolTip(), "Start Game");
  M().SetForegroundByte(9);  // a live edit before the open
  form->OpenGameOrKpkFile(Tape("game"));
  EXPECT_FALSE(Probe(form).ProjectActivated());
  EXPECT_TRUE(Probe(form).ProjectOpen());
  EXPECT_FALSE(Probe(form).StartGameButton()->isEnabled());
  EXPECT_EQ(Probe(form).StartGameButton()->toolTip(), "Start Game (project not active)");
  EXPECT_EQ(Probe(form).WorkingProject().settingsBlob[200], 9);  // captured just before the open
  const ByteBuffer captured = Probe(form).WorkingProject().settingsBlob;
  M().SetForegroundByte(51);
  Probe(form).CaptureEmulatorStateIntoProject();
  EXPECT_EQ(Probe(form).WorkingProject().settingsBlob, captured);
}

TEST_F(ProjectWindowTest, FailedOpenKeepsTheProjectActive) {
  form->AddOpenProject(Project(u"Mine"));
  const fs::path broken = dir.path() / "broken.tap";
  WriteFile(broken, ByteBuffer{0x13, 0x00, 0x00, 0x03});
  form->OpenGameOrKpkFile(broken);
  EXPECT_EQ(Probe(form).LastOperationMessage(), "Load failed");
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_TRUE(Probe(form).ProjectActivated());
  EXPECT_TRUE(M().ProjectHasFxManagerBlock == !Probe(form).WorkingProject().fxManagerBlob.empty());
}

TEST_F(ProjectWindowTest, StartGameRunsTheProjectsGameOnlyWhileActive) {
  TKvGameProject p = Project(u"Runner");
  p.gameFile = PathToU16(Tape("game"));
  form->StartGameClick();  // no project: nothing
  EXPECT_TRUE(M().GamePath.empty());

  form->AddOpenProject(p);
  form->SetPaused(true);
  form->StartGameClick();
  EXPECT_FALSE(Probe(form).Paused());
  EXPECT_EQ(M().GamePath, PathFromU16(p.gameFile));
  EXPECT_EQ(M().Model, 0);
  EXPECT_TRUE(dialogs.messages.empty());

  // A game file that does not load is reported and the machine runs without it.
  Probe(form).WorkingProject().gameFile = u"/nonexistent/game.tap";
  form->StartGameClick();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_TRUE(dialogs.messages[0].startsWith("Could not load project game file: "));

  // Inactive after an open from outside: Start Game does nothing.
  form->OpenGameOrKpkFile(PathFromU16(p.gameFile));
  M().Reset(1);
  form->StartGameClick();
  EXPECT_EQ(M().Model, 1);
}

TEST_F(ProjectWindowTest, ActivationSwitchesTheFxSystemOnWhenAnEffectIsInUse) {
  SwitchFxOff();
  TKvGameProject p = Project(u"Fx");
  p.hasCapturedState = true;
  p.settingsBlob.resize(315);
  M().GetSettingsBlock(p.settingsBlob.data());
  p.settingsBlob[158] |= 1;  // colour palette on
  TKvFxState state{};
  M().GetFxState(state);
  state.PaletteFlags |= 1;
  std::memcpy(p.fxStateBlob.data(), &state, sizeof state);
  form->AddOpenProject(p);
  ExpectFxSwitch(true);
  EXPECT_TRUE(Probe(form).FxInUse());

  // Start Game leaves the switch off when the user turned it off with effects in use.
  SwitchFxOff();
  form->StartGameClick();
  ExpectFxSwitch(false);
}

// Start Game switches the FX system on when an effect has come into use
// since the last look, and only then: an effect already in use when the user
// switched the system off leaves it off.
TEST_F(ProjectWindowTest, StartGameSwitchesTheFxSystemOnOnlyWhenAnEffectComesIntoUse) {
  form->AddOpenProject(Project(u"Plain"));
  ASSERT_FALSE(Probe(form).FxInUse());
  struct Step {
    const char* name;
    uint8_t foreground;  // bit 0: the foreground effect on
    bool switchOn;
  } steps[] = {
      {"no effect", 0, false},
      {"an effect comes into use", 61, true},
      {"still in use, the user switched off", 61, false},
      {"no effect again", 0, false},
      {"an effect again", 61, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    M().SetForegroundByte(step.foreground);
    SwitchFxOff();
    form->StartGameClick();
    ExpectFxSwitch(step.switchOn);
    EXPECT_EQ(Probe(form).FxInUse(), (step.foreground & 1) != 0);
  }
}

TEST_F(ProjectWindowTest, BackgroundsChangedHandsTheListToTheMachine) {
  form->AddOpenProject(Project(u"Bg"));
  EXPECT_FALSE(M().UseProjectBackgrounds);
  Probe(form).WorkingProject().backgrounds.push_back({u"/nonexistent.jpg", u"gone", 0});
  form->BackgroundsChanged();
  EXPECT_TRUE(M().UseProjectBackgrounds);
  EXPECT_EQ(M().GetBackgroundCount(), 1);
}

// The POKE tool follows what runs: the activated project's POK file, then
// the poke block of a package opened over it.
TEST_F(ProjectWindowTest, PokeToolFollowsTheActiveProjectAndOpenedPackages) {
  const fs::path pok = dir.path() / "mine.pok";
  std::ofstream(pok) << "NProject trainer\nZ8 40000 1 0\nY\n";
  TKvGameProject p = Project(u"Mine");
  p.pokeFile = PathToU16(pok);
  form->AddOpenProject(p);
  form->PokeToolClick();
  TPokeToolForm* tool = PokeToolWindow();
  ASSERT_NE(tool, nullptr);
  EXPECT_EQ(tool->PokePath.toStdString(), pok.string());
  EXPECT_EQ(tool->PokeGrid->item(0, 1)->text(), "Project trainer");

  ByteBuffer b;
  TKvKpkHeader h;
  h.title = KpkTitleBytes(u"Packed");
  const auto hb = h.ToBytes();
  AppendKpkBlock(b, kKpkHeaderBlock, ByteView(hb.data(), hb.size()));
  const std::string text = "NPackage trainer\nZ8 40001 2 0\nY\n";
  AppendKpkBlock(b, kKpkPokeBlock, ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  const fs::path kpk = dir.path() / "packed.kpk";
  WriteFile(kpk, b);
  dialogs.answers = {mrNo};  // open it without a game
  form->OpenGameOrKpkFile(kpk);
  EXPECT_FALSE(Probe(form).ProjectActivated());
  EXPECT_TRUE(tool->PokePath.isEmpty());
  EXPECT_EQ(tool->PokeGrid->item(0, 1)->text(), "Package trainer");

  // A double-click on the project's node activates it again.
  QTreeWidget* tree = Probe(form).ProjectTree();
  for (QTreeWidgetItemIterator it(tree); *it; ++it)
    if (NodeKind((*it)->data(0, Qt::UserRole).toLongLong()) == kNodeProject) tree->setCurrentItem(*it);
  form->ProjectTreeDblClick();
  ASSERT_TRUE(Probe(form).ProjectActivated());
  EXPECT_EQ(tool->PokeGrid->item(0, 1)->text(), "Project trainer");
  tool->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(PokeToolWindow(), nullptr);
}

// While paused the picture is the machine's as it is now: a snapshot opened
// shows its screen, a poke into the screen shows at once, both as Play then
// shows them.
TEST_F(ProjectWindowTest, WhatChangesWhilePausedIsShown) {
  // A 48K snapshot whose screen is red paper in a blue border, looping with
  // interrupts off (JR $ at 0x8000).
  ByteBuffer sna(27 + 49152, 0);
  sna[23] = 0x00;  // SP = 0xFF00, holding the start address
  sna[24] = 0xFF;
  sna[25] = 1;
  sna[26] = 1;                                             // border blue
  std::fill(sna.begin() + 27 + 6144, sna.begin() + 27 + 6912, uint8_t{0x10});  // paper red
  sna[27 + 0x8000 - 0x4000] = 0x18;
  sna[27 + 0x8000 - 0x4000 + 1] = 0xFE;
  sna[27 + 0xFF00 - 0x4000] = 0x00;
  sna[27 + 0xFF00 - 0x4000 + 1] = 0x80;
  const fs::path file = dir.path() / "red.sna";
  WriteFile(file, sna);

  const auto& out = Probe(form).DisplaySim().Output();
  const auto at = [&](int column, int row) { return out[static_cast<size_t>(row) * kScreenWidth + column] & 0xFFFFFF; };
  const int paperX = kPaperLeft + 3 * 128, paperY = kPaperTop + 3 * 96;  // the middle of the picture
  const int cornerX = kPaperLeft + 3 * 4, cornerY = kPaperTop + 3 * 4;    // in the first attribute cell
  const int borderX = kPaperLeft + 3 * 128, borderY = 3;
  form->SetPaused(true);
  Ticks(3);
  form->OpenGameOrKpkFile(file);
  Ticks(3);
  const uint32_t red = at(paperX, paperY), blue = at(borderX, borderY);
  EXPECT_GT(qRed(red), 2 * qGreen(red) + 40) << std::hex << red;
  EXPECT_GT(qBlue(blue), 2 * qRed(blue) + 40) << std::hex << blue;
  EXPECT_EQ(at(cornerX, cornerY), red);

  // A poke of the first attribute through the POKE tool: blue paper there.
  form->PokeToolClick();
  TPokeToolForm* tool = PokeToolWindow();
  ASSERT_NE(tool, nullptr);
  tool->AddressEdit->setText(QStringLiteral("22528"));
  tool->ValueEdit->setText(QStringLiteral("8"));
  tool->ApplyCustomButton->click();
  ASSERT_TRUE(dialogs.messages.empty()) << dialogs.messages.front().toStdString();
  Ticks(3);
  EXPECT_TRUE(Probe(form).Paused());
  EXPECT_EQ(at(cornerX, cornerY), blue) << "the poke does not show";
  EXPECT_EQ(at(paperX, paperY), red);

  // Play shows the same picture in the emulated band.
  const auto band = [&] {
    std::vector<uint32_t> pixels;
    for (int row = 0; row < kScreenHeight; ++row)
      for (int column = kBandLeft; column <= kBandRight; ++column) pixels.push_back(at(column, row));
    return pixels;
  };
  const std::vector<uint32_t> paused = band();
  form->SetPaused(false);
  Ticks(10);
  ASSERT_GT(Probe(form).DisplaySim().Machine.FrameCount, 0u);
  EXPECT_TRUE(band() == paused) << "Play changed the picture";
  tool->close();
}

}  // namespace
}  // namespace kvl
