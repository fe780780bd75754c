// The palette, shader and foreground windows over a fake machine that
// records what they write: the frame (placement, single instance, close
// hook), syncing without writes, and the editors' handlers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <cstring>

#include "app/qt_test_app.h"
#include "fx/fx_foreground_form.h"
#include "fx/fx_palette_form.h"
#include "fx/fx_shader_form.h"

namespace kvl {
namespace {

// What the windows see of the machine, and what they did to it.
struct FakeMachine {
  // Braces zero every byte, so each test starts with all flags off, black colours and a foreground
  // byte of 0.
  TKvFxState state{};
  // Only the four setters raise these counters; reads do not. A test can therefore assert that
  // Writes() is 0 after syncing, and any control handler that wrote by accident shows up.
  int paletteSets = 0, shaderSets = 0, presetApplies = 0, foregroundSets = 0;
  int lastPreset = -1;
  bool lastOn = false, lastGrey = false;
  std::vector<uint8_t> foregroundWrites;
  int Writes() const { return paletteSets + shaderSets + presetApplies + foregroundSets; }
};

// Works on a FakeMachine it does not own, so several targets can share one state: what the palette
// window writes is what the shader window's target reads next. The machine has to outlive every
// target, and so every window that holds one.
class FakeTarget : public TKvFxEditTarget {
 public:
  explicit FakeTarget(FakeMachine& m) : m_(m) {}
  TKvFxState GetFxState() const override { return m_.state; }
  // Copies only the palette half of s; shader and foreground stay as they are in the machine, so a
  // stale copy of those in s does no harm.
  void SetPaletteTable(const TKvFxState& s) override {
    ++m_.paletteSets;
    std::memcpy(m_.state.Palette, s.Palette, sizeof s.Palette);
    m_.state.PaletteFlags = s.PaletteFlags;
  }
  void SetShaderTable(const TKvFxState& s) override {
    ++m_.shaderSets;
    std::memcpy(m_.state.Shader, s.Shader, sizeof s.Shader);
    m_.state.ShaderFlags = s.ShaderFlags;
  }
  // Fills the table with a pattern that tells presets apart: byte i becomes preset * 10 + i. The
  // flags byte holds on in bit 0, grey in bit 1 and the preset number from bit 2 up, so preset 4
  // with grey but not on gives 2 | 16 = 18.
  void ApplyPalettePreset(int32_t preset, bool on, bool grey) override {
    ++m_.presetApplies;
    m_.lastPreset = preset;
    m_.lastOn = on;
    m_.lastGrey = grey;
    for (int i = 0; i < kFxComponentCount; ++i) m_.state.Palette[i] = static_cast<uint8_t>(preset * 10 + i);
    m_.state.PaletteFlags = static_cast<uint8_t>((on ? 1 : 0) | (grey ? 2 : 0) | preset << 2);
  }
  // Same pattern as ApplyPalettePreset at index 6 * colour + 3 * level + k, but without touching
  // the state. Preset 1, colour 2, level 1, component 0 gives 10 + 12 + 3 = 25.
  uint8_t GetPresetComponent(int32_t preset, int32_t colour, int32_t level, int32_t k) const override {
    return static_cast<uint8_t>(preset * 10 + 6 * colour + 3 * level + k);
  }
  uint8_t GetForegroundByte() const override { return m_.state.Foreground; }
  void SetForegroundByte(uint8_t v) override {
    ++m_.foregroundSets;
    // The raw value is recorded before the clamp below, so the tests see what the window sent and
    // not what the machine made of it.
    m_.foregroundWrites.push_back(v);
    // 201 is 100 << 1 | 1, that is 100 percent with the enable bit set, the highest byte the
    // machine keeps.
    m_.state.Foreground = v > 201 ? 201 : v;
  }

