#pragma once
// The folder chooser of the program.
#include <QFileDialog>

class QWidget;

namespace kvl {

// "<folder>\r\nThis folder does not exist. Choose a folder that does."
QString NoSuchFolderText(const QString& folder);

// Qt's own widget dialog, never the platform's, like the save dialogs: it
// looks and answers the same under any desktop theme, and tests can work it.
// It lists folders only and offers no button for making one. A name typed
// that is no folder gets the program's message, not Qt's, and the chooser
// stays open for another choice.
class TKvFolderDialog : public QFileDialog {
  Q_OBJECT
 public:
  explicit TKvFolderDialog(QWidget* owner);
  void accept() override;
};

}  // namespace kvl
