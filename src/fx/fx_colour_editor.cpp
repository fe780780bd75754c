/*
 * Draws a grid of sixteen clickable colour swatches and an editor that changes one of them through
 * sliders, number boxes, a hex box or a colour dialog. The colours stay in the window's byte
 * array: swatches read it through callbacks when they paint, and the editor holds only a working
 * copy of the selected one. A click runs from box to panel to window, which loads that colour into
 * the editor. An edit travels back through ApplyColour to the window's ApplyEditedColour, and the
 * editor's own copy changes only when SetColour is called. Setting sliders from code fires the
 * same signals as a user's drag, so the handlers are muted while the controls are being filled.
 */
#include "fx/fx_colour_editor.h"

#include <QColorDialog>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <algorithm>

#include "fx/fx_project_rules.h"

namespace kvl {

QColor ToQColor(const TFxRgb& rgb) { return QColor(rgb[0], rgb[1], rgb[2]); }

// Sized in pixels rather than points, to match label boxes that are placed at fixed pixel
// positions.
QFont SmallSegoeFont() {
  QFont f(QStringLiteral("Segoe UI"));
  f.setPixelSize(11);
  return f;
}

void TFxLineEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  // Only a move to another control counts; switching windows does not.
  switch (event->reason()) {
    // These reasons mean the user left the field. Others, such as a popup menu opening or a plain
    // setFocus() call, fall to the default and leave the typed text uncommitted.
    case Qt::MouseFocusReason:
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::ShortcutFocusReason:
      emit Exited();
      break;
    default:
      break;
  }
}

void TFxLineEdit::keyPressEvent(QKeyEvent* event) {
  // The base class never sees Enter, so QLineEdit's returnPressed and editingFinished do not fire
  // for it. Focus stays in the field, so leaving it later emits Exited a second time.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    event->accept();
    emit Exited();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

int ReadClampedEditInt(QLineEdit* edit, int fallback, int minimum, int maximum) {
  const int v = ClampedIntFromText(edit->text().toStdString(), fallback, minimum, maximum);
  // Writing the text back cannot start a loop: Exited comes only from focus changes and Enter, not
  // from setText.
  edit->setText(QString::number(v));
  return v;
}

TFxColourBox::TFxColourBox(QWidget* parent, int tag) : QWidget(parent), Tag(tag) {}

void TFxColourBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Fill ? Fill() : QColor(Qt::black));
  p.setBrush(Qt::NoBrush);
  if (Selected && Selected()) {
    p.setPen(QPen(palette().color(QPalette::Highlight), 3));
    // The outline is inset so the 3-pixel pen stays inside the widget. On a 42-pixel-wide box the
    // left line is centred on x = 1 and covers 0 to 2, and the right one is centred on 40 and
    // covers 39 to 41.
    p.drawRect(rect().adjusted(1, 1, -2, -2));
  } else {
    p.setPen(QPen(QColor(Qt::gray), 1));
    // drawRect with a 1-pixel pen reaches one pixel beyond the given size, hence the -1 on the
    // right and bottom.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
  }
}

void TFxColourBox::mouseReleaseEvent(QMouseEvent* event) {
  // Qt sends the release to the widget that was pressed, so dragging off the box before letting go
  // cancels the click. A box without a Clicked callback, such as the editor's preview, ignores the
  // mouse.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && Clicked) Clicked(Tag);
}