 private:
  FakeMachine& m_;
};

// Tables are laid out as six bytes per colour, three for each of its two levels. Colour 2, level 1
// therefore starts at byte 12 + 3 = 15.
void SetRgb(uint8_t* bytes, int colour, int level, TFxRgb rgb) {
  std::memcpy(bytes + 6 * colour + 3 * level, rgb.data(), 3);
}
TFxRgb GetRgb(const uint8_t* bytes, int colour, int level) {
  const uint8_t* p = bytes + 6 * colour + 3 * level;
  return {p[0], p[1], p[2]};
}

// Stands in for the user typing and leaving the field. Setting the text is only half of it: the
// entry is applied by the handlers of Exited, which run before this returns.
void Exit(TFxLineEdit* edit, const QString& text) {
  edit->setText(text);
  emit edit->Exited();
}

class FxWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes first because Qt needs its application object before any widget is made.
    testing::TestApp();
    // The frames outlive a single test and carry the remembered position and the close hook.
    // Without this reset a window would open where an earlier test left it, and a hook capturing
    // an earlier test's locals could still be called.
    for (TFxWindowFrame* f : {&FxPaletteFrame(), &FxShaderFrame(), &FxForegroundFrame()}) *f = TFxWindowFrame{};
    owner = std::make_unique<QWidget>();
    owner->setGeometry(200, 150, 1000, 700);
    owner->show();
    QApplication::processEvents();
  }
  void TearDown() override {
    owner.reset();  // deletes the open windows without their close handler
    QApplication::processEvents();
  }
  // Each window takes ownership of its own target, yet all of them point at the one machine of the
  // fixture.
  std::unique_ptr<TKvFxEditTarget> Target() { return std::make_unique<FakeTarget>(machine); }

  // Declared before owner so that it is destroyed after it: the windows under owner hold targets
  // that refer to this machine.
  FakeMachine machine;
  std::unique_ptr<QWidget> owner;
};

TEST_F(FxWindowsTest, FirstOpeningCentresLaterOnesReturnWhereTheLastClosed) {
  int hookCalls = 0;
  FxPaletteFrame().ClosedHook = [&] { ++hookCalls; };
  ShowFxPaletteForm(owner.get(), Target());
  TFxPaletteForm* w = FxPaletteForm();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->parentWidget(), owner.get());
  EXPECT_TRUE(w->isVisible());
  EXPECT_TRUE(w->testAttribute(Qt::WA_DeleteOnClose));
  EXPECT_EQ(w->windowTitle(), "FX Colour Palette");
  EXPECT_EQ(w->size(), QSize(420, 330));
  // Centred on the owner, give or take the window's own frame.
  const QPoint centre = owner->frameGeometry().center();
  EXPECT_LE(std::abs(w->frameGeometry().center().x() - centre.x()), 30);
  EXPECT_LE(std::abs(w->frameGeometry().center().y() - centre.y()), 30);

  w->move(123, 77);
  // A QPointer turns null when its widget is destroyed, which tells a deleted window from one that
  // is merely hidden.
  QPointer<QWidget> old = w;
  w->close();  // the window's own close box
  EXPECT_EQ(hookCalls, 1);
  // The global pointer is cleared during the close itself, before the object is deleted, so a new
  // window could be opened at once.
  EXPECT_EQ(FxPaletteForm(), nullptr);
  // Delete-on-close only posts a deferred delete. Delivering it here by hand makes the deletion
  // happen before the check.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(old.isNull());

  ShowFxPaletteForm(owner.get(), Target());
  ASSERT_NE(FxPaletteForm(), nullptr);
  EXPECT_EQ(FxPaletteForm()->pos(), QPoint(123, 77));
  // Closing from code takes the same path as the close box: the hook runs once more and the
  // pointer is cleared.
  CloseFxPaletteForm();
  EXPECT_EQ(hookCalls, 2);
  EXPECT_EQ(FxPaletteForm(), nullptr);
  // With nothing open, refresh and close do nothing.
  RefreshFxPaletteFormIfOpen();
  CloseFxPaletteForm();
  EXPECT_EQ(hookCalls, 2);
  EXPECT_EQ(machine.Writes(), 0);
}

