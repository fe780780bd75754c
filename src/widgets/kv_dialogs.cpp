/*
 * Shows the program's messages and builds its small fixed-size dialogs, with the placement,
 * wrapping and key handling they share. The KvShowMessage and KvMessageDlg calls go out through
 * KvDialogs(); the default provider comes back to KvShowMessageBox and KvMessageDlgBox, which
 * create the real box. Those boxes take the window set by SetKvMainWindow as parent and are
 * centred on it. Exceptions caught in TKvApplication::notify take the same message path. Forms
 * made by MakeDialogForm are filled by the caller with absolute coordinates and captions are
 * fitted when the form is shown.
 */
#include "widgets/kv_dialogs.h"

#include "common/text_codec.h"
#include "widgets/caption_fit.h"
#include "widgets/kv_dialog_provider.h"
#include "widgets/qt_text.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTextBoundaryFinder>
#include <QWindow>
#include <algorithm>
#include <exception>

namespace kvl {

namespace {
// Turns null by itself when the window is destroyed, so later message boxes simply have no parent
// and are centred on a screen.
QPointer<QWidget> g_mainWindow;

constexpr QChar kZeroWidthSpace(0x200B);
// A run of text without a break point up to half the screen wide (and no
// wider than this) stays whole: the box grows for it and still fits.
constexpr int kWidestWholeRun = 800;
// What a message box needs beside its text: icon, margins, spacing.
constexpr int kMessageBoxChrome = 100;

// A message box as wide as its title needs (a short text would leave it
// narrower), no wider than its screen however long a name it shows, placed
// once its final size is known.
class KvMessageBox : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

 protected:
  void showEvent(QShowEvent* e) override {
    // The order matters: breaking the text and widening for the title both change the size, the
    // base class then lays the box out, and centring needs that final size.
    BreakLongRuns();
    // The box sizes itself to its layout when shown; the button row spans it.
    if (auto* buttons = findChild<QDialogButtonBox*>()) MakeRoomForTitle(this, buttons);
    QMessageBox::showEvent(e);
    CentreOnMainForm(this);
  }

 private:
  // Qt widens the box for a long name up to a limit, then cuts the name off.
  void BreakLongRuns() {
    auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    const QScreen* where = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    // Rich text is left alone, because a break inserted between characters could land inside a
    // tag. Without Qt's own text label there is no font to measure with, so the text stays as it
    // is.
    if (label == nullptr || where == nullptr || Qt::mightBeRichText(text())) return;
    // On a screen 1920 wide this gives min(960, 800) - 100 = 700; on one 1366 wide, min(683, 800)
    // - 100 = 583.
    const int width = std::min(where->availableGeometry().width() / 2, kWidestWholeRun) - kMessageBoxChrome;
    const QString shown = BreakableText(text(), label->fontMetrics(), width);
    if (shown == text()) return;
    setText(shown);
    // Text copied from the box is the message itself, without the breaks.
    connect(QGuiApplication::clipboard(), &QClipboard::changed, this, [label](QClipboard::Mode mode) {
      QClipboard* clipboard = QGuiApplication::clipboard();
      QString copied = clipboard->text(mode);
      // Only a copy made while this label has a selection is touched. Setting the clipboard
      // signals another change, but that text has no zero-width space left, so the handler stops
      // there. The box is the connection's context, which ends the connection before the label is
      // gone.
      if (label->hasSelectedText() && copied.contains(kZeroWidthSpace))
        clipboard->setText(copied.remove(kZeroWidthSpace), mode);
    });
  }
};

QString CaptionFor(TKvMsgDlgType type) {
  switch (type) {
    case TKvMsgDlgType::Warning: return QStringLiteral("Warning");
    case TKvMsgDlgType::Error: return QStringLiteral("Error");
    case TKvMsgDlgType::Information: return QStringLiteral("Information");
    case TKvMsgDlgType::Confirmation: return QStringLiteral("Confirm");
    case TKvMsgDlgType::Custom: break;
  }
  // Custom has no caption of its own and takes the program's name.
  return QCoreApplication::applicationName();
}

QMessageBox::Icon IconFor(TKvMsgDlgType type) {
  switch (type) {
    case TKvMsgDlgType::Warning: return QMessageBox::Warning;
    case TKvMsgDlgType::Error: return QMessageBox::Critical;
    case TKvMsgDlgType::Information: return QMessageBox::Information;
    case TKvMsgDlgType::Confirmation: return QMessageBox::Question;
    case TKvMsgDlgType::Custom: break;
  }
  return QMessageBox::NoIcon;
}
}  // namespace

