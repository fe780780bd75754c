#pragma once
// The "Korvel console" dialog: the console's address, the FTP user name and
// password and the upload folder, with a connection test. Only OK saves.
#include <QDialog>

#include "link/link_dialog_rules.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace kvl {

class TConnectionDialog : public QDialog {
  Q_OBJECT
 public:
  // Fills the edits from the saved settings (or their defaults).
  TConnectionDialog(QWidget* owner, TConsoleLinkSetup setup);

  QLineEdit* HostEdit() const { return hostEdit_; }
  QLineEdit* UserEdit() const { return userEdit_; }
  QLineEdit* PasswordEdit() const { return passwordEdit_; }
  QLineEdit* FolderEdit() const { return folderEdit_; }
  QLabel* StatusLabel() const { return statusLabel_; }
  QPushButton* TestButton() const { return testButton_; }
  QPushButton* OkButton() const { return okButton_; }
  QPushButton* CancelButton() const { return cancelButton_; }

  // Tests the values as typed; the saved settings are neither read nor written.
  void TestClick();

  // OK: saves the settings; a failed save is shown and the dialog stays open.
  void accept() override;

 private:
  TConsoleLinkSetup setup_;
  QLineEdit* hostEdit_ = nullptr;
  QLineEdit* userEdit_ = nullptr;
  QLineEdit* passwordEdit_ = nullptr;
  QLineEdit* folderEdit_ = nullptr;
  QLabel* statusLabel_ = nullptr;
  QPushButton* testButton_ = nullptr;
  QPushButton* okButton_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
};

// Shows the dialog modally over owner; true when the user confirmed it with
// OK and the settings were saved.
bool EditConsoleConnection(QWidget* owner);
bool EditConsoleConnection(QWidget* owner, const TConsoleLinkSetup& setup);

}  // namespace kvl
