#pragma once
// Sending one file into the console folder, with a small modeless window
// that shows the progress and can cancel. The transfer runs on the calling
// (user-interface) thread; the window stays live through the progress
// reports.
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "link/link_dialog_rules.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace kvl {

// The state the upload's callbacks need. It lives for one send, on the
// sender's stack, and reaches the window's controls only while they exist.
class TUploadProgress : public QObject {
  Q_OBJECT
 public:
  QPointer<QLabel> statusLabel;
  QPointer<QProgressBar> bar;
  bool cancelled = false;  // never reset: one object serves one transfer

  // The progress callback: shows "Connecting..." until file data goes out,
  // then sent of total, and lets the window work; false once the user
  // cancelled.
  bool Progress(int64_t sent, int64_t total);
  // The Cancel button: a second click changes nothing.
  void CancelClick();
  // The replace question; true only when the user chose Yes.
  bool ConfirmReplace(const std::string& question);
};

// The progress window: caption, status line, bar and Cancel. Closing it
// with its close box only hides it; the transfer goes on.
class TSendWindow : public QWidget {
  Q_OBJECT
 public:
  TSendWindow(QWidget* owner, const QString& caption, TUploadProgress& progress);
  QLabel* StatusLabel() const { return statusLabel_; }
  QProgressBar* Bar() const { return bar_; }
  QPushButton* CancelButton() const { return cancelButton_; }

 private:
  QLabel* statusLabel_ = nullptr;
  QProgressBar* bar_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
};

// Copies localPath into the configured console folder as remoteName. With no
// console address saved, the connection dialog opens first. message gets the
// outcome on every return (the uploader's text, or "No console configured.");
// the caller shows it. Refused while another send is running.
bool SendFileToConsole(QWidget* owner, const std::filesystem::path& localPath, std::u16string_view remoteName,
                       std::string& message);
bool SendFileToConsole(QWidget* owner, const std::filesystem::path& localPath, std::u16string_view remoteName,
                       std::string& message, const TConsoleLinkSetup& setup);

// Runs one upload under the single busy flag: refused with a message (and
// the running send's window shown) while another runs; the flag is held
// until send returns, whichever way it ends.
bool RunConsoleSend(std::string& message, const std::function<bool()>& send);
// True while a send runs. Whatever would close the window that owns the send,
// close the project or start another send checks this first and refuses.
bool IsConsoleSendRunning();
// The running send's window (null when none, or when it is gone).
TSendWindow* RunningSendWindow();
// Brings the running send's window back into view (also after its close
// box hid it), so the user sees what is holding things up.
void ShowRunningSend();

}  // namespace kvl
