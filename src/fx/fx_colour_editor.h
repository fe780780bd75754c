#pragma once
// The parts the palette and shader windows share: the 8 x 2 swatch panel and
// the colour editor panel (RGB and HSV tracks and edits, hexadecimal entry,
// preview, colour dialog). The owning window keeps the colours; these
// widgets show them and hand every edit back through ApplyColour.
#include <QColor>
#include <QFrame>
#include <QLineEdit>
#include <QWidget>
#include <array>
#include <functional>

#include "emulator/fx_types.h"
#include "fx/fx_colour_maths.h"
#include "fx/fx_tool_window.h"

class QLabel;
class QPushButton;
class QSlider;

namespace kvl {

QColor ToQColor(const TFxRgb& rgb);

// An edit whose "exit" runs when the focus moves to another control of the
// window, and at once on Enter (the key is swallowed, so no beep).
class TFxLineEdit : public QLineEdit {
  Q_OBJECT
 public:
  using QLineEdit::QLineEdit;
 signals:
  void Exited();

 protected:
  void focusOutEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};

// The number in an edit, held to minimum..maximum and written back into it.
int ReadClampedEditInt(QLineEdit* edit, int fallback, int minimum, int maximum);

// A box filled with one colour and framed.
class TFxColourBox : public QWidget {
  Q_OBJECT
 public:
  TFxColourBox(QWidget* parent, int tag);
  const int Tag;                     // bits 0-7 colour, bits 8-15 level
  std::function<QColor()> Fill;      // the colour to show
  std::function<bool()> Selected;    // thick highlight frame when true
  std::function<void(int tag)> Clicked;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
};

// Names above eight columns, two rows of swatches.
class TFxSwatchPanel : public QFrame {
  Q_OBJECT
 public:
  TFxSwatchPanel(QWidget* parent, const QString& row0, const QString& row1, int rowLabelLeft);
  std::function<TFxRgb(int colour, int level)> ColourOf;
  std::function<bool(int colour, int level)> IsSelected;
  std::function<void(int colour, int level)> Clicked;
  TFxColourBox* Swatch(int colour, int level) const { return swatches_[level][colour]; }
  void RepaintSwatches();

 private:
  std::array<std::array<TFxColourBox*, 8>, 2> swatches_{};
};

// The colour editor panel. Its handlers return at once while the owning
// window's syncing flag is set.
class TFxColourEditor : public QFrame {
  Q_OBJECT
 public:
  TFxColourEditor(QWidget* parent, const bool& windowSyncing);

  // The colour being edited and its HSV, recomputed here.
  void SetColour(const TFxRgb& rgb);
  const TFxRgb& Colour() const { return rgb_; }
  const TFxHsv& Hsv() const { return hsv_; }
  // Fills the tracks and edits from the colour (muted while filling).
  void SyncControls();

  std::function<void(const TFxRgb&)> ApplyColour;
  // The colour dialog; tests replace it.
  static std::function<bool(QWidget* owner, QColor& colour)>& PickColourHook();

  QLabel* EditingLabel = nullptr;
  QSlider* RTrack = nullptr;
  QSlider* GTrack = nullptr;
  QSlider* BTrack = nullptr;
  TFxLineEdit* REdit = nullptr;
  TFxLineEdit* GEdit = nullptr;
  TFxLineEdit* BEdit = nullptr;
  QSlider* HTrack = nullptr;
  QSlider* STrack = nullptr;
  QSlider* VTrack = nullptr;
  TFxLineEdit* HEdit = nullptr;
  TFxLineEdit* SEdit = nullptr;
  TFxLineEdit* VEdit = nullptr;
  QLabel* HexLabel = nullptr;
  TFxColourBox* PreviewBox = nullptr;
  TFxLineEdit* HexEdit = nullptr;
  QPushButton* PickColorButton = nullptr;

  void RgbTrackChanged();
  void RgbEditExit();
  void HsvTrackChanged();
  void HsvEditExit();
  void HexEditExit();
  void PickColorButtonClick();

 private:
  bool Muted() const { return windowSyncing_ || filling_; }
  void Apply(const TFxRgb& rgb) {
    if (ApplyColour) ApplyColour(rgb);
  }

  const bool& windowSyncing_;
  bool filling_ = false;
  TFxRgb rgb_{};
  TFxHsv hsv_{};
};

// Font of the small labels: "Segoe UI", 11 pixels.
QFont SmallSegoeFont();

// A tool window that edits sixteen colours of its copy of the FX state (the
// palette's or the shader's bytes) with a swatch panel and a colour editor.
class TFxSwatchWindow : public TFxToolWindow {
  Q_OBJECT
 public:
  TFxSwatchWindow(QWidget* owner, TFxWindowFrame& frame, const QString& caption, int clientWidth, int clientHeight);

  int SelectedColour = 0;  // 0..7
  int SelectedLevel = 0;   // 0 or 1
  TKvFxState WorkingState{};
  TFxSwatchPanel* SwatchesPanel = nullptr;
  TFxColourEditor* EditorPanel = nullptr;

  void SwatchClick(int colour, int level);
  // The editor takes the selected swatch: HSV, label and controls.
  void UpdateEditingLabel();
  virtual void ApplyEditedColour(const TFxRgb& rgb) = 0;

 protected:
  // colours: the 48 bytes of WorkingState this window edits; levelNames as
  // the editing label shows them.
  void BuildSwatchEditor(uint8_t* colours, const QString& level0, const QString& level1, QPoint swatchesAt,
                         int rowLabelLeft, QPoint editorAt);
  TFxRgb SwatchColour(int colour, int level) const;
  void SetSwatch(int colour, int level, const TFxRgb& rgb);
  QString EditingText() const;

 private:
  uint8_t* colours_ = nullptr;
  QString levelNames_[2];
};

}  // namespace kvl
