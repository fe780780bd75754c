// The POKE tool window offscreen: its list and ticks, its sources (file,
// browsed file, package block), its life and position, and a trainer that
// changes what a running program shows.
#include "tools/poke_tool_window.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/qt_test_app.h"
#include "common/text_codec.h"
#include "console/kvl_display_sim.h"
#include "emulator/machine_test_util.h"
#include "package/kpk_format.h"
#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"
#include "widgets/qt_text.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;

// Drives the one POKE tool window of the process, which PokeToolWindow() finds, against a display
// simulator owned by the fixture. Each test must leave no window behind, or the next Show would
// reuse it.
class PokeWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Qt needs its application object before any widget exists, so this comes first.
    testing::TestApp();
    KvResetProcessStateForTests();
    sim = std::make_unique<TKvlDisplaySim>();
  }
  void TearDown() override {
    if (TPokeToolForm* f = PokeToolWindow()) f->close();
    // Closing only queues the window's deletion, and no event loop runs here to carry it out.
    // Sending the queued deletes now destroys the window while sim, which it was given, is still
    // alive.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // Writes the bytes exactly as given, without line end translation, and replaces a file of the
  // same name. The temporary stream closes at the end of its statement, so the file is complete
  // when the path is returned.
  fs::path Pok(const std::string& name, const std::string& text) {
    const fs::path p = dir.path() / name;
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  TPokeToolForm* Show(const fs::path& pok = {}) {
    // An empty path becomes an empty QString, which makes the window look for a poke block in the
    // loaded package.
    ShowPokeTool(nullptr, sim.get(), pok.empty() ? QString() : QPath(pok));
    return PokeToolWindow();
  }
  // Rows count from 1 and columns from 0 (tick, name, value), hence row - 1 for the grid. A cell
  // without an item reads as an empty string, the same as an item without text.
  static QString Cell(TPokeToolForm* f, int row, int column) {
    const QTableWidgetItem* item = f->PokeGrid->item(row - 1, column);
    return item ? item->text() : QString();
  }
  static void PressSpaceAt(TPokeToolForm* f, int row, int column) {
    f->PokeGrid->setCurrentCell(row - 1, column);
    QTest::keyClick(f->PokeGrid, Qt::Key_Space);
  }
  static void ClickCell(TPokeToolForm* f, int row, int column) {
    // Mouse events of an item view go to its viewport, and visualRect gives the cell in viewport
    // coordinates.
    const QRect r = f->PokeGrid->visualRect(f->PokeGrid->model()->index(row - 1, column));
    QTest::mouseClick(f->PokeGrid->viewport(), Qt::LeftButton, {}, r.center());
  }

  test::TempDir dir;
  // Stands in for the real dialogs: it records messages and hands out the queued file names, so no
  // modal box blocks a test.
  test::ScriptedDialogs dialogs;
  std::unique_ptr<TKvlDisplaySim> sim;
};

// N starts a trainer, M is a poke with more to follow, Z is its last poke and Y ends the file. The
// value 256 makes Lives ask for a number. Together the trainers write three bytes, 32768 to 32770.
const char kTwoTrainers[] =
    "NInfinite time\nM8 32768 0 1\nZ8 32769 0 1\nNLives\nZ8 32770 256 3\nY\n";

TEST_F(PokeWindowTest, EmptyListHasOneEmptyRowAndNothingToApply) {
  TPokeToolForm* f = Show();
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->isVisible());
  EXPECT_EQ(f->windowTitle(), "POKE tool");
  EXPECT_EQ(f->PokeGrid->rowCount(), 1);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(Cell(f, 1, c), "");
  EXPECT_EQ(f->StatusLabel->text(), kNoPokeSourceText);
  EXPECT_EQ(f->PokeFileEdit->text(), "");
  // The empty row belongs to no trainer, so neither a click nor Space may tick it.
  ClickCell(f, 1, 0);
  PressSpaceAt(f, 1, 0);
  EXPECT_EQ(Cell(f, 1, 0), "");
  for (QPushButton* b : {f->ApplyTickedButton, f->SelectAllButton, f->SelectNoneButton})
    EXPECT_FALSE(b->isEnabled()) << b->text().toStdString();
  for (QPushButton* b : {f->BrowseButton, f->ReloadButton, f->ApplyCustomButton, f->CloseButton})
    EXPECT_TRUE(b->isEnabled()) << b->text().toStdString();
  // Entries 0 to 7 are the RAM pages and 8 is the paged view, so the combo index is the bank
  // number itself.
  EXPECT_EQ(f->BankCombo->count(), 9);
  EXPECT_EQ(f->BankCombo->currentText(), "8 - as paged in");
  EXPECT_EQ(f->BankCombo->itemText(0), "RAM page 0");
}