TEST_F(FxWindowsTest, ShowOnAnOpenWindowMakesNoSecondOneAndReSyncs) {
  ShowFxShaderForm(owner.get(), Target());
  TFxShaderForm* w = FxShaderForm();
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(w->EnableCheck->isChecked());
  // Bit 7 is the shader's enable bit. The change is made directly in the machine, so the open
  // window can learn of it only by reading the state again.
  machine.state.ShaderFlags = 0x80;
  SetRgb(machine.state.Shader, 0, 0, {1, 2, 3});
  ShowFxShaderForm(owner.get(), Target());
  EXPECT_EQ(FxShaderForm(), w);
  EXPECT_EQ(owner->findChildren<TFxShaderForm*>().size(), 1);
  EXPECT_TRUE(w->EnableCheck->isChecked());
  EXPECT_EQ(w->EditorPanel->HexEdit->text(), "#010203");
  EXPECT_EQ(machine.Writes(), 0);
}

TEST_F(FxWindowsTest, SyncingNeverWritesToTheMachine) {
  // The preset number sits above the two switch bits: 40 << 2 | 3 is 163. The combo has no entry
  // 40 and shows index 11 instead, as checked below.
  machine.state.PaletteFlags = 40 << 2 | 3;  // on, grey, a preset past the list
  // Gives 0xDF: enable in 0x80, type in bits 4 to 6, the two checks in 0x08 and 0x04, mode in the
  // low two bits.
  machine.state.ShaderFlags = 0x80 | 0x50 | 0x0C | 3;  // on, type 5, both checks, mode 3
  machine.state.Foreground = 101;
  for (int i = 0; i < kFxComponentCount; ++i) machine.state.Palette[i] = machine.state.Shader[i] = uint8_t(i * 5);
  ShowFxPaletteForm(owner.get(), Target());
  ShowFxShaderForm(owner.get(), Target());
  ShowFxForegroundForm(owner.get(), Target());
  // Every control moves in a refresh from a different state.
  machine.state = TKvFxState{};
  RefreshFxPaletteFormIfOpen();
  RefreshFxShaderFormIfOpen();
  RefreshFxForegroundFormIfOpen();
  machine.state.PaletteFlags = 40 << 2 | 3;
  machine.state.ShaderFlags = 0x80 | 0x50 | 0x0C | 3;
  machine.state.Foreground = 101;
  RefreshFxPaletteFormIfOpen();
  RefreshFxShaderFormIfOpen();
  RefreshFxForegroundFormIfOpen();
  EXPECT_EQ(machine.Writes(), 0);

  TFxPaletteForm* p = FxPaletteForm();
  EXPECT_TRUE(p->EnableCheck->isChecked());
  EXPECT_TRUE(p->GrayscaleCheck->isChecked());
  EXPECT_EQ(p->PresetCombo->currentIndex(), 11);
  TFxShaderForm* s = FxShaderForm();
  EXPECT_EQ(s->TypeButtons->checkedId(), 0);  // type 5 shows as "Standard"
  EXPECT_EQ(s->ModeButtons->checkedId(), 0);  // mode 3 shows as "Paper"
  EXPECT_TRUE(s->BackPaperCheck->isChecked());
  EXPECT_TRUE(s->AutoBackCheck->isChecked());
  TFxForegroundForm* f = FxForegroundForm();
  EXPECT_TRUE(f->EnableCheck->isChecked());
  // The byte 101 is 50 << 1 | 1: the percentage in the upper seven bits, enable in bit 0.
  EXPECT_EQ(f->PercentTrack->value(), 50);
  EXPECT_EQ(f->PercentEdit->text(), "50");
}