TFxSwatchPanel::TFxSwatchPanel(QWidget* parent, const QString& row0, const QString& row1, int rowLabelLeft)
    : QFrame(parent) {
  setFrameStyle(QFrame::Box | QFrame::Plain);
  setLineWidth(1);
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Base);
  static const char* const kNames[8] = {"Black", "Blue", "Red", "Magen.", "Green", "Cyan", "Yellow", "White"};
  QLabel* rowLabels[2] = {};
  for (int level = 0; level < 2; ++level) {
    rowLabels[level] = new QLabel(level == 0 ? row0 : row1, this);
    rowLabels[level]->setFont(SmallSegoeFont());
    rowLabels[level]->move(rowLabelLeft, level == 0 ? 24 : 55);
    rowLabels[level]->adjustSize();
  }
  // The swatches start after the wider row label when it needs more than
  // the designed 32 pixels.
  const int first = std::max({32, rowLabels[0]->geometry().right() + 3, rowLabels[1]->geometry().right() + 3});
  for (int i = 0; i < 8; ++i) {
    const int x = first + 45 * i;
    auto* name = new QLabel(QString::fromLatin1(kNames[i]), this);
    name->setFont(SmallSegoeFont());
    name->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    name->setGeometry(x, 2, 42, 14);
    for (int level = 0; level < 2; ++level) {
      // The tag packs both indices: column 5 in the second row gives 5 + 256 = 261, which the
      // click handler splits back into 261 & 0xFF = 5 and 261 >> 8 = 1.
      auto* box = new TFxColourBox(this, i + 256 * level);
      box->setGeometry(x, level == 0 ? 16 : 47, 42, 28);
      box->setCursor(Qt::PointingHandCursor);
      // Looked up at each paint, so the box stores no colour of its own. ColourOf may still be
      // unset here because the window assigns it after construction; black stands in until then.
      box->Fill = [this, i, level] { return ColourOf ? ToQColor(ColourOf(i, level)) : QColor(Qt::black); };
      box->Selected = [this, i, level] { return IsSelected && IsSelected(i, level); };
      box->Clicked = [this](int tag) {
        const int colour = tag & 0xFF, level = (tag >> 8) & 0xFF;
        if (colour > 7 || level > 1) return;
        if (Clicked) Clicked(colour, level);
      };
      swatches_[level][i] = box;
    }
  }
}

// Needed after a change of colour or selection, since the boxes are not told of either and read
// both only when painted.
void TFxSwatchPanel::RepaintSwatches() {
  for (auto& row : swatches_)
    for (TFxColourBox* box : row) box->update();
}

// One hook is shared by all editors, and it is returned by reference so that an assigned
// replacement stays in force. False means the dialog was cancelled, and the colour is then left
// untouched.
std::function<bool(QWidget*, QColor&)>& TFxColourEditor::PickColourHook() {
  static std::function<bool(QWidget*, QColor&)> hook = [](QWidget* owner, QColor& colour) {
    const QColor chosen = QColorDialog::getColor(colour, owner);
    if (!chosen.isValid()) return false;
    colour = chosen;
    return true;
  };
  return hook;
}

// windowSyncing is kept as a reference, so Muted() sees the window's flag as it is at that moment.
// It must be bound to a bool that lives as long as the editor, never to a temporary.
TFxColourEditor::TFxColourEditor(QWidget* parent, const bool& windowSyncing)
    : QFrame(parent), windowSyncing_(windowSyncing) {
  setFrameStyle(QFrame::Box | QFrame::Plain);
  setLineWidth(1);
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Base);

  EditingLabel = new QLabel(this);
  QFont bold = SmallSegoeFont();
  bold.setBold(true);
  EditingLabel->setFont(bold);
  EditingLabel->setGeometry(8, 8, 175, 13);

  auto slider = [this](int x, int y, int maximum) {
    auto* s = new QSlider(Qt::Horizontal, this);
    s->setGeometry(x, y, 110, 22);
    s->setRange(0, maximum);
    s->setTickPosition(QSlider::NoTicks);
    return s;
  };
  auto edit = [this](int x, int y) {
    auto* e = new TFxLineEdit(this);
    e->setGeometry(x, y, 36, 23);
    return e;
  };
  auto label = [this](const char* text, int x, int y) {
    auto* l = new QLabel(QString::fromLatin1(text), this);
    l->move(x, y);
    l->adjustSize();
    return l;
  };
  label("R", 8, 34);
  label("G", 8, 60);
  label("B", 8, 86);
  RTrack = slider(20, 30, 255);
  GTrack = slider(20, 56, 255);
  BTrack = slider(20, 82, 255);
  REdit = edit(138, 32);
  GEdit = edit(138, 58);
  BEdit = edit(138, 84);
  label("H", 190, 34);
  label("S", 190, 60);
  label("V", 190, 86);
  // Hue stops at 359 because 360 degrees is the same hue as 0.
  HTrack = slider(202, 30, 359);
  STrack = slider(202, 56, 100);
  VTrack = slider(202, 82, 100);
  HEdit = edit(320, 32);
  SEdit = edit(320, 58);
  VEdit = edit(320, 84);
  HexLabel = new QLabel(QStringLiteral("Hex"), this);
  HexLabel->setFont(SmallSegoeFont());
  QPalette grey = HexLabel->palette();
  grey.setColor(QPalette::WindowText, Qt::gray);
  HexLabel->setPalette(grey);
  HexLabel->setGeometry(66, 106, 19, 13);
  PreviewBox = new TFxColourBox(this, 0);
  PreviewBox->setGeometry(8, 112, 50, 34);
  PreviewBox->Fill = [this] { return ToQColor(rgb_); };
  HexEdit = new TFxLineEdit(this);
  HexEdit->setGeometry(66, 120, 68, 23);
  PickColorButton = new QPushButton(QStringLiteral("Pick colour..."), this);
  PickColorButton->setGeometry(142, 119, 100, 22);

  // Connected after the ranges are set, so building the sliders triggers no edit.
  for (QSlider* s : {RTrack, GTrack, BTrack}) connect(s, &QSlider::valueChanged, this, [this] { RgbTrackChanged(); });
  for (QSlider* s : {HTrack, STrack, VTrack}) connect(s, &QSlider::valueChanged, this, [this] { HsvTrackChanged(); });
  for (TFxLineEdit* e : {REdit, GEdit, BEdit}) connect(e, &TFxLineEdit::Exited, this, [this] { RgbEditExit(); });
  for (TFxLineEdit* e : {HEdit, SEdit, VEdit}) connect(e, &TFxLineEdit::Exited, this, [this] { HsvEditExit(); });
  connect(HexEdit, &TFxLineEdit::Exited, this, [this] { HexEditExit(); });
  connect(PickColorButton, &QPushButton::clicked, this, [this] { PickColorButtonClick(); });
}