TEST_F(PokeWindowTest, TicksByClickSpaceAndSelectButtons) {
  TPokeToolForm* f = Show(Pok("game.pok", kTwoTrainers));
  // The count is of trainers, not poke lines: the file has three of those.
  EXPECT_EQ(f->StatusLabel->text(), "2 pokes loaded.");
  ASSERT_EQ(f->PokeGrid->rowCount(), 2);
  EXPECT_EQ(Cell(f, 1, 1), "Infinite time");
  EXPECT_EQ(Cell(f, 1, 2), "");
  EXPECT_EQ(Cell(f, 2, 1), "Lives");
  // A trainer that asks for a value starts at 0, not at the 256 marker.
  EXPECT_EQ(Cell(f, 2, 2), "0");
  // Only the value cell of a trainer that asks a value can be typed in.
  EXPECT_TRUE(f->PokeGrid->item(1, 2)->flags() & Qt::ItemIsEditable);
  EXPECT_FALSE(f->PokeGrid->item(0, 2)->flags() & Qt::ItemIsEditable);
  EXPECT_FALSE(f->PokeGrid->item(1, 1)->flags() & Qt::ItemIsEditable);
  EXPECT_FALSE(f->ApplyTickedButton->isEnabled());
  EXPECT_TRUE(f->SelectAllButton->isEnabled());

  ClickCell(f, 1, 0);
  EXPECT_EQ(Cell(f, 1, 0), "X");
  EXPECT_TRUE(f->ApplyTickedButton->isEnabled());
  ClickCell(f, 1, 1);  // not the tick column
  EXPECT_EQ(Cell(f, 1, 0), "X");
  ClickCell(f, 1, 0);
  EXPECT_EQ(Cell(f, 1, 0), "");
  EXPECT_FALSE(f->ApplyTickedButton->isEnabled());

  PressSpaceAt(f, 2, 2);  // the value cell keeps Space
  EXPECT_EQ(Cell(f, 2, 0), "");
  // Ends any edit the Space began, so that the next key press meets the grid and not an open
  // editor.
  f->PokeGrid->CommitPendingEdit();
  PressSpaceAt(f, 2, 1);
  EXPECT_EQ(Cell(f, 2, 0), "X");
  PressSpaceAt(f, 1, 2);  // no value asked: Space ticks
  EXPECT_EQ(Cell(f, 1, 0), "X");

  f->SelectNoneButton->click();
  EXPECT_EQ(Cell(f, 1, 0), "");
  EXPECT_EQ(Cell(f, 2, 0), "");
  EXPECT_FALSE(f->ApplyTickedButton->isEnabled());
  f->SelectAllButton->click();
  EXPECT_EQ(Cell(f, 1, 0), "X");
  EXPECT_EQ(Cell(f, 2, 0), "X");
  EXPECT_TRUE(f->ApplyTickedButton->isEnabled());
}

