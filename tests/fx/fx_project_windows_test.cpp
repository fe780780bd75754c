// The backgrounds and FX manager windows on the real machine inside the main
// window, with a game project: the preview that follows the machine, the
// per-tick refresh that does nothing when idle, the marker editor with its
// mends, the slots, the viewport's capture cell, and a marker captured from a
// running program that applies its slot when the pattern appears.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

#include "app/main_window.h"
#include "app/fx_windows_fixture.h"
#include "app/main_window_fixture.h"
#include "app/modal_closer.h"
#include "common/text_codec.h"
#include "console/console_geometry.h"
#include "emulator/fx_manager.h"
#include "emulator/machine_test_util.h"
#include "emulator/settings_block.h"
#include "fx/fx_background_form.h"
#include "fx/fx_foreground_form.h"
#include "fx/fx_manager_form.h"
#include "fx/fx_palette_form.h"
#include "fx/fx_project_rules.h"
#include "fx/fx_shader_form.h"
#include "package/image_prep_form.h"
#include "package/jpeg_test_support.h"
#include "project/project_tree.h"
#include "support/game_band.h"
#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;

class FxProjectWindowsTest : public test::FxWindowsFixture {
 protected:
  std::u16string Jpeg(const std::string& name, uint8_t shade) {
    const fs::path p = dir.path() / name;
    jpegtest::WriteBytes(p, jpegtest::MakeJpegOf(jpegtest::Solid(256, 192, shade, 40, 90)));
    return p.u16string();
  }
  // An active project with n backgrounds, backgrounds switched on.
  void ProjectWith(int n) {
    TKvGameProject p;
    p.Clear();
    p.projectName = u"Test";
    for (int i = 0; i < n; ++i)
      p.backgrounds.push_back({Jpeg("bg" + std::to_string(i) + ".jpg", static_cast<uint8_t>(40 * i)), u"", 120});
    form->AddOpenProject(p);
    M().SetBackgroundsEnabled(1);
  }
  TKorvelEmulator& M() { return Probe(form).DisplaySim().Machine; }
  TFxBackgroundForm* Bg() {
    form->ShowFxWindow(TKvFxWindow::Backgrounds);
    return FxBackgroundForm();
  }
  TFxManagerForm* Mgr() {
    form->ShowFxWindow(TKvFxWindow::Manager);
    return FxManagerForm();
  }
  // A click on a table cell, as the user makes it.
  static void ClickCell(QTableWidget* grid, int row, int column) {
    QTableWidgetItem* item = grid->item(row, column);
    grid->scrollToItem(item);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(item).center());
  }
  static void TypeInto(QLineEdit* edit, const char* text) {
    edit->selectAll();
    QTest::keyClicks(edit, QString::fromUtf8(text));
    QTest::keyClick(edit, Qt::Key_Return);
  }
  // Settings > Save / Load and the button captioned so.
  void SaveLoad(const char* button) {
    bool clicked = false;
    testing::OnNextModal([&](QDialog* d) {
      for (QPushButton* b : d->findChildren<QPushButton*>())
        if (b->text() == QString::fromUtf8(button)) {
          clicked = true;
          b->click();
        }
      if (d->isVisible()) d->reject();
    });
    form->ShowSaveLoadSettings();
    ASSERT_TRUE(clicked) << button;
  }
  TKvFxState RunPatternProgram(uint8_t value);
  void CaptureTopLeftMarker(TFxManagerForm* w, int slot);
  QImage GameScreen();
  void ClickPictureCell(int column, int row) {
    QWidget* view = Probe(form).Viewport();
    const TKvRect r = Probe(form).DisplaySim().CellToViewRect(column, row, 0, view->width(), view->height());
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
  }

  test::TempDir dir;
  test::ScriptedDialogs dialogs;
};

TEST_F(FxProjectWindowsTest, BackgroundsPreviewAndPrevNextRing) {
  TFxBackgroundForm* w = Bg();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->PreviewLabel->text(), "No backgrounds");
  w->NextButtonClick();
  EXPECT_EQ(w->CurrentIndex(), -1);

  ProjectWith(2);
  w = Bg();
  EXPECT_TRUE(w->ProjectMode());
  ASSERT_EQ(w->BackgroundList->count(), 2);
  EXPECT_EQ(w->BackgroundList->item(1)->text(), "B01: bg1.jpg");
  EXPECT_EQ(w->PreviewLabel->text(), "Off");
  w->NextButtonClick();
  EXPECT_EQ(w->PreviewLabel->text(), "B00 of 2");
  EXPECT_EQ(M().CurrentBackground, 0);
  w->NextButtonClick();
  w->NextButtonClick();  // past the last: none
  EXPECT_EQ(w->PreviewLabel->text(), "Off");
  EXPECT_EQ(M().CurrentBackground, 128);
  w->NextButtonClick();
  EXPECT_EQ(M().CurrentBackground, 0);
  w->PrevButtonClick();
  w->PrevButtonClick();  // from none: the last
  EXPECT_EQ(M().CurrentBackground, 1);
  EXPECT_EQ(w->BackgroundList->currentRow(), 1);
}

TEST_F(FxProjectWindowsTest, BackgroundsFollowTheMachineAndIdleRefreshesDoNothing) {
  ProjectWith(3);
  TFxBackgroundForm* w = Bg();
  w->NextButtonClick();
  Ticks(8);
  const int decodes = w->PreviewDecodes;
  Ticks(20);
  EXPECT_EQ(w->PreviewDecodes, decodes);  // nothing changed: nothing decoded

  // The running program (here the machine directly) switches background.
  M().SelectBackground(2);
  Ticks(4);
  EXPECT_EQ(w->CurrentIndex(), 2);
  EXPECT_EQ(w->BackgroundList->currentRow(), 2);
  EXPECT_EQ(w->PreviewLabel->text(), "B02 of 3");
  EXPECT_EQ(w->PreviewDecodes, decodes + 1);

  // An open drop-down is left alone while the machine's colour differs.
  w->ColorACombo->showPopup();
  w->ColorACombo->setCurrentIndex(5);
  M().SetTransparentColours(2, -1);
  Ticks(8);
  EXPECT_EQ(w->ColorACombo->currentIndex(), 5);
  w->ColorACombo->hidePopup();
  Ticks(8);
  EXPECT_EQ(w->ColorACombo->currentIndex(), 2);
  EXPECT_FALSE(w->ColorACombo->ListOpen());
}

