#include "app/console_send.h"

#include "link/send_window.h"

namespace kvl {

namespace {
TKvSendFileFn& Hook() {
  static TKvSendFileFn hook;
  return hook;
}
bool running = false;

// Clears the busy flag however the upload ends.
struct TRunningGuard {
  TRunningGuard() { running = true; }
  ~TRunningGuard() { running = false; }
  TRunningGuard(const TRunningGuard&) = delete;
  TRunningGuard& operator=(const TRunningGuard&) = delete;
};
}  // namespace

bool KvSendFileToConsole(QWidget* owner, const std::filesystem::path& localPath, std::u16string_view remoteName,
                         std::string& message) {
  TRunningGuard guard;
  if (Hook()) return Hook()(owner, localPath, remoteName, message);
  return SendFileToConsole(owner, localPath, remoteName, message);
}

bool KvConsoleSendRunning() { return running || IsConsoleSendRunning(); }

void SetSendFileToConsoleForTests(TKvSendFileFn fn) { Hook() = std::move(fn); }

}  // namespace kvl
