#pragma once
// The decisions behind the console link's two dialogs, without widgets: what
// the connection dialog stores, and what the send window shows for a
// progress report.
#include <cstdint>
#include <string>
#include <string_view>

#include "link/console_ftp.h"
#include "link/console_settings.h"

namespace kvl {

// Where the dialogs read and write the settings and how they talk FTP. The
// program uses the defaults; tests point them at a temporary folder and a
// loopback server.
struct TConsoleLinkSetup {
  TConsoleSettingsFiles files;
  TFtpOptions ftp;
};
TConsoleLinkSetup DefaultConsoleLinkSetup();

// What OK saves: address and folder trimmed, user name and password as typed.
TConsoleSettings ConnectionSettingsToSave(std::u16string_view host, std::u16string_view user,
                                          std::u16string_view password, std::u16string_view folder);

// Bytes rounded up to whole kilobytes (0 -> 0, 1 -> 1, 1024 -> 1, 1025 -> 2);
// a negative count reads as 0.
int64_t WholeKilobytes(int64_t bytes);

// The send window's bar and line for one progress report. Before any file
// data goes out (sent is kUploadNotStarted) it reads "Connecting..." over a
// marquee; then, without a known total, the bar stays a marquee; with one its
// range is 0..1000 and the position is clamped into it.
struct TSendProgressView {
  bool marquee = true;
  int position = 0;
  std::string text;
};
TSendProgressView SendProgressView(int64_t sent, int64_t total);

// The window's caption for a send to host (as loaded, not trimmed).
std::string SendWindowCaption(std::u16string_view host);

}  // namespace kvl