// Every event passes through here, including those delivered while the message box runs its own
// event loop, so this function can be re-entered from KvShowMessage below. An event whose handler
// threw is reported as not handled. An exception not derived from std::exception gives a box with
// empty text.
bool TKvApplication::notify(QObject* receiver, QEvent* event) {
  // The frame timer keeps ticking inside the message box; a handler that
  // fails again meanwhile must not stack up boxes.
  static bool showing = false;
  QString text;
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    text = QString::fromUtf8(e.what());
  } catch (...) {
  }
  // A failure during the box is dropped without a message; the outer call is still waiting in
  // KvShowMessage.
  if (showing) return false;
  showing = true;
  // Nothing thrown while showing the message may leave notify, and the flag must be cleared even
  // then, or later failures would never be shown.
  try {
    KvShowMessage(text);
  } catch (...) {
  }
  showing = false;
  return false;
}

void SetKvMainWindow(QWidget* window) { g_mainWindow = window; }
QWidget* KvMainWindow() { return g_mainWindow.data(); }

// Walks the text from one line-break opportunity to the next and copies each run that fits
// unchanged. With characters 10 wide and a width of 40, "see abcdef" splits into "see " (40, kept)
// and "abcdef" (60), which comes out with five zero-width spaces, one between each pair of
// letters.
QString BreakableText(const QString& text, const QFontMetrics& metrics, int width) {
  QString out;
  QTextBoundaryFinder lines(QTextBoundaryFinder::Line, text);
  qsizetype from = 0;
  while (from < text.size()) {
    lines.setPosition(from);
    qsizetype to = lines.toNextBoundary();
    // The finder returns -1 when there is no further boundary. Taking the rest of the text then
    // makes each pass advance, so the loop ends.
    if (to <= from || to > text.size()) to = text.size();
    const QString run = text.mid(from, to - from);
    from = to;
    if (metrics.horizontalAdvance(run) <= width) {
      out += run;
      continue;
    }
    // Between characters as the user sees them, never inside one; the blank
    // or line end that closes the run breaks already.
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, run);
    qsizetype start = 0;
    // The finder's final -1 is not above start, which ends this loop.
    for (qsizetype end = characters.toNextBoundary(); end > start; end = characters.toNextBoundary()) {
      if (start > 0 && !run.at(start).isSpace()) out += kZeroWidthSpace;
      out += run.mid(start, end - start);
      start = end;
    }
  }
  return out;
}

// Works on plain rectangles only, so it needs no window. A form larger than the main window gets a
// negative offset and still ends up centred over it.
std::optional<QPoint> CentredPosition(const QRect& mainFrame, bool mainVisible, const QSize& formSize,
                                      const std::optional<QRect>& monitor) {
  if (!mainVisible) return std::nullopt;
  int x = mainFrame.left() + (mainFrame.width() - formSize.width()) / 2;
  int y = mainFrame.top() + (mainFrame.height() - formSize.height()) / 2;
  if (monitor) {
    // Right and bottom are limited first, left and top last, so a form too big for the monitor
    // keeps its top left corner visible. On a monitor from 0 to 1920, a 600 wide form wanted at
    // 1400 moves to 1320; a 2000 wide one is first put at -80, then at 0.
    x = std::min(x, monitor->left() + monitor->width() - formSize.width());
    y = std::min(y, monitor->top() + monitor->height() - formSize.height());
    x = std::max(x, monitor->left());
    y = std::max(y, monitor->top());
  }
  return QPoint(x, y);
}

