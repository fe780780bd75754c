#include "link/send_window.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFont>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

#include "widgets/kv_dialogs.h"
#include "link/console_connection_dialog.h"
#include "common/text_codec.h"

namespace kvl {

namespace {

QPointer<TSendWindow> g_runningWindow;
bool g_sendRunning = false;

// Marks the send as running for its whole length, whichever way it ends.
class TSendRunningMark {
 public:
  TSendRunningMark() { g_sendRunning = true; }
  ~TSendRunningMark() {
    g_sendRunning = false;
    g_runningWindow = nullptr;
  }
  TSendRunningMark(const TSendRunningMark&) = delete;
  TSendRunningMark& operator=(const TSendRunningMark&) = delete;
};

void ShowProgressView(const TSendProgressView& view, QLabel* label, QProgressBar* bar) {
  if (bar) {
    if (view.marquee) {
      bar->setRange(0, 0);
    } else {
      bar->setRange(0, 1000);
      bar->setValue(view.position);
    }
  }
  if (label) label->setText(QString::fromStdString(view.text));
}

// Shows the window and paints it before the caller blocks: a window that the
// window manager has not mapped yet takes no paint, so one pass of events
// right after show() can leave it empty. Waits a second at most.
void ShowPainted(QWidget* shown) {
  QPointer<QWidget> window = shown;
  window->show();
  QTimer wake;  // the wait below looks again at least this often
  wake.start(10);
  const QDeadlineTimer deadline(1000);
  while (window && !(window->windowHandle() && window->windowHandle()->isExposed()) && !deadline.hasExpired())
    QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  if (window) window->repaint();
  QApplication::processEvents();
}

}  // namespace

bool TUploadProgress::Progress(int64_t sent, int64_t total) {
  // A cancel taken before this call (while the window was being shown)
  // keeps its "Cancelling..." line.
  if (cancelled) return false;
  ShowProgressView(SendProgressView(sent, total), statusLabel, bar);
  // Repaints, clicks on Cancel and the main window's events get through
  // here, from the connection's first moment on.
  QApplication::processEvents();
  return !cancelled;
}

void TUploadProgress::CancelClick() {
  cancelled = true;
  if (statusLabel == nullptr) return;
  statusLabel->setText(QStringLiteral("Cancelling..."));
  // Closing the connection takes no events (up to a second when the console
  // does not answer QUIT): the line is painted now, or it is never seen.
  statusLabel->repaint();
}

bool TUploadProgress::ConfirmReplace(const std::string& question) {
  // Enter keeps the console's file.
  return KvMessageDlg(question, TKvMsgDlgType::Confirmation, mbYes | mbNo, mbNo) == mrYes;
}

TSendWindow::TSendWindow(QWidget* owner, const QString& caption, TUploadProgress& progress)
    : QWidget(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint) {
  setWindowTitle(caption);
  setFont(QFont(QStringLiteral("Segoe UI"), 9));
  setFixedSize(420, 130);
  statusLabel_ = new QLabel(this);
  statusLabel_->setGeometry(16, 20, 388, 20);
  bar_ = new QProgressBar(this);
  bar_->setGeometry(16, 46, 388, 20);
  bar_->setTextVisible(false);
  ShowProgressView(SendProgressView(kUploadNotStarted, 0), statusLabel_, bar_);
  cancelButton_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancelButton_->setGeometry(320, 84, 84, cancelButton_->sizeHint().height());
  cancelButton_->setAutoDefault(false);
  connect(cancelButton_, &QPushButton::clicked, &progress, &TUploadProgress::CancelClick);
  progress.statusLabel = statusLabel_;
  progress.bar = bar_;
  CentreOnMainForm(this);
}

namespace {

// The upload itself, once it holds the busy mark.
bool SendWithWindow(QWidget* owner, const std::filesystem::path& localPath, std::u16string_view remoteName,
                    std::string& message, const TConsoleLinkSetup& setup) {
  // A bad name is refused before anything opens or connects.
  if (!CheckConsoleFileName(remoteName, message)) return false;

  TConsoleSettings settings = LoadConsoleSettings(setup.files);
  if (TrimU16(settings.Host).empty()) {
    bool configured = EditConsoleConnection(owner, setup);
    if (configured) {
      settings = LoadConsoleSettings(setup.files);
      configured = !TrimU16(settings.Host).empty();
    }
    if (!configured) {
      message = "No console configured.";
      return false;
    }
  }

  TUploadProgress progress;
  // Held weakly: the window belongs to its owner, and the callbacks only
  // touch it while it is there.
  QPointer<TSendWindow> window =
      new TSendWindow(owner, QString::fromStdString(SendWindowCaption(settings.Host)), progress);
  g_runningWindow = window;
  struct TWindowCloser {
    QPointer<TSendWindow>& window;
    ~TWindowCloser() {
      if (window) {
        window->close();
        delete window.data();
      }
    }
  } closer{window};

  ShowPainted(window);
  return UploadFileToConsole(
      settings, localPath, remoteName, [&progress](int64_t sent, int64_t total) { return progress.Progress(sent, total); },
      [&progress](const std::string& question) { return progress.ConfirmReplace(question); }, message, setup.ftp);
}

}  // namespace

bool SendFileToConsole(QWidget* owner, const std::filesystem::path& localPath, std::u16string_view remoteName,
                       std::string& message) {
  return SendFileToConsole(owner, localPath, remoteName, message, DefaultConsoleLinkSetup());
}

bool SendFileToConsole(QWidget* owner, const std::filesystem::path& localPath, std::u16string_view remoteName,
                       std::string& message, const TConsoleLinkSetup& setup) {
  return RunConsoleSend(message, [&] { return SendWithWindow(owner, localPath, remoteName, message, setup); });
}

bool RunConsoleSend(std::string& message, const std::function<bool()>& send) {
  message.clear();
  // One transfer at a time: a second one would start inside the first's
  // progress report.
  if (g_sendRunning) {
    message = "A file is already being sent to the console. Wait until it is done.";
    ShowRunningSend();
    return false;
  }
  TSendRunningMark running;
  return send();
}

bool IsConsoleSendRunning() { return g_sendRunning; }

TSendWindow* RunningSendWindow() { return g_runningWindow.data(); }

void ShowRunningSend() {
  TSendWindow* window = g_runningWindow.data();
  if (window == nullptr) return;
  window->show();
  window->raise();
  window->activateWindow();
}

}  // namespace kvl