// Stores the colour only; SyncControls must follow for the controls and the preview to show it.
void TFxColourEditor::SetColour(const TFxRgb& rgb) {
  rgb_ = rgb;
  hsv_ = RgbToHsv(rgb);
}

void TFxColourEditor::SyncControls() {
  // The earlier flag is restored rather than cleared, so a nested call cannot unmute an outer
  // fill. Without the flag, the first setValue would report a mix of the new red with the old
  // green and blue as a user's edit.
  const bool was = filling_;
  filling_ = true;
  RTrack->setValue(rgb_[0]);
  GTrack->setValue(rgb_[1]);
  BTrack->setValue(rgb_[2]);
  REdit->setText(QString::number(rgb_[0]));
  GEdit->setText(QString::number(rgb_[1]));
  BEdit->setText(QString::number(rgb_[2]));
  const int h = HueControlValue(hsv_.Hue), s = PercentControlValue(hsv_.Saturation),
            v = PercentControlValue(hsv_.Value);
  HTrack->setValue(h);
  STrack->setValue(s);
  VTrack->setValue(v);
  HEdit->setText(QString::number(h));
  SEdit->setText(QString::number(s));
  VEdit->setText(QString::number(v));
  // Each channel is padded to two digits: 255, 0, 10 becomes #FF000A.
  HexEdit->setText(QString::asprintf("#%.2X%.2X%.2X", rgb_[0], rgb_[1], rgb_[2]));
  filling_ = was;
  PreviewBox->update();
}

void TFxColourEditor::RgbTrackChanged() {
  if (Muted()) return;
  // All three sliders are read whichever one moved. Their range of 0 to 255 makes the byte casts
  // lossless.
  Apply({static_cast<uint8_t>(RTrack->value()), static_cast<uint8_t>(GTrack->value()),
         static_cast<uint8_t>(BTrack->value())});
}

void TFxColourEditor::RgbEditExit() {
  if (Muted()) return;
  // Each field falls back to its channel of the current colour and is rewritten with the value in
  // use.
  const int r = ReadClampedEditInt(REdit, rgb_[0], 0, 255);
  const int g = ReadClampedEditInt(GEdit, rgb_[1], 0, 255);
  const int b = ReadClampedEditInt(BEdit, rgb_[2], 0, 255);
  Apply({static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)});
}

void TFxColourEditor::HsvTrackChanged() {
  if (Muted()) return;
  // Saturation and value are whole percentages on the sliders but fractions for the conversion, so
  // 50 becomes 0.5; hue stays in degrees.
  Apply(HsvToRgbBytes(HTrack->value(), STrack->value() / 100.0, VTrack->value() / 100.0));
}

void TFxColourEditor::HsvEditExit() {
  if (Muted()) return;
  const int h = ReadClampedEditInt(HEdit, HueControlValue(hsv_.Hue), 0, 359);
  const int s = ReadClampedEditInt(SEdit, PercentControlValue(hsv_.Saturation), 0, 100);
  const int v = ReadClampedEditInt(VEdit, PercentControlValue(hsv_.Value), 0, 100);
  Apply(HsvToRgbBytes(h, s / 100.0, v / 100.0));
}

