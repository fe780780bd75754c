/*
 * Edits the left stick's keys and options on a private settings copy, Working, which Result hands
 * out. A click on a box picks a direction, a click on the keyboard or a preset then writes
 * StickKeys, and RefreshDirections loads the keys in force into the boxes. While the stick follows
 * the D-pad, the boxes show PhysicalKeys and key editing is locked. Independently of this, a timer
 * polls the real stick every 40 ms to light the boxes and move the knob on the dial.
 */
#include "settings/joystick_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPainter>
#include <QSlider>
#include <QTimer>

#include "console/host_input.h"
#include "console/key_map_box.h"
#include "console/keyboard_control.h"
#include "settings/key_mapping_art.h"
#include "settings/key_mapping_rules.h"

namespace kvl {

namespace {
// Left and top of the boxes around the dial, in the order right, left, down, up. The same index
// selects the entry in StickKeys and the bit in the live lights, so the order cannot change here
// alone.
constexpr int kBoxPlaces[kStickBoxCount][2] = {{212, 91}, {17, 91}, {115, 183}, {115, 1}};

// A paint box: its owner draws it.
class TKvPaintBox : public QWidget {
 public:
  // The callback is run without a test, so an empty one would throw at the first paint. What it
  // captures must live as long as the box; here that is the dialog, which owns the box through its
  // panel.
  TKvPaintBox(QWidget* parent, std::function<void(QWidget*)> paint) : QWidget(parent), paint_(std::move(paint)) {}

 protected:
  void paintEvent(QPaintEvent*) override { paint_(this); }