TEST_F(FxWindowsTest, PaletteEditsGoToTheMachineAndRefreshTheShaderWindow) {
  SetRgb(machine.state.Palette, 1, 0, {0, 0, 200});
  ShowFxPaletteForm(owner.get(), Target());
  ShowFxShaderForm(owner.get(), Target());
  TFxPaletteForm* p = FxPaletteForm();
  p->SwatchClick(1, 0);
  EXPECT_EQ(p->EditorPanel->EditingLabel->text(), "Editing: Blue (Bright)");
  EXPECT_EQ(p->EditorPanel->HexEdit->text(), "#0000C8");

  // Byte 5 is the last component of colour 0, level 1. No window has been told of it, so the
  // shader window's copy still holds 0 here.
  machine.state.Shader[5] = 77;  // changed behind the shader window's back
  // Out-of-range entries are clamped: 300 becomes 255. Only red is replaced; the 0 and 200 of the
  // other components stay.
  Exit(p->EditorPanel->REdit, "300");
  EXPECT_EQ(p->EditorPanel->REdit->text(), "255");
  EXPECT_EQ(GetRgb(machine.state.Palette, 1, 0), (TFxRgb{255, 0, 200}));
  EXPECT_EQ(machine.paletteSets, 1);
  EXPECT_EQ(FxShaderForm()->WorkingState.Shader[5], 77);  // re-synced
  EXPECT_EQ(machine.shaderSets, 0);

  Exit(p->EditorPanel->GEdit, "-4");
  EXPECT_EQ(p->EditorPanel->GEdit->text(), "0");
  Exit(p->EditorPanel->BEdit, "x");  // no number: the value it had
  EXPECT_EQ(p->EditorPanel->BEdit->text(), "200");
  EXPECT_EQ(GetRgb(machine.state.Palette, 1, 0), (TFxRgb{255, 0, 200}));

  // Dark row, and the others untouched.
  p->SwatchClick(1, 1);
  EXPECT_EQ(p->EditorPanel->EditingLabel->text(), "Editing: Blue (Dark)");
  // Moving a track runs the edit handler directly, with no Exited needed, and writes to the level
  // now selected.
  p->EditorPanel->GTrack->setValue(99);
  EXPECT_EQ(GetRgb(machine.state.Palette, 1, 1), (TFxRgb{0, 99, 0}));
  EXPECT_EQ(GetRgb(machine.state.Palette, 1, 0), (TFxRgb{255, 0, 200}));
}

TEST_F(FxWindowsTest, HsvAndHexEntries) {
  SetRgb(machine.state.Palette, 0, 0, {255, 0, 0});
  ShowFxPaletteForm(owner.get(), Target());
  TFxColourEditor* e = FxPaletteForm()->EditorPanel;
  // Pure red is hue 0 with full saturation and value. The tracks count hue in degrees and the
  // other two in percent.
  EXPECT_EQ(e->HTrack->value(), 0);
  EXPECT_EQ(e->STrack->value(), 100);
  EXPECT_EQ(e->VTrack->value(), 100);

  // Hue is clamped to 359 and not wrapped round to 0. HsvToRgbBytes takes saturation and value as
  // fractions, so 100 percent is 1.
  Exit(e->HEdit, "360");
  EXPECT_EQ(e->HEdit->text(), "359");
  EXPECT_EQ(GetRgb(machine.state.Palette, 0, 0), HsvToRgbBytes(359, 1, 1));

  e->HTrack->setValue(120);
  EXPECT_EQ(GetRgb(machine.state.Palette, 0, 0), (TFxRgb{0, 255, 0}));

  const int writes = machine.paletteSets;
  // The hash is optional, letter case does not matter and surrounding spaces are ignored. The
  // field is then rewritten in one form, with hash and capitals.
  for (const char* text : {"#00ff80", "00FF80", "  00ff80 "}) {
    // Overwrites the result of the previous round, so each spelling has to write the colour itself
    // to pass.
    SetRgb(machine.state.Palette, 0, 0, {9, 9, 9});
    Exit(e->HexEdit, text);
    EXPECT_EQ(GetRgb(machine.state.Palette, 0, 0), (TFxRgb{0, 255, 128})) << text;
    EXPECT_EQ(e->HexEdit->text(), "#00FF80");
  }
  EXPECT_EQ(machine.paletteSets, writes + 3);
  // Wrong length, non-hex digits and an empty entry are all refused: the field returns to the last
  // colour and nothing is written.
  for (const char* text : {"#0F80", "00GG80", ""}) {
    Exit(e->HexEdit, text);
    EXPECT_EQ(e->HexEdit->text(), "#00FF80") << text;
  }
  EXPECT_EQ(machine.paletteSets, writes + 3);

  // A grey swatch has no hue: moving H changes nothing and the track goes back to 0.
  Exit(e->HexEdit, "808080");
  e->HTrack->setValue(200);
  EXPECT_EQ(GetRgb(machine.state.Palette, 0, 0), (TFxRgb{128, 128, 128}));
  EXPECT_EQ(e->HTrack->value(), 0);
}