// Only a row the user picks chooses a background. The list taking the focus
// by Tab makes a row current without highlighting it: nothing is chosen and
// the buttons that need a row stay off. The arrow keys and a click choose,
// show the row's file and turn them on; Ctrl+click takes the highlight away
// and chooses nothing, also over the ticks that follow; Next past the last
// background leaves none highlighted.
TEST_F(FxProjectWindowsTest, OnlyARowTheUserPicksChoosesABackground) {
  ProjectWith(3);
  TFxBackgroundForm* w = Bg();
  QListWidget* const list = w->BackgroundList;
  const auto& entries = Probe(form).WorkingProject().backgrounds;
  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w));
  auto clickRow = [list](int row, Qt::KeyboardModifiers keys) {
    QTest::mouseClick(list->viewport(), Qt::LeftButton, keys, list->visualItemRect(list->item(row)).center());
  };
  struct Step {
    const char* what;
    std::function<void()> act;
    int machine;      // the machine's background, 128 none
    int highlighted;  // -1 none
    const char* buttons;  // A add, R remove, N rename, F change file, Q quality, U up, D down
    const char* preview;
  };
  const Step steps[] = {
      {"opened", [] {}, 128, -1, "A", "Off"},
      {"Tab into the list",
       [&] {
         w->AddButton->setFocus();
         QTest::keyClick(w->AddButton, Qt::Key_Backtab, Qt::ShiftModifier);
         ASSERT_TRUE(list->hasFocus());
         ASSERT_EQ(list->currentRow(), 0);  // current, not highlighted
       },
       128, -1, "A", "Off"},
      {"Down", [&] { QTest::keyClick(list, Qt::Key_Down); }, 1, 1, "ARNFQUD", "B01 of 3"},
      {"Up", [&] { QTest::keyClick(list, Qt::Key_Up); }, 0, 0, "ARNFQD", "B00 of 3"},
      {"a click on the last row", [&] { clickRow(2, {}); }, 2, 2, "ARNFQU", "B02 of 3"},
      // The moved background stays the one shown, now as B01.
      {"Move up", [&] { w->MoveUpButton->click(); }, 1, 1, "ARNFQUD", "B01 of 3"},
      {"Ctrl+click on the highlighted row",
       [&] {
         clickRow(1, Qt::ControlModifier);
         Ticks(4);
       },
       1, -1, "A", "B01 of 3"},
      {"Next to the last", [&] { w->NextButton->click(); }, 2, 2, "ARNFQU", "B02 of 3"},
      // Nothing is shown: a move would pick the highlighted row for the game.
      {"Next past the last", [&] { w->NextButton->click(); }, 128, -1, "A", "Off"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.act();
    EXPECT_EQ(M().CurrentBackground, s.machine);
    const QListWidgetItem* item = list->currentItem();
    EXPECT_EQ(item != nullptr && item->isSelected() ? list->currentRow() : -1, s.highlighted);
    std::string buttons;
    for (const auto& [b, letter] : {std::pair{w->AddButton, 'A'}, {w->RemoveButton, 'R'}, {w->RenameButton, 'N'},
                                    {w->ChangeFileButton, 'F'}, {w->QualityButton, 'Q'}, {w->MoveUpButton, 'U'},
                                    {w->MoveDownButton, 'D'}})
      if (b->isEnabled()) buttons += letter;
    EXPECT_EQ(buttons, s.buttons);
    EXPECT_EQ(w->PreviewLabel->text(), s.preview);
    if (s.highlighted >= 0) {
      EXPECT_EQ(w->PathLabel->toolTip(), QString::fromStdU16String(entries[static_cast<size_t>(s.highlighted)].path));
      EXPECT_NE(w->PathLabel->text(), "Select a background to see its file path");
    } else {
      EXPECT_EQ(w->PathLabel->text(), "Select a background to see its file path");
    }
  }
  // Move up took bg2 above bg1.
  EXPECT_EQ(FileStem(entries[1].path), u"bg2");
}

// The per-tick refresh fills the list again only when what it lists changed:
// a budget changed in the project tree redraws the preview with the picture
// prepared again, and idle ticks rebuild nothing.
TEST_F(FxProjectWindowsTest, TheListFollowsAChangeMadeElsewhereAndIdleTicksKeepIt) {
  ProjectWith(2);
  TFxBackgroundForm* w = Bg();
  w->NextButton->click();  // B00
  Ticks(8);
  const QListWidgetItem* const row0 = w->BackgroundList->item(0);
  const int decodes = w->PreviewDecodes;
  Ticks(20);
  EXPECT_EQ(w->BackgroundList->item(0), row0);
  EXPECT_EQ(w->PreviewDecodes, decodes);

  QTreeWidget* tree = Probe(form).ProjectTree();
  tree->expandAll();
  for (QTreeWidgetItemIterator it(tree); *it; ++it)
    if (NodeKind((*it)->data(0, Qt::UserRole).toLongLong()) == kNodeBackground && (*it)->parent()->indexOfChild(*it) == 0)
      tree->setCurrentItem(*it);
  testing::OnNextModal([](QDialog* d) {
    dynamic_cast<TImagePrepForm*>(d)->BudgetBar()->setValue(60);
    d->accept();
  });
  form->ProjectTreeDblClick();
  ASSERT_EQ(Probe(form).WorkingProject().backgrounds[0].budgetKb, 60);
  Ticks(4);
  EXPECT_EQ(w->PreviewDecodes, decodes + 1);
  EXPECT_EQ(w->PreviewLabel->text(), "B00 of 2");
  EXPECT_EQ(w->BackgroundList->currentRow(), 0);
  EXPECT_EQ(w->BackgroundList->item(1)->text(), "B01: bg1.jpg");
  const QListWidgetItem* const refilled = w->BackgroundList->item(0);
  Ticks(20);
  EXPECT_EQ(w->BackgroundList->item(0), refilled);
  EXPECT_EQ(w->PreviewDecodes, decodes + 1);
}

