/*
 * Gives the key-mapping dialogs a fixed-size window with OK and Cancel, plus helpers that place
 * panels, labels, key boxes and keyboards at given positions. Widgets are created with a parent,
 * so Qt deletes them along with it and the returned pointers must not be deleted separately. A
 * derived dialog has to create HintLabel itself before its first call to SetHint.
 */
#include "settings/key_mapping_dialog.h"

#include "widgets/caption_fit.h"
#include "widgets/kv_dialogs.h"
#include "console/key_map_box.h"
#include "console/keyboard_control.h"

#include <QKeyEvent>
#include <QLabel>
#include <QVariant>
#include <QPushButton>
#include <algorithm>

namespace kvl {

TKvKeyMappingDialog::TKvKeyMappingDialog(QWidget* owner, const QString& caption, int clientWidth, int clientHeight,
                                         int okLeft, int buttonTop)
    : QDialog(owner) {
  setWindowTitle(caption);
  setFixedSize(clientWidth, clientHeight);
  QFont f(QStringLiteral("Segoe UI"));
  f.setPixelSize(12);
  setFont(f);
  OkButton = new QPushButton(QStringLiteral("OK"), this);
  OkButton->setGeometry(okLeft, buttonTop, 84, 26);
  OkButton->setDefault(true);
  OkButton->setAutoDefault(true);
  CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
  CancelButton->setGeometry(okLeft + 88, buttonTop, 84, 26);
  CancelButton->setAutoDefault(false);
  connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);  // Esc rejects too
}

void TKvKeyMappingDialog::keyPressEvent(QKeyEvent* event) {
  // The focused button gets the key first. QDialog alone would answer Enter on a focused Cancel by
  // pressing OK, since OK is the default and Cancel is not an auto-default button.
  if (!PressFocusedButton(this, event)) QDialog::keyPressEvent(event);
}

QWidget* TKvKeyMappingDialog::AddPanel(int left, int top, int width, int height) {
  auto* panel = new QWidget(this);
  panel->setGeometry(left, top, width, height);
  return panel;
}

QLabel* TKvKeyMappingDialog::AddLabel(QWidget* parent, const QString& text, int left, int top, int width, int height) {
  auto* label = new QLabel(text, parent);
  // Laid out for a narrower font than most systems have: never cut a caption.
  label->setGeometry(left, top, std::max(width, label->fontMetrics().horizontalAdvance(text) + 2), height);
  return label;
}

void TKvKeyMappingDialog::SetHint(const std::string& text) {
  // A hint too long for its line wraps onto a second one below it.
  if (hintLineHeight_ < 0) hintLineHeight_ = HintLabel->height();
  HintLabel->setText(QString::fromStdString(text));
  GrowToWrappedText(HintLabel, hintLineHeight_);
}

TKvKeyMapBox* TKvKeyMappingDialog::AddKeyBox(QWidget* host, int left, int top, int tag, const char* name,
                                             std::function<void(TKvKeyMapBox*)> onClick) {
  auto* box = new TKvKeyMapBox(host);
  box->move(left, top);
  // A null name leaves the box without caption and tooltip.
  if (name) {
    box->SetCaption(QString::fromUtf8(name));
    box->setToolTip(QString::fromUtf8(name));
  }
  // Stored as a dynamic property, so a click handler shared by several boxes can tell which one
  // was clicked.
  box->setProperty("Tag", tag);
  box->OnClick = std::move(onClick);
  return box;
}

TKvKeyboardControl* TKvKeyMappingDialog::AddKeyboard(QWidget* host,
                                                     std::function<void(TKvKeyboardControl*, int32_t)> onKeyClick) {
  auto* keyboard = new TKvKeyboardControl(host);
  keyboard->move(0, 0);
  keyboard->OnKeyClick = std::move(onKeyClick);
  return keyboard;
}

}  // namespace kvl