void CentreOnMainForm(QWidget* form) {
  if (form == nullptr) return;
  QWidget* main = g_mainWindow.data();
  // The main window is not centred on itself; it takes the screen branch below, as does a form
  // shown while the main window is hidden or minimised.
  const bool visible = main != nullptr && main != form && main->isVisible() && !main->isMinimized();
  std::optional<QRect> monitor;
  QRect mainFrame;
  if (visible) {
    mainFrame = main->frameGeometry();
    if (QScreen* s = main->screen()) monitor = s->geometry();
  }
  // The frame counts, not the client area, because move() places the frame's corner.
  const QSize size = form->frameGeometry().size();
  if (auto pos = CentredPosition(mainFrame, visible, size, monitor)) {
    form->move(*pos);
    return;
  }
  if (QScreen* s = form->screen() ? form->screen() : QGuiApplication::primaryScreen()) {
    const QRect g = s->availableGeometry();
    form->move(g.left() + (g.width() - size.width()) / 2, g.top() + (g.height() - size.height()) / 2);
  }
}

void KvShowMessage(const QString& text) { KvDialogs().ShowMessage(text); }

// Must build the box itself: the default provider calls it, so going back through KvShowMessage
// would recurse without end.
void KvShowMessageBox(const QString& text) {
  KvMessageBox box(QMessageBox::NoIcon, QCoreApplication::applicationName(), text, QMessageBox::Ok,
                   g_mainWindow.data());
  box.setEscapeButton(QMessageBox::Ok);
  box.setDefaultButton(QMessageBox::Ok);
  box.exec();
}
void KvShowMessage(const std::string& text) { KvShowMessage(Q(text)); }

int KvMessageDlg(const QString& text, TKvMsgDlgType type, unsigned buttons, unsigned defaultButton) {
  return KvDialogs().MessageDlg(text, type, buttons, defaultButton);
}

namespace {
// Bits other than these four are ignored, and 0 gives an empty set, which the caller below tests
// for.
QMessageBox::StandardButtons StandardButtonsOf(unsigned buttons) {
  QMessageBox::StandardButtons std;
  if (buttons & mbYes) std |= QMessageBox::Yes;
  if (buttons & mbNo) std |= QMessageBox::No;
  if (buttons & mbOK) std |= QMessageBox::Ok;
  if (buttons & mbCancel) std |= QMessageBox::Cancel;
  return std;
}
}  // namespace

int KvMessageDlgBox(const QString& text, TKvMsgDlgType type, unsigned buttons, unsigned defaultButton) {
  QMessageBox::StandardButtons std = StandardButtonsOf(buttons);
  // An empty set would leave the user no button to answer with.
  if (std == QMessageBox::NoButton) std = QMessageBox::Ok;
  KvMessageBox box(IconFor(type), CaptionFor(type), text, std, g_mainWindow.data());
  // A default that is not among the buttons is dropped. For Yes, No and Cancel, a default of mbNo
  // gives No, while 0 or mbOK leaves the full set and the first match, Yes.
  const QMessageBox::StandardButtons chosen = StandardButtonsOf(defaultButton) & std;
  // One button of the set, else Yes or OK first.
  const QMessageBox::StandardButtons order = chosen != QMessageBox::NoButton ? chosen : std;
  box.setDefaultButton((order & QMessageBox::Yes)  ? QMessageBox::Yes
                       : (order & QMessageBox::Ok) ? QMessageBox::Ok
                       : (order & QMessageBox::No) ? QMessageBox::No
                                                   : QMessageBox::Cancel);
  box.setEscapeButton((std & QMessageBox::Cancel) ? QMessageBox::Cancel
                      : (std & QMessageBox::No)   ? QMessageBox::No
                                                  : QMessageBox::Ok);
  // exec() returns Qt's value of the button pressed, which is translated so that callers see only
  // the mr constants.
  const int r = box.exec();
  switch (r) {
    case QMessageBox::Yes: return mrYes;
    case QMessageBox::No: return mrNo;
    case QMessageBox::Ok: return mrOk;
    case QMessageBox::Cancel: return mrCancel;
    default: return mrNone;
  }
}
int KvMessageDlg(const std::string& text, TKvMsgDlgType type, unsigned buttons, unsigned defaultButton) {
  return KvMessageDlg(Q(text), type, buttons, defaultButton);
}

