/*
 * Dialog that edits, tests and saves the console's connection settings. The constructor loads the
 * stored settings into the edit boxes, and from then on those boxes hold the current values.
 * TestClick reads them and tries a connection without saving, while accept saves them and closes
 * the dialog only if that worked. Both use the files and ftp members of the same setup_.
 * EditConsoleConnection wraps all this in one modal call.
 */
#include "link/console_connection_dialog.h"

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>

#include "widgets/caption_fit.h"
#include "widgets/kv_dialogs.h"
#include "common/text_codec.h"
#include "widgets/qt_text.h"

namespace kvl {

namespace {

const QColor kHintColour(90, 90, 90);
const QColor kTestPassedColour(0, 110, 0);
const QColor kTestFailedColour(170, 0, 0);

// Changes one role in a copy of the label's palette, so its other colours stay as they were.
void SetTextColour(QLabel* label, const QColor& colour) {
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, colour);
  label->setPalette(p);
}

QLabel* AddLabel(QWidget* parent, const QString& text, int left, int top) {
  auto* label = new QLabel(text, parent);
  label->move(left, top);
  label->adjustSize();
  return label;
}

QLabel* AddHint(QWidget* parent, const QString& text, int left, int top) {
  auto* label = new QLabel(text, parent);
  QFont f = label->font();
  f.setPointSize(8);
  // The smaller font has to be set before adjustSize, which measures the text with the font in
  // use.
  label->setFont(f);
  SetTextColour(label, kHintColour);
  label->move(left, top);
  label->adjustSize();
  return label;
}

QLineEdit* AddEdit(QWidget* parent, const std::u16string& text, int left, int top, int width) {
  auto* edit = new QLineEdit(Q(text), parent);
  edit->move(left, top);
  // Only the width is fixed by the caller; the height follows the font and style through the size
  // hint.
  edit->resize(width, edit->sizeHint().height());
  return edit;
}

QPushButton* AddButton(QWidget* parent, const QString& text, int left, int top, int width) {
  auto* button = new QPushButton(text, parent);
  button->move(left, top);
  button->resize(width, button->sizeHint().height());
  return button;
}

}  // namespace

TConnectionDialog::TConnectionDialog(QWidget* owner, TConsoleLinkSetup setup)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint),
      setup_(std::move(setup)) {
  // Reads from setup_ and not from setup, which has been moved from by now.
  const TConsoleSettings loaded = LoadConsoleSettings(setup_.files);
  setWindowTitle(QStringLiteral("Korvel console"));
  // Set before the controls are made: they inherit this font, and the helpers above size them by
  // it.
  setFont(QFont(QStringLiteral("Segoe UI"), 9));
  setFixedSize(460, 316);

  AddLabel(this, QStringLiteral("Address"), 16, 22);
  hostEdit_ = AddEdit(this, loaded.Host, 120, 16, 320);
  // The example shows the default host, not the loaded one, so it stays the same whatever the user
  // has saved.
  AddHint(this,
          QStringLiteral("IP address, or an mDNS name such as ") + Q(DefaultConsoleSettings().Host), 120,
          44);
  AddLabel(this, QStringLiteral("Username"), 16, 70);
  userEdit_ = AddEdit(this, loaded.User, 120, 64, 200);
  AddLabel(this, QStringLiteral("Password"), 16, 102);
  passwordEdit_ = AddEdit(this, loaded.Password, 120, 96, 200);
  passwordEdit_->setEchoMode(QLineEdit::Password);
  AddLabel(this, QStringLiteral("Folder"), 16, 134);
  folderEdit_ = AddEdit(this, loaded.RemoteDir, 120, 128, 320);
  QLabel* folderHint = AddHint(
      this, QStringLiteral("Where on the SD card packages are put. The console's own library is /KVL_SYSTEM/LIBRARY/"),
      120, 156);
  // Under the folder box and no wider: wrapped onto a second line.
  folderHint->resize(320, folderHint->height());
  GrowToWrappedText(folderHint);
  QLabel* note = AddHint(this,
                         QStringLiteral("The console must have its FTP server running, and these settings must "
                                        "match the ones on the device."),
                         16, 186);
  note->setWordWrap(true);
  note->setGeometry(16, 186, 424, 26);

  statusLabel_ = new QLabel(this);
  statusLabel_->setWordWrap(true);
  statusLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  statusLabel_->setGeometry(16, 220, 424, 46);

  testButton_ = AddButton(this, QStringLiteral("Test connection"), 16, 276, 130);
  okButton_ = AddButton(this, QStringLiteral("OK"), 268, 276, 84);
  cancelButton_ = AddButton(this, QStringLiteral("Cancel"), 360, 276, 84);
  // Enter in an edit box therefore saves and closes, just like a click on OK.
  okButton_->setDefault(true);
  connect(testButton_, &QPushButton::clicked, this, &TConnectionDialog::TestClick);
  // Connected to the override below, so OK goes through the save first; Cancel closes without
  // writing the settings.
  connect(okButton_, &QPushButton::clicked, this, &TConnectionDialog::accept);
  connect(cancelButton_, &QPushButton::clicked, this, &TConnectionDialog::reject);

  // Each call puts its second control right after its first, so the pairs must be given in chain
  // order. A new control has to be linked in at its place here.
  setTabOrder(hostEdit_, userEdit_);
  setTabOrder(userEdit_, passwordEdit_);
  setTabOrder(passwordEdit_, folderEdit_);
  setTabOrder(folderEdit_, testButton_);
  setTabOrder(testButton_, okButton_);
  setTabOrder(okButton_, cancelButton_);
  hostEdit_->setFocus();
  CentreOnMainForm(this);
}