void TFxColourEditor::HexEditExit() {
  if (Muted()) return;
  const std::optional<TFxRgb> rgb = ParseHexColour(HexEdit->text().toStdString());
  if (!rgb) {
    SyncControls();  // an entry that is no colour goes back to the current one
    return;
  }
  Apply(*rgb);
}

void TFxColourEditor::PickColorButtonClick() {
  if (Muted()) return;
  QColor colour = ToQColor(rgb_);
  // An empty hook or a cancelled dialog ends here with nothing applied. The dialog opens on the
  // current colour and belongs to the top-level window.
  if (!PickColourHook() || !PickColourHook()(window(), colour)) return;
  Apply({static_cast<uint8_t>(colour.red()), static_cast<uint8_t>(colour.green()),
         static_cast<uint8_t>(colour.blue())});
}

TFxSwatchWindow::TFxSwatchWindow(QWidget* owner, TFxWindowFrame& frame, const QString& caption, int clientWidth,
                                 int clientHeight)
    : TFxToolWindow(owner, frame, caption, clientWidth, clientHeight) {}

// Must run before SwatchClick or UpdateEditingLabel, which use both panels unchecked. The pointer
// is kept, not the bytes, so the array must stay in place while the window lives. The editor
// remains unfilled until UpdateEditingLabel is called.
void TFxSwatchWindow::BuildSwatchEditor(uint8_t* colours, const QString& level0, const QString& level1,
                                        QPoint swatchesAt, int rowLabelLeft, QPoint editorAt) {
  colours_ = colours;
  levelNames_[0] = level0;
  levelNames_[1] = level1;
  SwatchesPanel = new TFxSwatchPanel(this, level0, level1, rowLabelLeft);
  SwatchesPanel->setGeometry(swatchesAt.x(), swatchesAt.y(), 400, 90);
  SwatchesPanel->ColourOf = [this](int c, int l) { return SwatchColour(c, l); };
  SwatchesPanel->IsSelected = [this](int c, int l) { return c == SelectedColour && l == SelectedLevel; };
  SwatchesPanel->Clicked = [this](int c, int l) { SwatchClick(c, l); };
  EditorPanel = new TFxColourEditor(this, syncing_);
  EditorPanel->setGeometry(editorAt.x(), editorAt.y(), 400, 160);
  EditorPanel->ApplyColour = [this](const TFxRgb& rgb) { ApplyEditedColour(rgb); };
}

TFxRgb TFxSwatchWindow::SwatchColour(int colour, int level) const {
  // Six bytes per colour, three for each level: colour 2 at level 1 starts at 12 + 3 = 15. The
  // last swatch, 7 at level 1, uses bytes 45 to 47 of the 48.
  const uint8_t* p = colours_ + 6 * colour + 3 * level;
  return {p[0], p[1], p[2]};
}

// Changes the bytes only; repainting the swatches and refreshing the editor are left to the
// caller.
void TFxSwatchWindow::SetSwatch(int colour, int level, const TFxRgb& rgb) {
  uint8_t* p = colours_ + 6 * colour + 3 * level;
  p[0] = rgb[0];
  p[1] = rgb[1];
  p[2] = rgb[2];
}

QString TFxSwatchWindow::EditingText() const {
  return QStringLiteral("Editing: ") + QString::fromLatin1(SpectrumColourName(SelectedColour)) + QStringLiteral(" (") +
         levelNames_[SelectedLevel] + QStringLiteral(")");
}

void TFxSwatchWindow::SwatchClick(int colour, int level) {
  // Both numbers later index the colour bytes and the level names, so a pair out of range leaves
  // the selection as it was.
  if (colour < 0 || colour > 7 || level < 0 || level > 1) return;
  SelectedColour = colour;
  SelectedLevel = level;
  UpdateEditingLabel();
  SwatchesPanel->RepaintSwatches();
}

void TFxSwatchWindow::UpdateEditingLabel() {
  // The colour has to be set before SyncControls, which fills the controls from the editor's
  // stored copy.
  EditorPanel->SetColour(SwatchColour(SelectedColour, SelectedLevel));
  EditorPanel->EditingLabel->setText(EditingText());
  EditorPanel->SyncControls();
}

}  // namespace kvl
