#pragma once
// The program's only network code: the connection test and the one-file
// upload to the console's FTP server (active mode, binary, one file per
// connection). Both run on the calling thread; their progress callback, called
// several times a second from the first moment on, is where the caller keeps
// its window alive and can cancel.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "link/console_settings.h"

namespace kvl {

// sent: bytes sent so far, or kUploadNotStarted while connecting, logging in
// and checking the folder; total: the file's size, 0 when it could not be
// read (and for the connection test). Return false to cancel; after that the
// callback is not called again.
using TUploadProgressCallback = std::function<bool(int64_t sent, int64_t total)>;
inline constexpr int64_t kUploadNotStarted = -1;
// Gets the replace question; true replaces the file on the console, false
// cancels before any file data is sent.
using TUploadConfirmCallback = std::function<bool(const std::string& question)>;

// The console's port and the client's time-outs; tests shorten them.
struct TFtpOptions {
  int port = 21;
  long connectTimeoutMs = 6000;
  // Each wait for a reply, a stalled transfer, the console connecting back,
  // and the console's confirmation counted from the file's last byte.
  // libcurl counts the first two in whole seconds (rounded up).
  long readTimeoutMs = 15000;
  long closePauseMs = 400;  // pause after every session so the console can settle
};

// What went wrong, by kind; text is the server's reply or the client's own
// wording.
enum class TFtpFailureKind {
  LoginRefused,
  ConnectionRefused,
  TimedOut,  // before the console opened a data connection: the firewall advice
  DataConnectionRefused,  // the console could not connect back (425): the firewall advice; text is its reply
  NotResolved,
  Rejected,
  ConnectionLost,  // the connection broke while the file was going out
  StoppedTaking,   // the console opened the data connection, then took no more: sent of total went out
  Unconfirmed,     // the whole file went out and the console never confirmed it
  FileRejected,    // the console refused the file once the data had gone out; text is its reply
  Other
};
struct TFtpFailure {
  TFtpFailureKind kind = TFtpFailureKind::Other;
  std::string text;
  int64_t sent = 0;   // bytes of the file handed to the network (StoppedTaking)
  int64_t total = 0;  // the file's size, 0 when unknown (StoppedTaking)
};

inline constexpr std::string_view kMayBeIncomplete = "The file on the console may be incomplete.";

// The user text for a failure; host is the address as stored in the settings.
std::string FriendlyFtpError(const TFtpFailure& failure, std::u16string_view host);

// A file name for the console folder: not empty, no folder part (no / or \\)
// and not . or .., so that the file lands in the configured folder and
// nowhere else. False with the user's message.
bool CheckConsoleFileName(std::u16string_view name, std::string& message);

// Logs in and, when a folder other than "/" is set, changes into it. The
// progress callback (sent is always kUploadNotStarted) can stop the test.
bool TestConsoleConnection(const TConsoleSettings& settings, std::string& message,
                           const TFtpOptions& options = {}, const TUploadProgressCallback& onProgress = {});

// Sends the local file into the console folder under remoteName. With a
// confirm callback the console is first asked whether the file exists and the
// callback decides about replacing it; without one nothing is asked.
bool UploadFileToConsole(const TConsoleSettings& settings, const std::filesystem::path& localPath,
                         std::u16string_view remoteName, const TUploadProgressCallback& onProgress,
                         const TUploadConfirmCallback& onConfirm, std::string& message,
                         const TFtpOptions& options = {});

}  // namespace kvl
