#pragma once
// What the three key-mapping dialogs share: a fixed-size dialog with OK as
// the default button and Cancel as the cancel button, a hint label, host
// panels, and the working copy of the settings record they edit.
#include <QDialog>
#include <QString>

#include "emulator/settings_block.h"

class QLabel;
class QPushButton;

namespace kvl {

class TKvKeyMappingDialog : public QDialog {
 public:
  TKvKeyMappingDialog(QWidget* owner, const QString& caption, int clientWidth, int clientHeight, int okLeft,
                      int buttonTop);

  TKvSettings Working;
  QLabel* HintLabel = nullptr;
  QPushButton* OkButton = nullptr;
  QPushButton* CancelButton = nullptr;

 protected:
  QWidget* AddPanel(int left, int top, int width, int height);
  QLabel* AddLabel(QWidget* parent, const QString& text, int left, int top, int width, int height);
  void SetHint(const std::string& text);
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