TEST_F(PokeWindowTest, ShowAgainReloadsAndRetargetActsOnlyOnAnOpenWindow) {
  const fs::path first = Pok("a.pok", kTwoTrainers);
  const fs::path second = Pok("b.pok", "NOther\nZ8 40000 1 0\nY\n");
  // A tick and a typed value are set first, so that the reload has something to discard.
  TPokeToolForm* f = Show(first);
  f->SelectAllButton->click();
  f->PokeGrid->item(1, 2)->setText(QStringLiteral("9"));
  EXPECT_EQ(Show(first), f);  // the same window, reloaded
  EXPECT_EQ(Cell(f, 1, 0), "");
  EXPECT_EQ(Cell(f, 2, 2), "0");

  // Retargeting an open window loads the new file at once, without another Show.
  RetargetPokeTool(sim.get(), QPath(second));
  EXPECT_EQ(Cell(f, 1, 1), "Other");
  EXPECT_EQ(f->PokeFileEdit->text(), QPath(second));

  f->close();
  // Runs the queued deletion. From here f points to a destroyed window until Show assigns it
  // again.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(PokeToolWindow(), nullptr);
  RetargetPokeTool(sim.get(), QPath(first));  // closed: nothing happens
  EXPECT_EQ(PokeToolWindow(), nullptr);
  f = Show(second);
  EXPECT_EQ(Cell(f, 1, 1), "Other");

  // A path that names no file falls back to the package without a message.
  RetargetPokeTool(sim.get(), QPath(dir.path() / "missing.pok"));
  EXPECT_EQ(f->StatusLabel->text(), kNoPokeSourceText);
  EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(PokeWindowTest, ReloadReadsTheBrowsedFileUntilARetarget) {
  const fs::path own = Pok("own.pok", kTwoTrainers);
  const fs::path browsed = Pok("browsed.pok", "NOne\nZ8 40000 1 0\nY\n");
  TPokeToolForm* f = Show(own);
  // The queue is used in order: an empty name plays a cancelled dialog, the second one picks the
  // file.
  dialogs.files = {QString(), QPath(browsed)};
  f->BrowseButton->click();  // cancelled: nothing changes
  EXPECT_EQ(f->PokeGrid->rowCount(), 2);
  f->BrowseButton->click();
  ASSERT_EQ(dialogs.fileRequests.size(), 2u);
  // Browsing starts in the folder of the file now loaded.
  EXPECT_EQ(dialogs.fileRequests[1].folder, QPath(dir.path()));
  EXPECT_EQ(f->PokeFileEdit->text(), QPath(browsed));
  // The edit shows the browsed file while PokePath keeps the caller's path, which is what Reload
  // falls back to once the browsed file is gone.
  EXPECT_EQ(f->PokePath, QPath(own));
  // The file is rewritten with a second trainer, so the count shows that Reload reads the disk
  // again.
  Pok("browsed.pok", "NOne\nZ8 40000 1 0\nNTwo\nZ8 40001 1 0\nY\n");
  f->ReloadButton->click();
  EXPECT_EQ(f->StatusLabel->text(), "2 pokes loaded.");
  EXPECT_EQ(Cell(f, 2, 1), "Two");

  // A browsed file that is gone: Reload goes back to the caller's path.
  fs::remove(browsed);
  f->ReloadButton->click();
  EXPECT_EQ(f->PokeFileEdit->text(), QPath(own));
  EXPECT_EQ(Cell(f, 1, 1), "Infinite time");

  // A broken file shows the reader's message and an empty list.
  Pok("own.pok", "NBroken\nQ\n");
  f->ReloadButton->click();
  EXPECT_EQ(f->StatusLabel->text(), "Line 2: expected a poke line (M or Z).");
  // A failed read drops the old trainers and leaves the one empty row, with nothing to select.
  EXPECT_EQ(f->PokeGrid->rowCount(), 1);
  EXPECT_FALSE(f->SelectAllButton->isEnabled());
}

TEST_F(PokeWindowTest, PositionIsKeptAcrossCloseAndReopen) {
  TPokeToolForm* f = Show();
  EXPECT_EQ(f->size(), QSize(640, 500));
  f->move(123, 87);
  f->resize(700, 560);
  // Anchored controls follow the size.
  EXPECT_EQ(f->CloseButton->geometry().topLeft(), QPoint(558 + 60, 460 + 60));
  // The window grew by 60 both ways, from 640x500 to 700x560. The Close button moves by that
  // amount and keeps its size, while the grid keeps its corner and grows.
  EXPECT_EQ(f->PokeGrid->geometry().size(), QSize(616 + 60, 300 + 60));
  // The position is read back instead of assuming 123,87, so the test compares what the window
  // really had.
  const QPoint where = f->pos();
  f->CloseButton->click();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(PokeToolWindow(), nullptr);
  f = Show();
  EXPECT_EQ(f->pos(), where);
  EXPECT_EQ(f->size(), QSize(640, 500));  // the size is not kept
  // Esc closes too.
  QTest::keyClick(f->StatusLabel, Qt::Key_Escape);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(PokeToolWindow(), nullptr);
}

// A package holds the POK file unchanged; one saved with a byte-order mark
// reads from the package as it does from disk.
TEST_F(PokeWindowTest, PackagePokeBlockWithByteOrderMark) {
  // The package is a header block followed by a poke block, added in that order to one buffer.
  ByteBuffer kpk;
  TKvKpkHeader h;
  h.title = KpkTitleBytes(u"Boxed");
  const auto hb = h.ToBytes();
  AppendKpkBlock(kpk, kKpkHeaderBlock, ByteView(hb.data(), hb.size()));
  // EF BB BF is the UTF-8 byte-order mark and C3 A9 is an e with an acute accent. If the mark were
  // not removed, the first line would not begin with N.
  const std::string pok = "\xEF\xBB\xBFN\xC3\xA9t\xC3\xA9 lives\r\nZ8 40000 5 0\r\nY\r\n";
  AppendKpkBlock(kpk, kKpkPokeBlock, ByteView(reinterpret_cast<const uint8_t*>(pok.data()), pok.size()));
  const fs::path path = dir.path() / "boxed.kpk";
  test::WriteBytes(path, kpk);
  std::string message;
  // The game must be loaded before the window opens, because Show without a path reads the block
  // from the loaded package.
  ASSERT_TRUE(sim->LoadGameFile(path, message, 0)) << message;

  TPokeToolForm* f = Show();
  EXPECT_EQ(f->PokeFileEdit->text(), "(poke block inside the loaded KPK)");
  EXPECT_EQ(f->StatusLabel->text(), "1 pokes loaded.");
  EXPECT_EQ(Cell(f, 1, 1), QString::fromUtf8("\xC3\xA9t\xC3\xA9 lives"));
  // The same bytes as a file give the same list.
  const fs::path file = Pok("same.pok", pok);
  RetargetPokeTool(sim.get(), QPath(file));
  EXPECT_EQ(Cell(f, 1, 1), QString::fromUtf8("\xC3\xA9t\xC3\xA9 lives"));
  f->ReloadButton->click();  // the file, still
  EXPECT_EQ(f->PokeFileEdit->text(), QPath(file));
  // An empty path drops the file and goes back to the package, which is still loaded.
  RetargetPokeTool(sim.get(), QString());
  EXPECT_EQ(f->PokeFileEdit->text(), "(poke block inside the loaded KPK)");
}

TEST_F(PokeWindowTest, ApplyWritesTickedTrainersAndTheCustomLine) {
  TPokeToolForm* f = Show(Pok("game.pok", kTwoTrainers));
  TKorvelEmulator& m = sim->Machine;
  f->SelectAllButton->click();
  // A marker text: if it survives, the refused apply did not touch the status line.
  f->StatusLabel->setText(QStringLiteral("before"));
  // An empty value cell: the first trainer is written, ticks and status stay.
  f->PokeGrid->item(1, 2)->setText(QString());
  // Infinite time writes 0 here. Seeding 9 makes that write visible, as the byte could have been 0
  // already.
  m.PokeBankByte(8, 32768, 9);
  f->ApplyTickedButton->click();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0], "\"Lives\" needs a value between 0 and 255.");
  EXPECT_EQ(m.PeekBankByte(8, 32768), 0);
  EXPECT_EQ(Cell(f, 1, 0), "X");
  EXPECT_EQ(Cell(f, 2, 0), "X");
  EXPECT_EQ(f->StatusLabel->text(), "before");

  // A value still in the cell editor is committed before the cells are read.
  f->PokeGrid->setCurrentCell(1, 2);
  f->PokeGrid->editItem(f->PokeGrid->item(1, 2));
  // indexWidget returns the editor that is open on the current cell. Its text is not in the item
  // yet, so Apply has to commit it first.
  auto* editor = qobject_cast<QLineEdit*>(f->PokeGrid->indexWidget(f->PokeGrid->currentIndex()));
  ASSERT_NE(editor, nullptr);
  editor->setText(QStringLiteral(" 200 "));
  f->ApplyTickedButton->click();
  // Still the one message from before, so this apply was not refused.
  EXPECT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(m.PeekBankByte(8, 32770), 200);
  // Two trainers, three bytes: 0 at 32768 and at 32769, and the typed 200 at 32770.
  EXPECT_EQ(f->StatusLabel->text(), "Applied 2 poke(s), 3 byte(s) written and verified.");
  EXPECT_EQ(Cell(f, 1, 0), "");
  EXPECT_EQ(Cell(f, 2, 0), "");
  EXPECT_EQ(Cell(f, 2, 2), " 200 ");  // typed values stay
  EXPECT_EQ(f->Trainers[1].userValue, 200);
  // A successful apply clears the ticks, and with none left there is nothing to apply.
  EXPECT_FALSE(f->ApplyTickedButton->isEnabled());

  // Index 8 is the paged view, where 16383 is the last ROM address and is refused.
  f->BankCombo->setCurrentIndex(8);
  f->AddressEdit->setText(QStringLiteral("16383"));
  f->ValueEdit->setText(QStringLiteral("1"));
  f->ApplyCustomButton->click();
  ASSERT_EQ(dialogs.messages.size(), 2u);
  EXPECT_TRUE(dialogs.messages[1].startsWith("Addresses below 16384 are ROM"));
  // The same address in page 3 is its last byte, 0x3FFF, and may be written.
  f->BankCombo->setCurrentIndex(3);
  f->ApplyCustomButton->click();
  EXPECT_EQ(f->StatusLabel->text(), "Poked bank 3, address 16383 with 1 (verified).");
  EXPECT_EQ(KvMachine().Bus.Ram[3][0x3FFF], 1);
  EXPECT_EQ(f->AddressEdit->text(), "16383");  // the line keeps its contents
}

