#pragma once
// What the three key-mapping dialogs share: a fixed-size dialog with OK as
// the default button and Cancel as the cancel button (Enter on another
// focused button presses that one), a hint label, host panels, and the
// working copy of the settings record they edit.
#include <QDialog>
#include <QString>
#include <cstdint>
#include <functional>

#include "emulator/settings_block.h"

class QKeyEvent;
class QLabel;
class QPushButton;

namespace kvl {

class TKvKeyMapBox;
class TKvKeyboardControl;

class TKvKeyMappingDialog : public QDialog {
 public:
  TKvKeyMappingDialog(QWidget* owner, const QString& caption, int clientWidth, int clientHeight, int okLeft,
                      int buttonTop);

  TKvSettings Working;
  QLabel* HintLabel = nullptr;
  QPushButton* OkButton = nullptr;
  QPushButton* CancelButton = nullptr;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  QWidget* AddPanel(int left, int top, int width, int height);
  QLabel* AddLabel(QWidget* parent, const QString& text, int left, int top, int width, int height);
  void SetHint(const std::string& text);
  // A key box at (left, top) of host, its number in the "Tag" property, with
  // the name as caption and tooltip when there is one.
  TKvKeyMapBox* AddKeyBox(QWidget* host, int left, int top, int tag, const char* name,
                          std::function<void(TKvKeyMapBox*)> onClick);
  // The Spectrum keyboard filling host from its top-left corner.
  TKvKeyboardControl* AddKeyboard(QWidget* host, std::function<void(TKvKeyboardControl*, int32_t)> onKeyClick);

 private:
  int hintLineHeight_ = -1;  // the hint label's one-line height, taken before it first wraps
};

// Runs a key-mapping dialog modally over a copy of settings; on OK the
// dialog's result replaces settings.
template <class Dialog>
bool RunKeyMappingDialog(QWidget* owner, TKvSettings& settings) {
  Dialog dialog(owner, settings);
  if (dialog.exec() != QDialog::Accepted) return false;
  settings = dialog.Result();
  return true;
}

}  // namespace kvl
