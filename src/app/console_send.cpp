#include "app/console_send.h"

#include "link/send_window.h"

namespace kvl {

namespace {
TKvSendFileFn& Hook() {
  static TKvSendFileFn hook;
  return hook;
}
}  // namespace

bool KvSendFileToConsole(QWidget* owner, const std::filesystem::path& localPath, std::u16string_view remoteName,
                         std::string& message) {
  if (!Hook()) return SendFileToConsole(owner, localPath, remoteName, message);
  // The stand-in uploader holds the same busy flag as the real one.
  return RunConsoleSend(message, [&] { return Hook()(owner, localPath, remoteName, message); });
}

bool KvConsoleSendRunning() { return IsConsoleSendRunning(); }

void SetSendFileToConsoleForTests(TKvSendFileFn fn) { Hook() = std::move(fn); }

}  // namespace kvl
