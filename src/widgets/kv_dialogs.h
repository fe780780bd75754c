#pragma once
// The program's message boxes and the frame of the dialogs built in code.
// Every message shown to the user goes through KvShowMessage or KvMessageDlg.
#include <QApplication>
#include <QDialog>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "common/number_text.h"

class QFontMetrics;
class QKeyEvent;
class QShowEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QWidget;

namespace kvl {

// The program's application object. An exception that escapes an event
// handler is shown in a message box and the program goes on, instead of the
// process ending with the user's work.
class TKvApplication : public QApplication {
 public:
  TKvApplication(int& argc, char** argv) : QApplication(argc, argv) {}
  bool notify(QObject* receiver, QEvent* event) override;
};

// The window the message boxes are centred on (the main window); may be null.
void SetKvMainWindow(QWidget* window);
QWidget* KvMainWindow();

enum class TKvMsgDlgType { Warning, Error, Information, Confirmation, Custom };

// Button set bits and modal results, with the values the program has always used.
enum TKvMsgButton : unsigned {
  mbYes = 1u << 0,
  mbNo = 1u << 1,
  mbOK = 1u << 2,
  mbCancel = 1u << 3,
};
inline constexpr int mrNone = 0;
inline constexpr int mrOk = 1;
inline constexpr int mrCancel = 2;
inline constexpr int mrYes = 6;
inline constexpr int mrNo = 7;

// Plain message: no icon, one OK button, the application title as caption.
void KvShowMessage(const std::string& text);
void KvShowMessage(const QString& text);
// Typed question; returns the modal result of the button pressed (0 when the
// box could not be made). Enter presses the default button: defaultButton
// (one of buttons) when given, else Yes or OK. Esc gives Cancel, else No,
// else OK.
int KvMessageDlg(const std::string& text, TKvMsgDlgType type, unsigned buttons, unsigned defaultButton = 0);
int KvMessageDlg(const QString& text, TKvMsgDlgType type, unsigned buttons, unsigned defaultButton = 0);
// The real boxes behind the two above (they go through KvDialogs(), which
// tests replace with scripted answers).
void KvShowMessageBox(const QString& text);
int KvMessageDlgBox(const QString& text, TKvMsgDlgType type, unsigned buttons, unsigned defaultButton = 0);

// The text a message box shows for text: a run that has no break point and
// is wider than width (a long file name) gets one after each of its
// characters, a zero-width space, so the box wraps it instead of cutting it
// off at its edge. For display only: the words themselves, paths among them,
// stay whole everywhere else.
QString BreakableText(const QString& text, const QFontMetrics& metrics, int width);

// Where a form of the given size goes: centred on the main window and kept
// inside that window's monitor; nullopt when the form should centre itself on
// the screen (no main window, or hidden or minimised).
std::optional<QPoint> CentredPosition(const QRect& mainFrame, bool mainVisible, const QSize& formSize,
                                      const std::optional<QRect>& monitor);
void CentreOnMainForm(QWidget* form);

// Enter or Return on a focused push button of window presses that button,
// whatever the window's default button is. True when the key was used.
bool PressFocusedButton(QWidget* window, QKeyEvent* event);

// The dialog frame of MakeDialogForm: Esc does nothing and Enter is left to
// the focused control (a focused button is pressed; nothing else closes).
class TKvDialogForm : public QDialog {
  Q_OBJECT
 public:
  TKvDialogForm(const QString& caption, QWidget* owner, int clientWidth, int clientHeight);
  QPushButton* OkButton() const { return ok_; }
  QPushButton* CancelButton() const { return cancel_; }
  // The one edit box of a name form takes the typing at once: it has the
  // focus with its text selected, comes first in the tab order, and Enter in
  // it presses OK.
  void TypeInto(QLineEdit* edit);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  // A form shown again (a loop around exec()) opens where it was.
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
  std::optional<QPoint> lastPos_;
};

// A new dialog the caller fills, runs with exec() and deletes.
TKvDialogForm* MakeDialogForm(const QString& caption, QWidget* owner, int clientWidth, int clientHeight);

// Keeps a slider row's value label in step with its slider.
class TSliderReadout : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
 public slots:
  void TrackChange(int position);
};

// Caption label, slider and right-aligned value label in one row at top;
// the value is clamped into min..max. Returns the slider.
QSlider* AddSliderRow(QDialog* dialog, TSliderReadout* readout, const QString& caption, int top, int min,
                      int max, int value, QLabel** captionLabel = nullptr);

// Names a new project: true with the trimmed name when the user confirmed a
// non-empty one.
bool AskProjectName(QString& name, QWidget* owner, const QString& caption);

// An existing file; starts in the folder of path when that file exists, else
// in startFolder (when given).
bool BrowseForFile(const QString& filter, QWidget* owner, QString& path, const QString& startFolder = QString());

// The folder of a file's path when that folder exists; empty otherwise (and
// for an empty path). File dialogs of a project start there.
QString ExistingFolderOf(const QString& filePath);


}  // namespace kvl