void TConnectionDialog::TestClick() {
  // Filled by position: host, user, password, folder. The order must match the fields of
  // TConsoleSettings, as swapped texts would still compile.
  const TConsoleSettings typed{U16(hostEdit_->text()), U16(userEdit_->text()), U16(passwordEdit_->text()),
                               U16(folderEdit_->text())};
  statusLabel_->setText(QStringLiteral("Connecting..."));
  // Goes back to the normal text colour, as an earlier test may have left the label green or red.
  SetTextColour(statusLabel_, palette().color(QPalette::WindowText));
  // Paint "Connecting..." before the connection starts.
  statusLabel_->repaint();
  QApplication::processEvents();
  // The dialog stays live while the console is waited for; closing it stops
  // the test, and a second test cannot start inside the first.
  testButton_->setEnabled(false);
  std::string message;
  // The callback runs the event loop, so the window keeps painting and taking clicks. Its result
  // tells the test whether to go on: once the dialog is closed, isVisible() is false.
  const bool ok = TestConsoleConnection(typed, message, setup_.ftp, [this](int64_t, int64_t) {
    QApplication::processEvents();
    return isVisible();
  });
  testButton_->setEnabled(true);
  // The message is shown for success and failure alike; only the colour depends on the result.
  statusLabel_->setText(QString::fromStdString(message));
  SetTextColour(statusLabel_, ok ? kTestPassedColour : kTestFailedColour);
  // A long explanation makes the window taller rather than being cut.
  GrowToWrappedTextAndMakeRoom(statusLabel_);
}

// Replaces the plain accept of QDialog with one that can refuse. If saving fails, the message is
// shown and the dialog stays open with the typed values still in the boxes.
void TConnectionDialog::accept() {
  const TConsoleSettings settings =
      ConnectionSettingsToSave(U16(hostEdit_->text()), U16(userEdit_->text()), U16(passwordEdit_->text()),
                               U16(folderEdit_->text()));
  std::string message;
  if (!SaveConsoleSettings(settings, setup_.files, message)) {
    KvShowMessage(message);
    return;
  }
  QDialog::accept();
}

bool EditConsoleConnection(QWidget* owner) { return EditConsoleConnection(owner, DefaultConsoleLinkSetup()); }

bool EditConsoleConnection(QWidget* owner, const TConsoleLinkSetup& setup) {
  TConnectionDialog dialog(owner, setup);
  // True means the settings were saved, because accept reaches QDialog::accept only after a
  // successful save. Cancel or closing the window gives false.
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace kvl
