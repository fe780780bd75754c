#pragma once
// The Save / Load settings window: twelve buttons, each ending the window
// with its action code (1001 .. 1011, see SaveLoadActionFor); "Close", Esc
// and the close box end it with 0. The window does nothing itself.
#include <QDialog>
#include <vector>

class QPushButton;

namespace kvl {

class TKvSaveLoadSettingsDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TKvSaveLoadSettingsDialog(QWidget* owner);
  // The buttons in creation (and tab) order; the last is "Close".
  const std::vector<QPushButton*>& Buttons() const { return buttons_; }

 private:
  std::vector<QPushButton*> buttons_;
};

// Builds the window, runs it modally and frees it before returning its result.
int RunSaveLoadSettingsDialog(QWidget* owner);

}  // namespace kvl