// However the list closes (Escape, a click outside it, or another window
// taking the focus, which closes it without hidePopup()), the box follows the
// machine again afterwards, and a pick in the other box sends the machine's
// colour, not a stale one.
TEST_F(FxProjectWindowsTest, AColourListClosedAnyWayFollowsTheMachineAgain) {
  ProjectWith(0);
  TFxBackgroundForm* w = Bg();
  QWidget other;
  other.setWindowTitle(QStringLiteral("another program"));
  struct Case {
    const char* how;
    std::function<void(QWidget* popup)> close;
  };
  const Case cases[] = {
      {"Escape", [](QWidget* popup) { QTest::keyClick(popup->focusWidget() ? popup->focusWidget() : popup, Qt::Key_Escape); }},
      {"outside click", [](QWidget* popup) { QTest::mouseClick(popup, Qt::LeftButton, {}, QPoint(-40, -40)); }},
      {"another window activated",
       [&other](QWidget*) {
         other.show();
         other.activateWindow();
         QApplication::processEvents();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    M().SetTransparentColours(3, 5);
    Ticks(8);
    ASSERT_EQ(w->ColorACombo->currentIndex(), 3);
    QTest::mouseClick(w->ColorACombo, Qt::LeftButton);
    QWidget* popup = QApplication::activePopupWidget();
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(w->ColorACombo->ListOpen());
    // The game changes the colours while the list is open: only the open box
    // is left alone.
    M().SetTransparentColours(4, 6);
    Ticks(8);
    EXPECT_EQ(w->ColorACombo->currentIndex(), 3);
    EXPECT_EQ(w->ColorBCombo->currentIndex(), 6);

    c.close(popup);
    ASSERT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_FALSE(w->ColorACombo->ListOpen());
    M().SetTransparentColours(1, 5);
    Ticks(8);
    EXPECT_EQ(w->ColorACombo->currentIndex(), 1);
    EXPECT_EQ(w->ColorBCombo->currentIndex(), 5);
    QTest::keyClick(w->ColorBCombo, Qt::Key_Up);  // B: Green
    int a = -1, b = -1;
    M().GetTransparentColours(a, b);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 4);
  }
}

// While the machine is paused no tick follows a settings load, so the load's
// own refresh must leave every open FX window showing what was loaded, and a
// pick in one box must not send another box's old value back.
TEST_F(FxProjectWindowsTest, APausedSettingsLoadReachesEveryOpenWindowAndAPickKeepsTheRest) {
  KvMachine().RomPlaces = {dir.path(), dir.path()};  // the slot files go to the test's folder
  auto setMachine = [&](uint8_t palette0, uint8_t shader0, uint8_t shaderFlags, uint8_t foreground, int a, int b,
                        bool manager) {
    TKvFxState s{};
    M().GetFxState(s);
    s.Palette[0] = palette0;
    s.Shader[0] = shader0;
    s.ShaderFlags = shaderFlags;
    s.Foreground = foreground;
    M().SetFxState(s);
    M().SetTransparentColours(a, b);
    TKvSettings settings = M().Settings;
    settings.FxManagerOn = manager;
    Probe(form).DisplaySim().ApplySettings(settings);
  };
  // Slot 1: colours A Magenta and B Cyan, shader on, foreground 30 %, manager on.
  setMachine(0x5A, 0x6B, 0x80, 61, 3, 5, true);
  SaveLoad("Save slot 1");
  setMachine(0x11, 0x22, 0x00, 0, 2, -1, false);
  for (TKvFxWindow kind : {TKvFxWindow::Palette, TKvFxWindow::Shader, TKvFxWindow::Foreground,
                           TKvFxWindow::Backgrounds, TKvFxWindow::Manager})
    form->ShowFxWindow(kind);
  Ticks(4);
  TFxBackgroundForm* bg = FxBackgroundForm();
  ASSERT_EQ(bg->ColorACombo->currentIndex(), 2);
  ASSERT_EQ(bg->ColorBCombo->currentIndex(), 0);

  form->SetPaused(true);
  Ticks(4);
  SaveLoad("Load slot 1");
  Ticks(4);
  const struct {
    const char* what;
    int shown, loaded;
  } shows[] = {
      {"backgrounds colour A", bg->ColorACombo->currentIndex(), 3},
      {"backgrounds colour B", bg->ColorBCombo->currentIndex(), 5},
      {"palette black", FxPaletteForm()->WorkingState.Palette[0], 0x5A},
      {"shader black", FxShaderForm()->WorkingState.Shader[0], 0x6B},
      {"shader on", FxShaderForm()->EnableCheck->isChecked(), true},
      {"foreground on", FxForegroundForm()->EnableCheck->isChecked(), true},
      {"foreground percent", FxForegroundForm()->PercentTrack->value(), 30},
      {"manager on", FxManagerForm()->EnableCheck->isChecked(), true},
  };
  for (const auto& s : shows) EXPECT_EQ(s.shown, s.loaded) << s.what;

  // B: Green; A stays the loaded Magenta.
  bg->ColorBCombo->setCurrentIndex(4);
  int a = -1, b = -1;
  M().GetTransparentColours(a, b);
  EXPECT_EQ(a, 3);
  EXPECT_EQ(b, 4);
  // Another palette colour: black stays the loaded one.
  TFxPaletteForm* palette = FxPaletteForm();
  palette->SwatchClick(1, 0);
  palette->EditorPanel->HexEdit->setText(QStringLiteral("#123456"));
  emit palette->EditorPanel->HexEdit->Exited();
  TKvFxState live{};
  M().GetFxState(live);
  EXPECT_EQ(live.Palette[0], 0x5A);
  EXPECT_EQ(live.Palette[6], 0x12);
}

// A pick sends its own box's colour only: the other colour is the machine's,
// even when the game changed it since the last refresh and the other box still
// shows the old one. B's "None" reaches the machine as no colour B.
TEST_F(FxProjectWindowsTest, AColourPickSendsOnlyItsOwnColour) {
  ProjectWith(0);
  TFxBackgroundForm* w = Bg();
  struct Case {
    const char* what;
    int shownA, shownB;      // the boxes after a refresh
    int machineA, machineB;  // the game's colours since then
    bool pickA;
    int item;                // the item picked
    int wantA, wantB;
  };
  const Case cases[] = {
      {"A picked, the machine's B kept", 1, 3, 5, 6, true, 2, 2, 6},
      {"A picked, the machine's none for B kept", 1, 3, 5, -1, true, 7, 7, -1},
      {"B picked, the machine's A kept", 1, 3, 4, 2, false, 6, 4, 6},
      {"B picked while the machine has none", 2, 5, 0, -1, false, 1, 0, 1},
      {"B None, the machine's A kept", 1, 3, 6, 3, false, 0, 6, -1},
      {"B None over another B", 2, 7, 2, 4, false, 0, 2, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    M().SetTransparentColours(c.shownA, c.shownB);
    Ticks(4);
    ASSERT_EQ(w->ColorACombo->currentIndex(), c.shownA);
    ASSERT_EQ(w->ColorBCombo->currentIndex(), c.shownB);
    M().SetTransparentColours(c.machineA, c.machineB);
    QComboBox* box = c.pickA ? w->ColorACombo : w->ColorBCombo;
    ASSERT_NE(box->currentIndex(), c.item);
    box->setCurrentIndex(c.item);
    int a = -9, b = -9;
    M().GetTransparentColours(a, b);
    EXPECT_EQ(a, c.wantA);
    EXPECT_EQ(b, c.wantB);
    const uint8_t byte = KvMachine().LiveBlock[settings_offset::kBackgroundByte];
    EXPECT_EQ(byte & 0x7F, (c.wantB < 0 ? 0 : c.wantB << 4) | c.wantA);
  }
}

TEST_F(FxProjectWindowsTest, BackgroundEditsReachTheProjectAndTheMachine) {
  ProjectWith(2);
  TFxBackgroundForm* w = Bg();
  // Add: the picture's name, the dialog's budget.
  const std::u16string sky = Jpeg("Sky.jpg", 200);
  dialogs.files = {QString::fromStdU16String(sky)};
  testing::OnNextModal([](QDialog* d) {
    dynamic_cast<TImagePrepForm*>(d)->BudgetBar()->setValue(150);
    d->accept();
  });
  w->AddButtonClick();
  ASSERT_EQ(Probe(form).WorkingProject().backgrounds.size(), 3u);
  EXPECT_EQ(Probe(form).WorkingProject().backgrounds[2].name, u"Sky");
  EXPECT_EQ(Probe(form).WorkingProject().backgrounds[2].budgetKb, 150);
  EXPECT_EQ(M().GetBackgroundCount(), 3);
  EXPECT_EQ(w->BackgroundList->item(2)->text(), "B02: Sky");

  // Rename: trimmed; blanks only change nothing.
  w->SelectBackground(2);
  dialogs.inputs = {QStringLiteral("  Clouds "), QStringLiteral("   ")};
  w->RenameButtonClick();
  w->RenameButtonClick();
  EXPECT_EQ(Probe(form).WorkingProject().backgrounds[2].name, u"Clouds");

  // Removing the shown last background leaves no current background.
  EXPECT_EQ(M().CurrentBackground, 2);
  w->RemoveButtonClick();
  EXPECT_EQ(M().GetBackgroundCount(), 2);
  EXPECT_EQ(M().CurrentBackground, 128);
  EXPECT_EQ(w->CurrentIndex(), -1);
  // ... also when it was the only one and the package has none.
  w->SelectBackground(0);
  w->RemoveButtonClick();
  w->SelectBackground(0);
  w->RemoveButtonClick();
  EXPECT_TRUE(Probe(form).WorkingProject().backgrounds.empty());
  EXPECT_EQ(M().CurrentBackground, 128);
  EXPECT_EQ(w->PreviewLabel->text(), "No backgrounds");
}

// After every edit of the list the game screen shows the background the
// window names: the machine keeps its index while the list behind it changes
// (a removal, a move, a new budget, a new file). The picture is made fully
// see-through, so the band on the screen is the background itself.
TEST_F(FxProjectWindowsTest, TheGameScreenShowsTheBackgroundTheWindowNamesAfterEveryEdit) {
  // Blue is large and grainy: a smaller budget prepares it again.
  RgbImage grainy;
  grainy.width = 768;
  grainy.height = 576;
  grainy.pixels.resize(static_cast<size_t>(768) * 576 * 3);
  uint32_t seed = 7;
  for (size_t i = 0; i < grainy.pixels.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    const int base = i % 3 == 2 ? 200 : 30;
    grainy.pixels[i] = static_cast<uint8_t>(base + static_cast<int>(seed >> 26) - 32);
  }
  const fs::path blueFile = dir.path() / "Blue.jpg";
  jpegtest::WriteBytes(blueFile, jpegtest::MakeJpegOf(grainy, jpegtest::Kind::Baseline, 95));
  const auto flat = [&](const char* name, uint8_t r, uint8_t g, uint8_t b) {
    const fs::path p = dir.path() / name;
    jpegtest::WriteBytes(p, jpegtest::MakeJpegOf(jpegtest::Solid(256, 192, r, g, b)));
    return p.u16string();
  };
  TKvGameProject p;
  p.Clear();
  p.projectName = u"Colours";
  p.backgrounds = {{flat("Red.jpg", 230, 20, 20), u"Red", 120},
                   {flat("Green.jpg", 20, 230, 20), u"Green", 120},
                   {blueFile.u16string(), u"Blue", 120},
                   {flat("Yellow.jpg", 230, 230, 20), u"Yellow", 120}};
  const std::u16string magenta = flat("Magenta.jpg", 230, 20, 230);
  form->AddOpenProject(p);
  M().SetBackgroundsEnabled(1);
  M().SetFxOn(true);
  M().SetForegroundByte(201);
  ASSERT_EQ(M().GetForegroundAlpha(), 0);
  TFxBackgroundForm* w = Bg();
  const TKvlDisplaySim& sim = Probe(form).DisplaySim();

  struct Step {
    const char* what;
    std::function<void()> act;
    const char* label;
    char colour;  // on the screen, 0 for none
  };
  const Step steps[] = {
      {"B01 picked", [&] { w->BackgroundList->setCurrentRow(1); }, "B01 of 4", 'g'},
      // The entry that followed is shown, so a second Remove takes the one in sight.
      {"Remove", [&] { w->RemoveButton->click(); }, "B01 of 3", 'b'},
      {"Move down", [&] { w->MoveDownButton->click(); }, "B02 of 3", 'b'},
      {"Move up", [&] { w->MoveUpButton->click(); }, "B01 of 3", 'b'},
      {"Size / quality",
       [&] {
         const ByteBuffer before = test::MachineBackground(M(), 1);
         testing::OnNextModal([](QDialog* d) {
           dynamic_cast<TImagePrepForm*>(d)->BudgetBar()->setValue(40);
           d->accept();
         });
         w->QualityButton->click();
         EXPECT_NE(test::MachineBackground(M(), 1), before) << "the budget made no other picture";
       },
       "B01 of 3", 'b'},
      {"Change file",
       [&] {
         dialogs.files = {QString::fromStdU16String(magenta)};
         testing::OnNextModal([](QDialog* d) { d->accept(); });
         w->ChangeFileButton->click();
       },
       "B01 of 3", 'm'},
      {"Move down to the end", [&] { w->MoveDownButton->click(); }, "B02 of 3", 'm'},
      {"Remove the last", [&] { w->RemoveButton->click(); }, "Off", 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.act();
    ASSERT_TRUE(dialogs.files.empty());
    // At once, and as the program runs on.
    for (const char* when : {"after the command", "after frames"}) {
      SCOPED_TRACE(when);
      EXPECT_EQ(w->PreviewLabel->text().toStdString(), s.label);
      EXPECT_TRUE(test::PaperIs(sim.Output(), test::MachineBackground(M(), w->CurrentIndex())));
      EXPECT_EQ(test::GameBandBackground(sim), s.colour);
      Ticks(4);  // a frame
    }
  }
  ASSERT_EQ(Probe(form).WorkingProject().backgrounds.size(), 2u);
  EXPECT_EQ(Probe(form).WorkingProject().backgrounds[1].name, u"Yellow");
}

// An FX marker that turns the background off while the game runs takes the
// window's highlight with it: the buttons then have no entry to act on,
// rather than one the game no longer shows.
TEST_F(FxProjectWindowsTest, AMarkerTurningTheBackgroundOffTakesTheHighlight) {
  // The program copies the byte at 0x9000 into the top-left cell's attribute forever.
  const ByteBuffer code = test::Assemble("org 0x8000\n di\nloop: ld a,(0x9000)\n ld (0x5800),a\n jr loop\n");
  ASSERT_FALSE(code.empty());
  TKvMachineState& km = KvMachine();
  // Marker 0 watches that attribute for bright white on black and turns the background off.
  ByteBuffer block(static_cast<size_t>(FxManagerBlockSize()), 0xFF);
  M().SetFxManagerBlock(block.data());
  uint8_t pixels[16] = {}, attributes[16];
  std::fill(std::begin(attributes), std::end(attributes), uint8_t{0x47});
  ASSERT_TRUE(M().DefineFxMarker(0, 0, 0, 0, 1, pixels, attributes));
  ASSERT_TRUE(M().SetFxMarkerAction(0, -1, -1, -1, -1));
  M().GetFxManagerBlock(block.data());
  TKvGameProject p;
  p.Clear();
  p.projectName = u"Marked";
  p.fxManagerBlob = block;
  for (int i = 0; i < 2; ++i)
    p.backgrounds.push_back({Jpeg("bg" + std::to_string(i) + ".jpg", static_cast<uint8_t>(80 * i)), u"", 120});
  form->AddOpenProject(p);
  M().SetBackgroundsEnabled(1);
  for (size_t i = 0; i < code.size(); ++i) BusPoke(km.Bus, static_cast<uint16_t>(0x8000 + i), code[i]);
  BusPoke(km.Bus, 0x9000, 0x38);
  km.Cpu.PC = 0x8000;
  Mgr()->EnableCheck->setChecked(true);
  ASSERT_TRUE(M().Settings.FxManagerOn);
  Ticks(20);

  TFxBackgroundForm* w = Bg();
  w->BackgroundList->setCurrentRow(1);
  Ticks(20);
  ASSERT_EQ(M().CurrentBackground, 1);
  ASSERT_TRUE(w->RemoveButton->isEnabled());

  BusPoke(km.Bus, 0x9000, 0x47);
  Ticks(20);
  EXPECT_EQ(M().CurrentBackground, 128);
  const QListWidgetItem* item = w->BackgroundList->currentItem();
  EXPECT_FALSE(item != nullptr && item->isSelected()) << "row " << w->BackgroundList->currentRow() << " still highlighted";
  EXPECT_EQ(w->PreviewLabel->text(), "Off");
  EXPECT_EQ(w->PathLabel->text(), "Select a background to see its file path");
  EXPECT_FALSE(w->RemoveButton->isEnabled());
  EXPECT_FALSE(w->MoveUpButton->isEnabled());
  EXPECT_EQ(test::GameBandBackground(Probe(form).DisplaySim()), 0);
  const std::vector<TKvBackgroundEntry> kept = Probe(form).WorkingProject().backgrounds;
  w->RemoveButton->click();
  EXPECT_EQ(Probe(form).WorkingProject().backgrounds, kept);
}

// With both windows open, every edit of the list in the backgrounds window
// shows in the FX manager's background choices at once, and the row being
// edited keeps its unapplied edit; the picked item stays by its place, the
// index Apply stores.
TEST_F(FxProjectWindowsTest, TheManagersBackgroundChoicesFollowEveryListEdit) {
  ProjectWith(3);
  TFxBackgroundForm* bg = Bg();
  TFxManagerForm* mgr = Mgr();
  ClickCell(mgr->MarkerGrid, 3, 0);  // marker 2
  mgr->MarkerBgCombo->setCurrentIndex(3);
  mgr->MarkerDescEdit->setText(QStringLiteral("half typed"));
  const std::u16string sky = Jpeg("Sky.jpg", 200);
  struct Step {
    const char* what;
    std::function<void()> act;
    QStringList choices;
    const char* picked;
  };
  const Step steps[] = {
      {"rename",
       [&] {
         bg->BackgroundList->setCurrentRow(1);
         dialogs.inputs = {QStringLiteral("Hills")};
         bg->RenameButton->click();
       },
       {"OFF", "B00: bg0.jpg", "B01: Hills", "B02: bg2.jpg"}, "B02: bg2.jpg"},
      {"add",
       [&] {
         dialogs.files = {QString::fromStdU16String(sky)};
         testing::OnNextModal([](QDialog* d) { d->accept(); });
         bg->AddButton->click();
       },
       {"OFF", "B00: bg0.jpg", "B01: Hills", "B02: bg2.jpg", "B03: Sky"}, "B02: bg2.jpg"},
      {"move down",
       [&] {
         bg->BackgroundList->setCurrentRow(0);
         bg->MoveDownButton->click();
       },
       {"OFF", "B00: Hills", "B01: bg0.jpg", "B02: bg2.jpg", "B03: Sky"}, "B02: bg2.jpg"},
      {"remove",
       [&] {
         bg->BackgroundList->setCurrentRow(2);
         bg->RemoveButton->click();
       },
       {"OFF", "B00: Hills", "B01: bg0.jpg", "B02: Sky"}, "B02: Sky"},
      {"remove the picked one, the last",
       [&] {
         bg->BackgroundList->setCurrentRow(2);
         bg->RemoveButton->click();
       },
       {"OFF", "B00: Hills", "B01: bg0.jpg"}, "B01: bg0.jpg"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.act();
    ASSERT_TRUE(dialogs.inputs.empty() && dialogs.files.empty());
    QStringList choices;
    for (int i = 0; i < mgr->MarkerBgCombo->count(); ++i) choices << mgr->MarkerBgCombo->itemText(i);
    EXPECT_EQ(choices.join(QStringLiteral(" | ")).toStdString(), s.choices.join(QStringLiteral(" | ")).toStdString());
    EXPECT_EQ(mgr->MarkerBgCombo->currentText().toStdString(), s.picked);
    EXPECT_EQ(mgr->SelectedRow(), 3);
    EXPECT_EQ(mgr->MarkerGrid->currentRow(), 3);
    EXPECT_EQ(mgr->MarkerDescEdit->text().toStdString(), "half typed");
  }

  // The renamed, moved background is there to pick, and Apply stores its index.
  mgr->MarkerBgCombo->setCurrentIndex(mgr->MarkerBgCombo->findText(QStringLiteral("B00: Hills")));
  mgr->MarkerApplyButton->click();
  TKvFxMarkerInfo info;
  ASSERT_TRUE(M().GetFxMarker(2, info));
  EXPECT_EQ(info.Background, 0);
  EXPECT_EQ(Probe(form).WorkingProject().markerDescriptions[2], u"half typed");
}

TEST_F(FxProjectWindowsTest, AnEmptyBlockShowsTheDefaultsAndApplyStoresOnlyTheAction) {
  ProjectWith(2);
  TFxManagerForm* w = Mgr();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->MarkerGrid->item(0, 4)->text(), "(none)");
  EXPECT_EQ(w->MarkerGrid->item(0, 5)->text(), "White");
  EXPECT_EQ(w->MarkerGrid->item(3, 3)->text(), "(empty)");
  EXPECT_EQ(w->MarkerGrid->item(3, 7)->text(), "None");
  EXPECT_EQ(w->SlotGrid->item(9, 1)->text(), "(empty)");
  EXPECT_EQ(w->SelectedRow(), 0);
  EXPECT_FALSE(w->MarkerCaptureButton->isEnabled());
  EXPECT_TRUE(w->MarkerDeleteButton->isEnabled());

  // Marker 2, undefined: only the action is stored.
  w->MarkerGridSelectCell(4);
  w->MarkerBgCombo->setCurrentIndex(2);  // B01
  w->MarkerColorACombo->setCurrentIndex(1);
  w->MarkerSlotCombo->setCurrentIndex(w->MarkerSlotCombo->findData(3));
  w->MarkerDescEdit->setText(QStringLiteral("boss"));
  w->MarkerApplyButtonClick();
  TKvFxMarkerInfo info;
  ASSERT_TRUE(M().GetFxMarker(2, info));
  EXPECT_FALSE(info.Defined);
  EXPECT_EQ(info.Background, 1);
  EXPECT_EQ(info.ColourA, 1);
  EXPECT_EQ(info.Slot, 3);
  EXPECT_EQ(Probe(form).WorkingProject().markerDescriptions[2], u"boss");
  EXPECT_EQ(w->MarkerGrid->item(3, 3)->text(), "(empty)");
  EXPECT_EQ(w->MarkerGrid->item(3, 4)->text(), "B01");
}

TEST_F(FxProjectWindowsTest, EditingOnlyADescriptionKeepsNoSlotAndAnUnlistedBackground) {
  ProjectWith(1);
  M().SetFxMarkerAction(5, 7, 2, -1, -1);  // background 7: beyond the project's one
  TFxManagerForm* w = Mgr();
  w->MarkerGridSelectCell(7);
  w->MarkerDescEdit->setText(QStringLiteral("only this"));
  w->MarkerApplyButtonClick();
  TKvFxMarkerInfo info;
  M().GetFxMarker(5, info);
  EXPECT_EQ(info.Slot, -1);
  EXPECT_EQ(info.Background, 7);
  // The At Start row likewise keeps "no slot".
  w->MarkerGridSelectCell(1);
  w->MarkerApplyButtonClick();
  int bg = 0, a = 0, b = 0, slot = 0;
  M().GetFxAtStart(bg, a, b, slot);
  EXPECT_EQ(slot, -1);
  EXPECT_EQ(bg, -1);
}

TEST_F(FxProjectWindowsTest, MovingAMarkerSwapsDescriptionsAndCopyChecksItsTarget) {
  ProjectWith(0);
  uint8_t bytes[16] = {1, 2, 3};
  M().DefineFxMarker(0, 4, 5, 0, 2, bytes, bytes);
  Probe(form).WorkingProject().markerDescriptions[0] = u"first";
  Probe(form).WorkingProject().markerDescriptions[1] = u"second";
  TFxManagerForm* w = Mgr();
  w->MarkerGridSelectCell(2);
  EXPECT_FALSE(w->MarkerMoveUpButton->isEnabled());
  w->MarkerMoveDownButtonClick();
  EXPECT_EQ(Probe(form).WorkingProject().markerDescriptions[0], u"second");
  EXPECT_EQ(Probe(form).WorkingProject().markerDescriptions[1], u"first");
  EXPECT_EQ(w->SelectedRow(), 2);
  EXPECT_EQ(w->MarkerGrid->item(2, 2)->text(), "4,5");

  for (const char* target : {"50", "-1", ""}) {
    w->MarkerCopyToEdit->setText(QString::fromUtf8(target));
    w->MarkerCopyButtonClick();
  }
  ASSERT_EQ(dialogs.messages.size(), 3u);
  EXPECT_EQ(dialogs.messages[0], "Enter a target marker index 0-49.");
  w->MarkerCopyToEdit->setText(QStringLiteral("9"));
  w->MarkerCopyButtonClick();
  EXPECT_EQ(Probe(form).WorkingProject().markerDescriptions[9], u"first");
  TKvFxMarkerInfo info;
  M().GetFxMarker(9, info);
  EXPECT_TRUE(info.Defined);
}

TEST_F(FxProjectWindowsTest, LoadLoadUndoRestoresTheStateBeforeTheSecondLoad) {
  ProjectWith(0);
  TFxManagerForm* w = Mgr();
  TKvFxState a{}, b{}, before{};
  M().GetFxState(before);
  a = before;
  a.Palette[0] = 11;
  b = before;
  b.Palette[0] = 22;
  M().SetFxSlot(1, a);
  M().SetFxSlot(2, b);
  w->SlotGridSelectCell(2);
  EXPECT_TRUE(w->SlotLoadButton->isEnabled());
  w->SlotLoadButtonClick();
  w->SlotGridSelectCell(3);
  w->SlotLoadButtonClick();
  TKvFxState now{};
  M().GetFxState(now);
  EXPECT_EQ(now.Palette[0], 22);
  w->SlotUndoLoadButtonClick();
  M().GetFxState(now);
  EXPECT_EQ(now.Palette[0], 11);
  EXPECT_FALSE(w->SlotUndoLoadButton->isEnabled());

  w->SlotGridSelectCell(5);
  EXPECT_FALSE(w->SlotLoadButton->isEnabled());
  w->SlotStoreCurrentButtonClick();
  EXPECT_EQ(w->SlotGrid->item(4, 1)->text(), "stored");
  EXPECT_TRUE(w->SlotClearButton->isEnabled());
}

// A load of settings replaces the effects: the slot load before it can no
// longer be undone, and nothing brings its "before" back over the loaded
// effects, in the window or on the game screen. A refused load replaced
// nothing: the undo stays.
TEST_F(FxProjectWindowsTest, ASettingsLoadEndsTheUndoOfASlotLoad) {
  KvMachine().RomPlaces = {dir.path(), dir.path()};  // the settings files go to the test's folder
  ProjectWith(0);
  M().SetFxOn(true);  // the game screen shows the effects
  M().GamePath = dir.path() / "game.sna";  // the game whose own settings file is loaded
  // The settings every file holds: Green Phosphor and a foreground.
  M().ApplyPalettePreset(10, true, false);
  M().SetForegroundByte(61);
  std::string message;
  for (int slot : {0, 1}) ASSERT_TRUE(M().SaveSettingsSlot(slot, message)) << message;
  ASSERT_TRUE(M().SaveGameSettings(message)) << message;
  TKvFxState saved{};
  M().GetFxState(saved);
  TKvFxState factory{};
  FxStateFromBlock(FactorySettingsBlock().data(), factory);

  const struct {
    const char* button;
    const TKvFxState* loaded;  // nullptr: the load is refused
  } cases[] = {
      {"Load factory settings", &factory}, {"Load default", &saved},    {"Load slot 1", &saved},
      {"Load game settings", &saved},      {"Load slot 3", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    M().ApplyPalettePreset(0, false, false);
    M().SetForegroundByte(0);
    TFxManagerForm* w = Mgr();
    w->PageControl->setCurrentIndex(1);
    ClickCell(w->SlotGrid, 0, 1);
    w->SlotStoreCurrentButton->click();
    M().SetForegroundByte(141);  // an effect changed after the store
    TKvFxState changed{};
    M().GetFxState(changed);
    w->SlotLoadButton->click();
    ASSERT_TRUE(w->SlotUndoLoadButton->isEnabled());

    dialogs.messages.clear();
    SaveLoad(c.button);
    TKvFxState live{};
    M().GetFxState(live);
    if (c.loaded != nullptr) {
      ASSERT_EQ(std::memcmp(&live, c.loaded, sizeof live), 0);
      ASSERT_TRUE(dialogs.messages.empty());
    } else {
      ASSERT_EQ(dialogs.messages.size(), 1u);
    }
    EXPECT_EQ(w->SlotUndoLoadButton->isEnabled(), c.loaded == nullptr);
    const std::vector<uint32_t> screen = Probe(form).DisplaySim().Output();

    QTest::mouseClick(w->SlotUndoLoadButton, Qt::LeftButton);
    M().GetFxState(live);
    if (c.loaded != nullptr) {
      EXPECT_EQ(std::memcmp(&live, c.loaded, sizeof live), 0) << "the undo wrote the slot load's before";
      EXPECT_TRUE(Probe(form).DisplaySim().Output() == screen) << "the game screen changed";
    } else {
      EXPECT_EQ(std::memcmp(&live, &changed, sizeof live), 0) << "the undo of the slot load";
    }
    EXPECT_FALSE(w->SlotUndoLoadButton->isEnabled());
  }
}

TEST_F(FxProjectWindowsTest, CaptureNeedsAPauseAndTheViewportSetsTheCell) {
  TFxManagerForm* w = Mgr();
  w->MarkerGridSelectCell(2);
  w->MarkerCaptureButtonClick();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0],
            "Pause the emulator first (toolbar Pause button) - Capture reads whatever frame is currently on screen.");
  EXPECT_FALSE(w->Editor().Defined);

  Probe(form).Viewport()->resize(1024, 600);
  int column = 0, row = 0, shape = 0;
  EXPECT_FALSE(GetFxManagerCaptureCell(column, row, shape));  // running
  form->SetPaused(true);
  ASSERT_TRUE(GetFxManagerCaptureCell(column, row, shape));
  const TKvRect r = Probe(form).DisplaySim().CellToViewRect(12, 9, 0, 1024, 600);
  form->ViewportMouseDown(Qt::LeftButton, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
  form->ViewportMouseUp(Qt::LeftButton, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
  EXPECT_EQ(w->MarkerXEdit->text(), "12");
  EXPECT_EQ(w->MarkerYEdit->text(), "9");
  EXPECT_EQ(Probe(form).PressedFaceButton(), -1);

  // Capture, then a click elsewhere: the pending capture is dropped, so Apply
  // cannot define the marker with the other cell's pattern.
  w->MarkerCaptureButtonClick();
  EXPECT_TRUE(w->Editor().CapturePending);
  form->ViewportMouseDown(Qt::LeftButton, r.right + 30, (r.top + r.bottom) / 2);
  EXPECT_FALSE(w->Editor().CapturePending);
  w->MarkerApplyButtonClick();
  TKvFxMarkerInfo info;
  M().GetFxMarker(1, info);
  EXPECT_FALSE(info.Defined);

  // Typed X after a capture likewise; 16x8 at 31 captures from 30.
  w->ShapeCombo->setCurrentIndex(1);
  w->MarkerXEdit->setText(QStringLiteral("31"));
  w->MarkerCaptureButtonClick();
  EXPECT_EQ(w->Editor().Column, 30);
  w->MarkerXEdit->setText(QStringLiteral("4"));
  emit w->MarkerXEdit->editingFinished();
  EXPECT_FALSE(w->Editor().CapturePending);
}

TEST_F(FxProjectWindowsTest, TheManagerOpensEditingTheHighlightedAtStartRow) {
  ProjectWith(0);
  for (int show = 0; show < 2; ++show) {
    SCOPED_TRACE(show == 0 ? "first show" : "show again");
    TFxManagerForm* w = Mgr();
    EXPECT_EQ(w->SelectedRow(), 0);
    EXPECT_EQ(w->MarkerGrid->currentRow(), 0);
    EXPECT_TRUE(w->MarkerGrid->selectionModel()->isRowSelected(0, {}));
    // A click on the highlighted row is not a new row: the typed text stays.
    w->MarkerDescEdit->clear();
    QTest::keyClicks(w->MarkerDescEdit, QStringLiteral("intro"));
    ClickCell(w->MarkerGrid, 0, 3);
    EXPECT_EQ(w->MarkerDescEdit->text(), "intro");
    ClickCell(w->MarkerGrid, 5, 0);  // another row before the next show
  }
}

TEST_F(FxProjectWindowsTest, AnotherCellOfTheEditedRowKeepsTheEditAndAnotherRowLoads) {
  ProjectWith(0);
  Probe(form).WorkingProject().markerDescriptions[3] = u"stored marker";  // table row 4
  Probe(form).WorkingProject().slotDescriptions[4] = u"stored slot";  // table row 4
  TFxManagerForm* w = Mgr();
  struct Case {
    const char* table;
    int page;
    QTableWidget* grid;
    QLineEdit* edit;
    std::function<int()> editedRow;
    const char* nextRowText;
  };
  const Case cases[] = {
      {"markers", 0, w->MarkerGrid, w->MarkerDescEdit, [w] { return w->SelectedRow(); }, "stored marker"},
      {"slots", 1, w->SlotGrid, w->SlotDescEdit, [w] { return w->SelectedSlot(); }, "stored slot"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    w->PageControl->setCurrentIndex(c.page);
    ClickCell(c.grid, 3, 0);
    ASSERT_EQ(c.editedRow(), 3);
    c.edit->clear();
    QTest::keyClicks(c.edit, QStringLiteral("half typed"));
    for (int column = 1; column < c.grid->columnCount(); ++column) ClickCell(c.grid, 3, column);
    EXPECT_EQ(c.editedRow(), 3);
    EXPECT_EQ(c.edit->text(), "half typed");
    ClickCell(c.grid, 4, 2);
    EXPECT_EQ(c.editedRow(), 4);
    EXPECT_EQ(c.edit->text(), QString::fromUtf8(c.nextRowText));
  }
}

TEST_F(FxProjectWindowsTest, ACaptureSurvivesRetypingItsCellAndADropIsStillShownAfterApply) {
  ProjectWith(0);
  TFxManagerForm* w = Mgr();
  form->SetPaused(true);
  ClickCell(w->MarkerGrid, 3, 0);  // marker 2
  TypeInto(w->MarkerXEdit, "31");
  TypeInto(w->MarkerYEdit, "5");
  QTest::mouseClick(w->MarkerCaptureButton, Qt::LeftButton);
  ASSERT_TRUE(w->Editor().CapturePending);

  // The same cell typed again digit by digit, then a click in the row.
  w->MarkerXEdit->selectAll();
  QTest::keyClick(w->MarkerXEdit, Qt::Key_3);
  EXPECT_TRUE(w->Editor().CapturePending);
  QTest::keyClick(w->MarkerXEdit, Qt::Key_1);
  QTest::keyClick(w->MarkerXEdit, Qt::Key_Return);
  ClickCell(w->MarkerGrid, 3, 8);
  EXPECT_TRUE(w->Editor().CapturePending);
  QTest::mouseClick(w->MarkerApplyButton, Qt::LeftButton);
  TKvFxMarkerInfo info;
  M().GetFxMarker(2, info);
  EXPECT_TRUE(info.Defined);
  EXPECT_EQ(info.Column, 31);
  EXPECT_EQ(info.Row, 5);

  // Another cell once typed: the capture goes, and Apply does not hide why.
  QTest::mouseClick(w->MarkerCaptureButton, Qt::LeftButton);
  TypeInto(w->MarkerXEdit, "4");
  EXPECT_FALSE(w->Editor().CapturePending);
  EXPECT_EQ(w->ShapeValueLabel->text(), "capture dropped - the cell changed");
  QTest::mouseClick(w->MarkerApplyButton, Qt::LeftButton);
  EXPECT_EQ(w->ShapeValueLabel->text(), "capture dropped - the cell changed");
  M().GetFxMarker(2, info);
  EXPECT_EQ(info.Column, 4);  // the typed cell moves the stored marker
  // The user's next act clears it.
  QTest::keyClick(w->MarkerXEdit, Qt::Key_End);
  QTest::keyClick(w->MarkerXEdit, Qt::Key_Backspace);
  EXPECT_EQ(w->ShapeValueLabel->text(), "8x8");
}

TEST_F(FxProjectWindowsTest, ACellClickedOnThePictureMovesADefinedMarkerOnApply) {
  ProjectWith(0);
  const uint8_t pixels[16] = {0x81, 0x42, 0x24, 0x18};
  const uint8_t attributes[16] = {0x38, 0x38, 0x38, 0x38};
  M().DefineFxMarker(0, 4, 5, 0, 1, pixels, attributes);
  TFxManagerForm* w = Mgr();
  Probe(form).Viewport()->resize(1024, 600);
  form->SetPaused(true);
  ClickCell(w->MarkerGrid, 1, 0);  // marker 0
  ClickPictureCell(12, 9);
  EXPECT_EQ(w->MarkerXEdit->text(), "12");
  EXPECT_EQ(w->MarkerYEdit->text(), "9");
  QTest::mouseClick(w->MarkerApplyButton, Qt::LeftButton);
  TKvFxMarkerInfo info;
  M().GetFxMarker(0, info);
  EXPECT_EQ(info.Column, 12);
  EXPECT_EQ(info.Row, 9);
  EXPECT_EQ(info.Detect, 1);
  EXPECT_EQ(std::memcmp(info.Pixels, pixels, 16), 0);  // moved, not captured again
  EXPECT_EQ(w->MarkerGrid->item(1, 2)->text(), "12,9");
}

TEST_F(FxProjectWindowsTest, WithoutAProjectTheDescriptionControlsAreOffAndTheWindowSaysWhy) {
  TFxManagerForm* w = Mgr();  // a game without a project
  w->PageControl->setCurrentIndex(1);
  ClickCell(w->SlotGrid, 2, 0);
  struct Control {
    const char* name;
    QWidget* widget;
    bool withoutProject;
  };
  const Control controls[] = {
      {"marker description", w->MarkerDescEdit, false}, {"marker apply", w->MarkerApplyButton, true},
      {"slot description", w->SlotDescEdit, false},     {"slot apply", w->SlotApplyButton, false},
      {"store current", w->SlotStoreCurrentButton, true},
  };
  for (const Control& c : controls) EXPECT_EQ(c.widget->isEnabled(), c.withoutProject) << c.name;
  EXPECT_TRUE(w->NoProjectLabel->isVisible());
  EXPECT_EQ(w->NoProjectLabel->text(), "No active game project - descriptions cannot be stored");
  w->PageControl->setCurrentIndex(0);
  EXPECT_TRUE(w->NoProjectLabel->isVisible());

  // A project opened while the window is open turns them on.
  ProjectWith(0);
  for (const Control& c : controls) EXPECT_TRUE(c.widget->isEnabled()) << c.name;
  EXPECT_FALSE(w->NoProjectLabel->isVisible());
}

TEST_F(FxProjectWindowsTest, TheEnableCheckFollowsEveryRefresh) {
  TFxManagerForm* w = Mgr();
  EXPECT_FALSE(w->EnableCheck->isChecked());
  TKvSettings s = M().Settings;
  s.FxManagerOn = true;
  Probe(form).DisplaySim().ApplySettings(s);
  form->RefreshFxWindows();
  EXPECT_TRUE(w->EnableCheck->isChecked());
  w->EnableCheck->setChecked(false);
  EXPECT_FALSE(M().Settings.FxManagerOn);
}

// A running program that copies the byte at 0x9000 into the top-left screen
// byte forever, showing value there; slot 0 holds a palette unlike the live
// one, switched on, and the effects are on.
TKvFxState FxProjectWindowsTest::RunPatternProgram(uint8_t value) {
  const ByteBuffer code = test::Assemble("org 0x8000\n di\nloop: ld a,(0x9000)\n ld (0x4000),a\n jr loop\n");
  EXPECT_FALSE(code.empty());
  TKvMachineState& km = KvMachine();
  for (size_t i = 0; i < code.size(); ++i) BusPoke(km.Bus, static_cast<uint16_t>(0x8000 + i), code[i]);
  BusPoke(km.Bus, 0x9000, value);
  km.Cpu.PC = 0x8000;
  Ticks(40);

  TKvFxState slot{};
  M().GetFxState(slot);
  for (uint8_t& c : slot.Palette) c = static_cast<uint8_t>(255 - c);
  slot.PaletteFlags |= 1;
  M().SetFxSlot(0, slot);
  M().SetFxOn(true);
  return slot;
}

// Marker 0 captured (pixels only) from the top-left cell of the paused
// picture, with the slot given (-1 none), and the FX manager switched on.
void FxProjectWindowsTest::CaptureTopLeftMarker(TFxManagerForm* w, int slot) {
  form->SetPaused(true);
  w->MarkerGridSelectCell(2);
  w->MarkerXEdit->setText(QStringLiteral("0"));
  w->MarkerYEdit->setText(QStringLiteral("0"));
  w->MarkerCaptureButtonClick();
  ASSERT_TRUE(w->Editor().CapturePending);
  EXPECT_EQ(w->Editor().Pixels[0], 0xA5);
  w->DetectModeCombo->setCurrentIndex(0);
  w->MarkerSlotCombo->setCurrentIndex(w->MarkerSlotCombo->findData(slot));
  w->MarkerApplyButtonClick();
  w->EnableCheck->setChecked(true);
  ASSERT_TRUE(M().Settings.FxManagerOn);
}

QImage FxProjectWindowsTest::GameScreen() {
  QImage img(512, 300, QImage::Format_RGB32);
  QPainter p(&img);
  Probe(form).DisplaySim().Paint(p, img.rect());
  return img;
}

TEST_F(FxProjectWindowsTest, AMarkerCapturedFromARunningProgramAppliesItsSlot) {
  const TKvFxState slot = RunPatternProgram(0xA5);
  TFxManagerForm* w = Mgr();
  CaptureTopLeftMarker(w, 0);

  // The pattern goes away, then comes back.
  TKvMachineState& km = KvMachine();
  BusPoke(km.Bus, 0x9000, 0x00);
  form->SetPaused(false);
  Ticks(40);
  const uint32_t applied = M().GetFxSlotApplyCount();
  const QImage before = GameScreen();
  BusPoke(km.Bus, 0x9000, 0xA5);
  Ticks(40);
  EXPECT_GT(M().GetFxSlotApplyCount(), applied);
  TKvFxState live{};
  M().GetFxState(live);
  EXPECT_EQ(std::memcmp(live.Palette, slot.Palette, sizeof live.Palette), 0);
  EXPECT_NE(GameScreen(), before);
}

// The marker matching now gets a slot while its pattern stays on screen: the
// slot shows on the game screen in the next frames, not only after the
// pattern has gone and come back.
TEST_F(FxProjectWindowsTest, ASlotAppliedToTheMatchingMarkerShowsWhileItsPatternStays) {
  const TKvFxState slot = RunPatternProgram(0xA5);
  BusPoke(KvMachine().Bus, 0x5800 + 12 * 32 + 16, 0x38);  // a white cell in the middle
  TFxManagerForm* w = Mgr();
  CaptureTopLeftMarker(w, -1);
  form->SetPaused(false);
  Ticks(40);
  const uint32_t applied = M().GetFxSlotApplyCount();
  // The white cell's paper on the game screen, in the slot's colours.
  auto paper = [&] {
    return Probe(form).DisplaySim().Output()[(kPaperTop + 288) * kScreenWidth + kPaperLeft + 384] & 0xFFFFFF;
  };
  const uint32_t slotWhite = (slot.Palette[45] << 16) | (slot.Palette[46] << 8) | slot.Palette[47];
  ASSERT_NE(paper(), slotWhite);

  w->MarkerSlotCombo->setCurrentIndex(w->MarkerSlotCombo->findData(0));
  QTest::mouseClick(w->MarkerApplyButton, Qt::LeftButton);
  Ticks(40);
  EXPECT_EQ(M().GetFxSlotApplyCount(), applied + 1);
  TKvFxState live{};
  M().GetFxState(live);
  EXPECT_EQ(std::memcmp(live.Palette, slot.Palette, sizeof live.Palette), 0);
  EXPECT_EQ(paper(), slotWhite);
}

// A slot never stored holds no effects: a marker naming it leaves the game
// screen as it was, and the editor names it as empty, in the table and in
// its list, until something is stored there.
TEST_F(FxProjectWindowsTest, AMarkerNamingAnEmptySlotLeavesTheGameScreenAndSaysTheSlotIsEmpty) {
  ProjectWith(0);
  RunPatternProgram(0xA5);  // slot 0 stored; slot 4 never
  Probe(form).WorkingProject().slotDescriptions[4] = u"sunset";
  TFxManagerForm* w = Mgr();
  CaptureTopLeftMarker(w, -1);
  form->SetPaused(false);
  Ticks(40);
  const QImage before = GameScreen();
  TKvFxState stateBefore{};
  M().GetFxState(stateBefore);
  const uint32_t applied = M().GetFxSlotApplyCount();

  const int item = w->MarkerSlotCombo->findData(4);
  EXPECT_EQ(w->MarkerSlotCombo->itemText(item), "Slot 4: sunset (empty)");
  EXPECT_EQ(w->MarkerSlotCombo->itemText(w->MarkerSlotCombo->findData(0)), "Slot 0");
  w->MarkerSlotCombo->setCurrentIndex(item);
  QTest::mouseClick(w->MarkerApplyButton, Qt::LeftButton);
  Ticks(40);
  EXPECT_EQ(w->MarkerGrid->item(1, 7)->text(), "Slot 4 (empty)");
  EXPECT_EQ(w->MarkerSlotCombo->currentText(), "Slot 4: sunset (empty)");
  EXPECT_EQ(M().GetFxSlotApplyCount(), applied);
  TKvFxState stateAfter{};
  M().GetFxState(stateAfter);
  EXPECT_EQ(std::memcmp(&stateAfter, &stateBefore, sizeof stateAfter), 0);
  EXPECT_EQ(GameScreen(), before);

  // The At Start entry names it the same way.
  w->MarkerGridSelectCell(1);
  w->MarkerSlotCombo->setCurrentIndex(w->MarkerSlotCombo->findData(4));
  w->MarkerApplyButtonClick();
  EXPECT_EQ(w->MarkerGrid->item(0, 7)->text(), "Slot 4 (empty)");

  // Stored and cleared from the slots page: the markers page follows at once,
  // and the At Start row's pick not yet applied stays.
  w->MarkerSlotCombo->setCurrentIndex(w->MarkerSlotCombo->findData(2));
  ClickCell(w->SlotGrid, 4, 0);
  QTest::mouseClick(w->SlotStoreCurrentButton, Qt::LeftButton);
  EXPECT_EQ(w->MarkerGrid->item(1, 7)->text(), "Slot 4");
  EXPECT_EQ(w->MarkerGrid->item(0, 7)->text(), "Slot 4");
  EXPECT_EQ(w->MarkerSlotCombo->itemText(item), "Slot 4: sunset");
  EXPECT_EQ(w->MarkerSlotCombo->currentData().toInt(), 2);
  QTest::mouseClick(w->SlotClearButton, Qt::LeftButton);
  EXPECT_EQ(w->MarkerGrid->item(1, 7)->text(), "Slot 4 (empty)");
  EXPECT_EQ(w->MarkerSlotCombo->itemText(item), "Slot 4: sunset (empty)");
}

}  // namespace
}  // namespace kvl
