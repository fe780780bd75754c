#pragma once
// The save dialog of the program's file choosers (the capture dialog builds on
// it too).
#include <QFileDialog>

class QWidget;

namespace kvl {

// Asks before it replaces a file with the program's own box, so tests script
// the answer and the title shows whole (Qt's own question cuts it; this
// dialog never shows that one). On No it stays open for another name.
class TKvSaveFileDialog : public QFileDialog {
  Q_OBJECT
 public:
  explicit TKvSaveFileDialog(QWidget* owner, bool askBeforeReplacing = true);
  void accept() override;

 private:
  bool askBeforeReplacing_;
};

}  // namespace kvl