TEST_F(FxWindowsTest, EnterInAnEditAppliesItAtOnce) {
  ShowFxPaletteForm(owner.get(), Target());
  TFxColourEditor* e = FxPaletteForm()->EditorPanel;
  e->REdit->setText(QStringLiteral("42"));
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  // Sent straight to the field, so the test does not depend on keyboard focus.
  QApplication::sendEvent(e->REdit, &enter);
  EXPECT_TRUE(enter.isAccepted());
  // Colour 0 at level 0 is selected when the window opens, so red lands in byte 0.
  EXPECT_EQ(machine.state.Palette[0], 42);
}

TEST_F(FxWindowsTest, PaletteSwitchesPresetsAndResets) {
  ShowFxPaletteForm(owner.get(), Target());
  TFxPaletteForm* p = FxPaletteForm();
  // click() acts like the user and runs the handler, with one write per click. The low two bits go
  // 0, 1, 3 and 2 over the three clicks, each switch leaving the other alone.
  p->EnableCheck->click();
  EXPECT_EQ(machine.state.PaletteFlags & 1, 1);
  p->GrayscaleCheck->click();
  EXPECT_EQ(machine.state.PaletteFlags & 3, 3);
  p->EnableCheck->click();
  EXPECT_EQ(machine.state.PaletteFlags & 3, 2);
  EXPECT_EQ(machine.paletteSets, 3);

  // Apply with the palette off keeps it off and takes the preset.
  p->PresetCombo->setCurrentIndex(4);
  EXPECT_EQ(machine.Writes(), 3);  // choosing alone changes nothing
  p->ApplyPresetButton->click();
  EXPECT_EQ(machine.presetApplies, 1);
  EXPECT_EQ(machine.lastPreset, 4);
  EXPECT_FALSE(machine.lastOn);
  EXPECT_TRUE(machine.lastGrey);
  EXPECT_EQ(p->PresetCombo->currentIndex(), 4);
  // Preset 4 makes byte 0 equal to 4 * 10 + 0 = 40 in the fake.
  EXPECT_EQ(p->WorkingState.Palette[0], 40);  // re-read after applying

  // "Reset colour" goes back to the colour of the last sync.
  p->SwatchClick(2, 1);
  Exit(p->EditorPanel->HexEdit, "123456");
  EXPECT_EQ(GetRgb(machine.state.Palette, 2, 1), (TFxRgb{0x12, 0x34, 0x56}));
  p->ResetColorButton->click();
  EXPECT_EQ(GetRgb(machine.state.Palette, 2, 1), (TFxRgb{55, 56, 57}));
  // "Reset to preset" reads the chosen preset's colour.
  p->PresetCombo->setCurrentIndex(1);
  p->ResetToPresetButton->click();
  EXPECT_EQ(GetRgb(machine.state.Palette, 2, 1), (TFxRgb{25, 26, 27}));
  EXPECT_EQ(machine.state.PaletteFlags >> 2, 4);  // only Apply changes the preset number
}

