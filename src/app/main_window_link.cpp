// The console link's commands: the connection dialog, and the guard that
// keeps the window open while a file is being sent to the console.
#include <QCloseEvent>

#include "app/main_window.h"
#include "link/console_connection_dialog.h"
#include "link/send_window.h"

namespace kvl {

void TForm4::OpenConsoleConnection() { EditConsoleConnection(this); }

bool TForm4::ConsoleSendBlocksClose() {
  if (!IsConsoleSendRunning()) return false;
  // The transfer runs inside this window's event handling; closing now
  // would free what it uses. The user sees the send window instead.
  ShowRunningSend();
  return true;
}

}  // namespace kvl