// A program that copies the byte at 40000 over the top pixel row: ticking
// the trainer and applying it changes what the screen shows.
TEST_F(PokeWindowTest, TrainerChangesWhatARunningProgramShows) {
  // ldir copies 56 from each attribute cell to the next, filling all 768 cells from the first one.
  // The main loop then reads 40000 afresh on every pass and stores it in the 32 bytes from 16384,
  // the top pixel row, so a changed byte shows without restarting the program.
  const ByteBuffer code = test::Assemble(
      "org 32768\n"
      " di\n"
      " ld hl,22528\n ld de,22529\n ld bc,767\n ld (hl),56\n ldir\n"  // white paper, black ink
      "loop:\n ld a,(40000)\n ld hl,16384\n ld b,32\n"
      "fill:\n ld (hl),a\n inc hl\n djnz fill\n jr loop\n");
  // An empty result means the source did not assemble.
  ASSERT_FALSE(code.empty());
  sim->ResetMachine(0);
  TKorvelEmulator& m = sim->Machine;
  for (std::size_t i = 0; i < code.size(); ++i) m.PokeBankByte(8, static_cast<uint16_t>(32768 + i), code[i]);
  // With 0 the row starts as plain paper, which gives the picture to compare with.
  m.PokeBankByte(8, 40000, 0);
  // The program is entered by setting PC directly; it runs with the next frame.
  KvMachine().Cpu.PC = 32768;
  for (int i = 0; i < 3; ++i) sim->RunFrameAndRender();
  // Finds a Spectrum pixel in the 1024 wide output, where the picture is drawn three times its
  // size, 128 pixels from the left and 12 from the top. Pixel (0, 100) is row 12 + 300 = 312,
  // column 128.
  auto out = [&](int x, int y) { return sim->Output()[static_cast<std::size_t>((12 + 3 * y) * 1024 + 128 + 3 * x)]; };
  // A pixel far below the top row serves as the paper colour, so no colour value is fixed in the
  // test.
  const uint32_t paper = out(0, 100);
  ASSERT_EQ(m.GetPixelBuffer()[0], 0);
  EXPECT_EQ(out(0, 0), paper);

  TPokeToolForm* f = Show(Pok("show.pok", "NFill the top row\nZ8 40000 255 0\nY\n"));
  ClickCell(f, 1, 0);
  f->ApplyTickedButton->click();
  EXPECT_EQ(f->StatusLabel->text(), "Applied 1 poke(s), 1 byte(s) written and verified.");
  // The running loop needs time to pick up the new byte and to draw it.
  for (int i = 0; i < 3; ++i) sim->RunFrameAndRender();
  EXPECT_EQ(m.GetPixelBuffer()[0], 0xFF);
  EXPECT_EQ(m.GetPixelBuffer()[31], 0xFF);
  EXPECT_NE(out(0, 0), paper);
  // The second pixel row stays paper, which shows that only the top row was changed.
  EXPECT_EQ(out(0, 1), paper);
}

}  // namespace
}  // namespace kvl