TEST_F(FxWindowsTest, TheSwatchFrameFollowsTheSelection) {
  ShowFxPaletteForm(owner.get(), Target());
  TFxPaletteForm* p = FxPaletteForm();
  // Collects every selected swatch and not just the first, so a frame left behind on the old
  // swatch fails the comparison too.
  auto selected = [&] {
    std::vector<int> tags;
    for (int l = 0; l < 2; ++l)
      for (int c = 0; c < 8; ++c)
        if (p->SwatchesPanel->Swatch(c, l)->Selected()) tags.push_back(p->SwatchesPanel->Swatch(c, l)->Tag);
    return tags;
  };
  EXPECT_EQ(selected(), std::vector<int>{0});
  p->SwatchesPanel->Swatch(6, 1)->Clicked(p->SwatchesPanel->Swatch(6, 1)->Tag);
  // A tag is the colour plus 256 times the level, so colour 6 in the dark row is 262.
  EXPECT_EQ(selected(), std::vector<int>{6 + 256});
  EXPECT_EQ(p->EditorPanel->EditingLabel->text(), "Editing: Yellow (Dark)");
}

TEST_F(FxWindowsTest, PickColourTakesTheChosenColourAndCancelChangesNothing) {
  // The hook is shared by all colour editors. It is put back at the end because the replacement
  // captures locals of this test by reference.
  auto saved = TFxColourEditor::PickColourHook();
  QColor offered;
  bool confirm = true;
  // Replaces the dialog. The colour comes in as the swatch's current one and is changed in place;
  // the return value says whether the choice was confirmed.
  TFxColourEditor::PickColourHook() = [&](QWidget*, QColor& c) {
    offered = c;
    if (confirm) c = QColor(1, 2, 3);
    return confirm;
  };
  SetRgb(machine.state.Palette, 0, 0, {10, 20, 30});
  ShowFxPaletteForm(owner.get(), Target());
  FxPaletteForm()->EditorPanel->PickColorButton->click();
  EXPECT_EQ(offered, QColor(10, 20, 30));
  EXPECT_EQ(GetRgb(machine.state.Palette, 0, 0), (TFxRgb{1, 2, 3}));
  confirm = false;
  FxPaletteForm()->EditorPanel->PickColorButton->click();
  EXPECT_EQ(GetRgb(machine.state.Palette, 0, 0), (TFxRgb{1, 2, 3}));
  EXPECT_EQ(machine.paletteSets, 1);
  TFxColourEditor::PickColourHook() = saved;
}

TEST_F(FxWindowsTest, ShaderFlagsKeepTheBitsTheyDoNotOwn) {
  // Equals 0xDB. Type 5 and mode 3 have no button of their own, which makes it visible whether a
  // click on another control rewrites them.
  machine.state.ShaderFlags = 0x80 | 0x50 | 0x08 | 3;
  ShowFxShaderForm(owner.get(), Target());
  TFxShaderForm* s = FxShaderForm();
  EXPECT_EQ(machine.state.ShaderFlags, 0xDB);  // shown, not stored
  // Only bits 4 to 6 change: the 0x50 of type 5 is replaced by 0x10, so 0xDB becomes 0x9B. Mode 3
  // survives, although the window shows it as mode 0.
  s->TypeButtons->button(1)->click();
  EXPECT_EQ(machine.state.ShaderFlags, 0x9B);
  s->TypeButtons->button(0)->click();
  EXPECT_EQ(machine.state.ShaderFlags, 0x8B);
  // Replaces the low two bits, 3 by 2, and nothing else.
  s->ModeButtons->button(2)->click();
  EXPECT_EQ(machine.state.ShaderFlags, 0x8A);
  // Was clear, so the click adds 0x04. The next check was set, so its click removes 0x08.
  s->BackPaperCheck->click();
  EXPECT_EQ(machine.state.ShaderFlags, 0x8E);
  s->AutoBackCheck->click();
  EXPECT_EQ(machine.state.ShaderFlags, 0x86);
  s->EnableCheck->click();
  EXPECT_EQ(machine.state.ShaderFlags, 0x06);
  EXPECT_EQ(machine.shaderSets, 6);
  EXPECT_EQ(machine.paletteSets, 0);
}