TKvDialogForm::TKvDialogForm(const QString& caption, QWidget* owner, int clientWidth, int clientHeight)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint) {
  setWindowTitle(caption);
  setFont(QFont(QStringLiteral("Segoe UI"), 9));
  // Widened before anything is placed, since the buttons are measured from the right edge. At 420
  // by 130, OK starts at x 220 and Cancel at 314, both at y 88, leaving 16 free on the right. When
  // a long caption widens the form, the buttons move along, but rows the caller places at fixed
  // coordinates do not.
  clientWidth = std::max(clientWidth, TitleBarWidth(caption));
  setFixedSize(clientWidth, clientHeight);
  ok_ = new QPushButton(QStringLiteral("OK"), this);
  ok_->setGeometry(clientWidth - 200, clientHeight - 42, 90, 27);
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancel_->setGeometry(clientWidth - 106, clientHeight - 42, 90, 27);
  // Neither button is the default: Enter goes to the focused control.
  ok_->setAutoDefault(false);
  cancel_->setAutoDefault(false);
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

// A false result leaves the event untouched for the caller to handle. No focus widget, or one that
// is not a push button, gives false too, as does a disabled or hidden button.
bool PressFocusedButton(QWidget* window, QKeyEvent* event) {
  if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) return false;
  auto* b = qobject_cast<QPushButton*>(window->focusWidget());
  if (b == nullptr || !b->isEnabled() || !b->isVisible()) return false;
  event->accept();
  b->click();
  return true;
}

void TKvDialogForm::TypeInto(QLineEdit* edit) {
  setTabOrder(edit, ok_);
  setTabOrder(ok_, cancel_);
  edit->setFocus();
  edit->selectAll();
  // Enter goes through the button rather than straight to accept(), so a disabled OK blocks it.
  // keyPressEvent adds no second press, because the focus is in the edit box and not on a button.
  connect(edit, &QLineEdit::returnPressed, ok_, &QPushButton::click);
}

void TKvDialogForm::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
      event->accept();  // no cancel button: Esc closes nothing
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // The result is not needed: the key is consumed either way, so it never reaches QDialog,
      // which would look for a default button to press.
      PressFocusedButton(this, event);
      event->accept();
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}

void TKvDialogForm::showEvent(QShowEvent* event) {
  // Placed by its frame's corner, as it was left: the window system would
  // otherwise take the old client corner for the frame's and move it down.
  if (!event->spontaneous() && lastPos_) move(*lastPos_);
  // The rows are all there by now.
  FitCaptions(this);
  QDialog::showEvent(event);
}

void TKvDialogForm::hideEvent(QHideEvent* event) {
  // pos() includes the frame, which matches the move() in showEvent. Only a hide by the program is
  // remembered.
  if (!event->spontaneous()) lastPos_ = pos();
  QDialog::hideEvent(event);
}

TKvDialogForm* MakeDialogForm(const QString& caption, QWidget* owner, int clientWidth, int clientHeight) {
  return new TKvDialogForm(caption, owner, clientWidth, clientHeight);
}

// Relies on sender(), so it works only as a slot: a direct call finds no slider and does nothing.
// The label travels with the slider as a property, which lets one readout object serve many rows.
void TSliderReadout::TrackChange(int position) {
  auto* slider = qobject_cast<QSlider*>(sender());
  if (slider == nullptr) return;
  if (auto* label = slider->property("kvlReadoutLabel").value<QLabel*>()) label->setText(QString::number(position));
}