 private:
  std::function<void(QWidget*)> paint_;
};
}  // namespace

TKvJoystickDialog::TKvJoystickDialog(QWidget* owner, const TKvSettings& settings)
    : TKvKeyMappingDialog(owner, QStringLiteral("Joystick"), 796, 654, 608, 612) {
  PresetLabel = AddLabel(this, QStringLiteral("Preset:"), 16, 296, 38, 15);
  HintLabel = AddLabel(this, QString::fromUtf8(kStickStartHint), 320, 296, 464, 15);
  DialHostPanel = AddPanel(0, 8, 796, 256);
  DialBox = new TKvPaintBox(DialHostPanel, [this](QWidget* w) { DialBoxPaint(w); });
  DialBox->setGeometry(102, 73, kDialSize, kDialSize);
  RadiusLabel = AddLabel(DialHostPanel, QStringLiteral("Trigger radius"), 320, 20, 130, 15);
  RadiusValueLabel = AddLabel(DialHostPanel, QStringLiteral("20"), 320, 210, 60, 15);
  RadiusTrack = new QSlider(Qt::Vertical, DialHostPanel);
  RadiusTrack->setGeometry(316, 40, 45, 165);
  RadiusTrack->setRange(15, 40);
  RadiusTrack->setTickInterval(5);
  RadiusTrack->setTickPosition(QSlider::TicksBothSides);
  RadiusTrack->setInvertedAppearance(true);  // lowest position on top
  RadiusTrack->setValue(20);
  SameAsDpadCheck = new QCheckBox(QStringLiteral("Same as left D-pad"), DialHostPanel);
  SameAsDpadCheck->setGeometry(420, 60, 240, 21);
  AllDirectionsCheck = new QCheckBox(QStringLiteral("All directions"), DialHostPanel);
  AllDirectionsCheck->setGeometry(420, 118, 240, 21);
  PresetCombo = new QComboBox(this);
  PresetCombo->setGeometry(62, 292, 230, 23);
  KeyboardHostPanel = AddPanel(105, 326, 586, 258);
  LiveTimer = new QTimer(this);
  LiveTimer->setInterval(40);

  DialAll = DialBitmap(true);
  DialFour = DialBitmap(false);
  Knob = KnobBitmap();
  // The loop index goes into each box as its Tag, from which BoxClick learns the direction.
  for (int n = 0; n < kStickBoxCount; ++n) {
    Boxes[static_cast<size_t>(n)] = AddKeyBox(DialHostPanel, kBoxPlaces[n][0], kBoxPlaces[n][1], n,
                                              kStickBoxNames[static_cast<size_t>(n)],
                                              [this](TKvKeyMapBox* b) { BoxClick(b); });
  }
  Keyboard = AddKeyboard(KeyboardHostPanel, [this](TKvKeyboardControl* s, int32_t k) { KeyboardKeyClick(s, k); });
  PresetCombo->addItem(QStringLiteral("(custom)"));
  for (const TKvStickPreset& p : kStickPresets) PresetCombo->addItem(QString::fromUtf8(p.name));
  PresetCombo->setCurrentIndex(0);

  Working = settings;
  SameAsDpadCheck->setChecked(settings.StickFollowsDpad);
  AllDirectionsCheck->setChecked(settings.StickAllDirections);
  const int r = ClampStickRadius(settings.StickRadius);
  RadiusTrack->setValue(RadiusTrackPosition(r));
  RadiusValueLabel->setText(QString::number(r));
  // The clamped radius goes back into the copy, so OK without touching the slider stores a value
  // in range: 50 in the settings ends up as 40.
  Working.StickRadius = r;

  // Connected only after the controls have their starting values, so that filling them does not
  // run the handlers. The two calls below then bring the display up to date once.
  connect(SameAsDpadCheck, &QCheckBox::toggled, this, [this] { SameAsDpadCheckClick(); });
  connect(AllDirectionsCheck, &QCheckBox::toggled, this, [this] { AllDirectionsCheckClick(); });
  connect(RadiusTrack, &QSlider::valueChanged, this, [this] { RadiusTrackChange(); });
  connect(PresetCombo, &QComboBox::currentIndexChanged, this, [this] { PresetComboChange(); });
  connect(LiveTimer, &QTimer::timeout, this, [this] { LiveTimerTimer(); });

  // The boxes need their keys first, because ApplySameAsDpad can end in SelectDirection, which
  // frames the selected box's key on the keyboard. Selected starts at 3, the upper box.
  RefreshDirections();
  ApplySameAsDpad();
  LiveTimer->start();
}

void TKvJoystickDialog::RefreshDirections() {
  const bool follow = SameAsDpadCheck->isChecked();
  for (int n = 0; n < kStickBoxCount; ++n) {
    const auto i = static_cast<size_t>(n);
    Boxes[i]->SetKey(KeyMapBoxKey(follow ? Working.PhysicalKeys[i] : Working.StickKeys[i]));
  }
  // No key is framed while the stick follows the D-pad, as the keys shown then are not open to
  // editing here.
  const bool framed = !follow && Selected >= 0 && Selected < kStickBoxCount;
  Keyboard->SetSelectedKey(framed ? Boxes[static_cast<size_t>(Selected)]->Key() : -1);
}

void TKvJoystickDialog::ApplySameAsDpad() {
  const bool f = SameAsDpadCheck->isChecked();
  for (TKvKeyMapBox* box : Boxes) {
    box->SetFixed(f);
    // Only the marks go; Selected keeps its number, so unchecking the option selects the same box
    // again.
    if (f) box->SetSelected(false);
  }
  Keyboard->SetDisabled(f);
  PresetCombo->setEnabled(!f);
  PresetLabel->setEnabled(!f);
  SetHint(f ? kStickFollowHint : kStickStartHint);
  if (!f) SelectDirection(Selected);
}

void TKvJoystickDialog::SelectDirection(int n) {
  // A refused call leaves the earlier selection in place.
  if (n < 0 || n >= kStickBoxCount || SameAsDpadCheck->isChecked()) return;
  Selected = n;
  for (int i = 0; i < kStickBoxCount; ++i) Boxes[static_cast<size_t>(i)]->SetSelected(i == n);
  Keyboard->SetSelectedKey(Boxes[static_cast<size_t>(n)]->Key());
}

void TKvJoystickDialog::BoxClick(TKvKeyMapBox* sender) {
  if (sender != nullptr) SelectDirection(sender->property("Tag").toInt());
}

void TKvJoystickDialog::KeyboardKeyClick(TKvKeyboardControl*, int32_t key) {
  if (!IsMappedKey(key) || SameAsDpadCheck->isChecked() || Selected < 0 || Selected >= kStickBoxCount) return;
  const auto n = static_cast<size_t>(Selected);
  Working.StickKeys[n] = key;
  Boxes[n]->SetKey(key);
  Keyboard->SetSelectedKey(key);
  // When a preset was showing, this runs PresetComboChange, which ignores row 0 and so leaves the
  // key just stored alone.
  PresetCombo->setCurrentIndex(0);
  SetHint(AssignedHint(kStickBoxNames[n], key));
}

void TKvJoystickDialog::SameAsDpadCheckClick() {
  // StickKeys is left untouched, so the stick's own keys come back when the option is switched off
  // again.
  Working.StickFollowsDpad = SameAsDpadCheck->isChecked();
  RefreshDirections();
  ApplySameAsDpad();
}

void TKvJoystickDialog::AllDirectionsCheckClick() {
  Working.StickAllDirections = AllDirectionsCheck->isChecked();
  DialBox->update();
}

void TKvJoystickDialog::RadiusTrackChange() {
  Working.StickRadius = RadiusFromTrack(RadiusTrack->value());
  RadiusValueLabel->setText(QString::number(Working.StickRadius));
  DialBox->update();
}

void TKvJoystickDialog::PresetComboChange() {
  const int i = PresetCombo->currentIndex();
  // Row 0 is the custom entry and has no keys of its own, so the presets are shifted by one: row 1
  // reads kStickPresets[0].
  if (i < 1 || i > static_cast<int>(kStickPresets.size())) return;
  const TKvStickPreset& row = kStickPresets[static_cast<size_t>(i - 1)];
  Working.StickKeys = row.keys;
  RefreshDirections();
  SetHint(PresetAppliedHint(row.name));
}

void TKvJoystickDialog::LiveTimerTimer() {
  int32_t x = 0, y = 0;
  GetLiveStick(x, y);
  // Radius and options come from the controls, so the user can try a choice on the real stick
  // before pressing OK.
  const uint8_t bits = StickLights(x, y, RadiusFromTrack(RadiusTrack->value()), AllDirectionsCheck->isChecked(),
                                   SameAsDpadCheck->isChecked(), GetButtonBits());
  // Bit n lights box n: a value of 9 has bits 0 and 3 set and lights right and up.
  for (int n = 0; n < kStickBoxCount; ++n) Boxes[static_cast<size_t>(n)]->SetLive(((bits >> n) & 1) != 0);
  DialBox->update();
}

void TKvJoystickDialog::DialBoxPaint(QWidget* box) {
  QPainter p(box);
  p.fillRect(QRect(0, 0, kDialSize, kDialSize), palette().color(QPalette::Button));
  p.drawImage(0, 0, AllDirectionsCheck->isChecked() ? DialAll : DialFour);
  const int r = RadiusFromTrack(RadiusTrack->value());
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::black, 2));
  p.setBrush(Qt::NoBrush);
  // The radius is drawn in the same units as the stick's offset, one per pixel around the centre
  // at 50. A radius of 20 gives a circle from 30 to 70.
  p.drawEllipse(QRect(50 - r, 50 - r, 2 * r, 2 * r));
  int32_t x = 0, y = 0;
  GetLiveStick(x, y);
  // Widget y grows downward, so y is subtracted and a positive value lifts the knob. Half the
  // picture size centres it: x = 30, y = 0 puts the 26-pixel knob at left 67, top 37.
  p.drawImage(50 + x - Knob.width() / 2, 50 - y - Knob.height() / 2, Knob);
}

bool EditJoystick(QWidget* owner, TKvSettings& settings) { return RunKeyMappingDialog<TKvJoystickDialog>(owner, settings); }

}  // namespace kvl