TEST_F(FxWindowsTest, ShaderLevelButtons) {
  // Palette, both shader levels and a neighbouring colour all get different values, so each result
  // below shows which source was copied.
  SetRgb(machine.state.Palette, 2, 0, {10, 20, 30});
  SetRgb(machine.state.Shader, 2, 0, {1, 1, 1});
  SetRgb(machine.state.Shader, 2, 1, {2, 2, 2});
  SetRgb(machine.state.Shader, 3, 0, {7, 7, 7});
  ShowFxShaderForm(owner.get(), Target());
  TFxShaderForm* s = FxShaderForm();
  s->SwatchClick(2, 1);
  EXPECT_EQ(s->EditorPanel->EditingLabel->text(), "Editing: Red (L2)");

  // Copies the bright palette colour to the first level and also moves the selection there, so the
  // editor shows what has just changed.
  s->L1FromBaseButton->click();
  EXPECT_EQ(s->SelectedLevel, 0);
  EXPECT_EQ(s->EditorPanel->EditingLabel->text(), "Editing: Red (L1)");
  EXPECT_EQ(GetRgb(machine.state.Shader, 2, 0), (TFxRgb{10, 20, 30}));
  EXPECT_EQ(s->EditorPanel->HexEdit->text(), "#0A141E");

  // Two swaps in a row restore the starting order, which leaves the palette's colour in the first
  // level for the copy below.
  s->SwapLevelsButton->click();
  EXPECT_EQ(GetRgb(machine.state.Shader, 2, 0), (TFxRgb{2, 2, 2}));
  EXPECT_EQ(GetRgb(machine.state.Shader, 2, 1), (TFxRgb{10, 20, 30}));
  s->SwapLevelsButton->click();
  EXPECT_EQ(GetRgb(machine.state.Shader, 2, 0), (TFxRgb{10, 20, 30}));
  EXPECT_EQ(GetRgb(machine.state.Shader, 2, 1), (TFxRgb{2, 2, 2}));

  s->L2FromL1Button->click();
  EXPECT_EQ(s->SelectedLevel, 1);
  EXPECT_EQ(s->EditorPanel->EditingLabel->text(), "Editing: Red (L2)");
  EXPECT_EQ(GetRgb(machine.state.Shader, 2, 1), (TFxRgb{10, 20, 30}));
  // One write per button press: one copy from base, two swaps and one copy to the second level.
  EXPECT_EQ(machine.shaderSets, 4);
  EXPECT_EQ(GetRgb(machine.state.Shader, 3, 0), (TFxRgb{7, 7, 7}));
}

TEST_F(FxWindowsTest, GeneratorsReadTheLivePaletteAndChangeOnlyTheSelectedColour) {
  ShowFxShaderForm(owner.get(), Target());
  TFxShaderForm* s = FxShaderForm();
  s->SwatchClick(2, 1);
  // The window's own copy still has black here. The red-based results below can come only from
  // reading the state at the moment of the click.
  SetRgb(machine.state.Palette, 2, 0, {255, 0, 0});  // after the window's last sync
  // One click fills both levels of the selected colour and keeps level 1 selected, so the editor
  // shows the second result.
  s->GeneratorButtons[1]->click();  // "Warm"
  EXPECT_EQ(GetRgb(machine.state.Shader, 2, 0), (TFxRgb{0xEB, 0x00, 0x63}));
  EXPECT_EQ(GetRgb(machine.state.Shader, 2, 1), (TFxRgb{0xFF, 0x00, 0x3B}));
  EXPECT_EQ(s->SelectedLevel, 1);
  EXPECT_EQ(s->EditorPanel->HexEdit->text(), "#FF003B");
  for (int c = 0; c < 8; ++c) {
    if (c == 2) continue;
    EXPECT_EQ(GetRgb(machine.state.Shader, c, 0), (TFxRgb{0, 0, 0})) << c;
    EXPECT_EQ(GetRgb(machine.state.Shader, c, 1), (TFxRgb{0, 0, 0})) << c;
  }
  EXPECT_EQ(s->GeneratorButtons[5]->text(), "Sepia");
  EXPECT_EQ(s->GeneratorButtons[5]->geometry(), QRect(335, 192, 63, 22));
}