QSlider* AddSliderRow(QDialog* dialog, TSliderReadout* readout, const QString& caption, int top, int min,
                      int max, int value, QLabel** captionLabel) {
  auto* cap = new QLabel(caption, dialog);
  // The row runs from x 16 to 382: caption, then the slider from 190 to 344, then the value from
  // 348.
  cap->setGeometry(16, top + 8, 170, cap->sizeHint().height());
  if (captionLabel) *captionLabel = cap;
  auto* val = new QLabel(dialog);
  val->setGeometry(348, top + 4, 34, val->sizeHint().height());
  val->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  auto* track = new QSlider(Qt::Horizontal, dialog);
  track->setGeometry(190, top, 154, 30);
  track->setRange(min, max);
  // Five steps over the range: 0 to 100 puts a tick at every 20. The division is in whole numbers,
  // so a range below 5 gives 0, and Qt then chooses the spacing.
  track->setTickInterval((max - min) / 5);
  track->setTickPosition(QSlider::TicksBelow);
  track->setProperty("kvlReadoutLabel", QVariant::fromValue(val));
  track->setValue(value);  // the slider holds it inside min..max
  // Read back from the slider, not taken from the argument: 15 in a range of 0 to 10 shows 10. The
  // signal is connected only afterwards, so the first text has to be set here.
  val->setText(QString::number(track->value()));
  // Without a readout the label keeps its initial number.
  if (readout) QObject::connect(track, &QSlider::valueChanged, readout, &TSliderReadout::TrackChange);
  return track;
}

bool TKvDialogProvider::ProjectName(QWidget* owner, const QString& caption, QString& name) {
  TKvDialogForm* dlg = MakeDialogForm(caption, owner, 420, 130);
  auto* label = new QLabel(QStringLiteral("Project name"), dlg);
  label->setGeometry(16, 24, 200, label->sizeHint().height());
  auto* edit = new QLineEdit(name, dlg);
  edit->setGeometry(16, 44, 388, edit->sizeHint().height());
  dlg->TypeInto(edit);
  const bool ok = dlg->exec() == QDialog::Accepted;
  // The text is read before the form is deleted, since the edit box is its child and goes with it.
  // It is passed on as typed; trimming is left to AskProjectName.
  if (ok) name = edit->text();
  delete dlg;
  return ok;
}

bool AskProjectName(QString& name, QWidget* owner, const QString& caption) {
  // The provider edits a copy, so the caller's name changes only on success.
  QString t = name;
  if (!KvDialogs().ProjectName(owner, caption, t)) return false;
  // Blanks and control characters at both ends do not count.
  t = Q(TrimU16(U16(t)));
  // A name of blanks alone counts as cancelled, and the caller cannot tell the two apart.
  if (t.isEmpty()) return false;
  name = t;
  return true;
}

QString ExistingFolderOf(const QString& filePath) {
  if (filePath.isEmpty()) return QString();
  // A relative path is resolved against the current directory. The file itself need not exist,
  // only its folder.
  const QString folder = QFileInfo(filePath).absolutePath();
  return QFileInfo(folder).isDir() ? folder : QString();
}

bool BrowseForFile(const QString& filter, QWidget* owner, QString& path, const QString& startFolder) {
  TKvFileDialogRequest request;
  request.owner = owner;
  request.filter = filter;
  // A path whose file has since been removed falls back to startFolder, even if its folder is
  // still there.
  request.folder = !path.isEmpty() && QFileInfo(path).isFile() ? ExistingFolderOf(path) : startFolder;
  QString chosen;
  // An accepted but empty answer from a provider is treated as a cancel, and path keeps its old
  // value.
  if (!KvDialogs().OpenFile(request, chosen) || chosen.isEmpty()) return false;
  path = chosen;
  return true;
}

}  // namespace kvl