TEST_F(FxWindowsTest, ForegroundWindowWritesTheByte) {
  ShowFxForegroundForm(owner.get(), Target());
  TFxForegroundForm* f = FxForegroundForm();
  EXPECT_EQ(f->windowTitle(), "FX Foreground Transparency");
  // While the check is off the byte sent is 0 whatever the percentage. The window alone remembers
  // the 50.
  f->PercentTrack->setValue(50);  // off: writes 0
  EXPECT_EQ(f->PercentEdit->text(), "50");
  EXPECT_EQ(machine.foregroundWrites, std::vector<uint8_t>{0});
  // The percentage comes from the track, since the machine's 0 no longer holds it: 50 << 1 | 1 =
  // 101. Re-syncing the window after its own write would lose that value.
  f->EnableCheck->click();
  EXPECT_EQ(machine.state.Foreground, 101);
  f->EnableCheck->click();
  EXPECT_EQ(machine.state.Foreground, 0);
  f->EnableCheck->click();
  EXPECT_EQ(machine.state.Foreground, 101);
  Exit(f->PercentEdit, "150");
  EXPECT_EQ(f->PercentEdit->text(), "100");
  EXPECT_EQ(f->PercentTrack->value(), 100);
  EXPECT_EQ(machine.state.Foreground, 201);
  // Text that is no number brings back the last percentage, but the byte is still sent again,
  // hence 201 twice in the list.
  Exit(f->PercentEdit, "abc");
  EXPECT_EQ(f->PercentEdit->text(), "100");
  EXPECT_EQ(machine.foregroundWrites, (std::vector<uint8_t>{0, 101, 0, 101, 201, 201}));

  // The ends of the range with the enable bit off and on. A refresh shows the percentage even when
  // disabled: 200 gives unchecked and 100.
  for (uint8_t b : {uint8_t(0), uint8_t(1), uint8_t(200), uint8_t(201)}) {
    machine.state.Foreground = b;
    RefreshFxForegroundFormIfOpen();
    EXPECT_EQ(f->EnableCheck->isChecked(), (b & 1) != 0) << int(b);
    EXPECT_EQ(f->PercentTrack->value(), b >> 1) << int(b);
  }
  // Still the six writes made by the edits above; the four refreshes added none.
  EXPECT_EQ(machine.foregroundSets, 6);
}

TEST_F(FxWindowsTest, WithoutAMachineTheWindowsChangeOnlyThemselves) {
  // A null target is a valid argument: the window opens and works on its own WorkingState only.
  ShowFxPaletteForm(owner.get(), std::unique_ptr<TKvFxEditTarget>());
  ShowFxShaderForm(owner.get(), std::unique_ptr<TKvFxEditTarget>());
  ShowFxForegroundForm(owner.get(), std::unique_ptr<TKvFxEditTarget>());
  Exit(FxPaletteForm()->EditorPanel->HexEdit, "102030");
  EXPECT_EQ(GetRgb(FxPaletteForm()->WorkingState.Palette, 0, 0), (TFxRgb{0x10, 0x20, 0x30}));
  // These handlers would normally read or write the machine. With a null target each has to return
  // without using it.
  FxPaletteForm()->ApplyPresetButton->click();
  FxShaderForm()->GeneratorButtons[0]->click();
  FxShaderForm()->L1FromBaseButton->click();
  FxForegroundForm()->EnableCheck->click();
  EXPECT_EQ(machine.Writes(), 0);
}

}  // namespace
}  // namespace kvl
