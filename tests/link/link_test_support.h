#pragma once
// Helpers for the console link tests: a fresh temporary folder, and the
// loopback FTP server (tests/link/ftp_server.py) run as a child process that
// is stopped when the object goes, and dies with the test process anyway.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace kvl::test {

using kvl::test::TempDir;

struct FtpServerConfig {
  std::filesystem::path home;
  std::vector<std::string> users = {"kvl:wbn:elradfmw"};  // name:password:permissions
  int rnfrCode = 0;                                        // 0: the server's real answer
  std::filesystem::path commandLog;                        // empty: no log
  bool noConnectBack = false;                              // never open the data connection
  std::string stallAt;                                     // from this command on, no reply at all
  std::string stallAfter;                                  // no reply after the one to this command
  bool noFinalReply = false;                               // takes the file, never sends the 226
  long stopReadingAfter = 0;                               // bytes of file data read, then no more (small buffer)
  bool refuseData = false;                                 // STOR creates the file, then 425
  bool dropAfterCwd = false;                               // closes the connection after the first CWD
  bool interimBeforeFinal = false;                         // 110 once the file is in, the 226 1.5 s later
  long interimEveryMs = 0;                                 // 110 every so often once the file is in, never the 226
  std::string finalReply;                                  // in place of the 226 once the file is in
  bool splitFinalReply = false;                            // the 226 in two pieces, 0.9 s apart
  // In place of the 226 once the file is in, in turn: "send:TEXT" (sent as
  // it is), "wait:SECONDS", "close" (the control connection).
  std::vector<std::string> finalSteps;
  std::string storReply;  // the answer to STOR itself, before any data connection
  // "PORT" or "STOR": the console opens the data connection at that command
  // all the same, and then answers STOR with storReply.
  std::string storReplyConnected;
};

class FtpTestServer {
 public:
  FtpTestServer() = default;
  ~FtpTestServer() { Stop(); }
  FtpTestServer(const FtpTestServer&) = delete;
  FtpTestServer& operator=(const FtpTestServer&) = delete;

  // Starts the server and waits for its port; false with a reason on failure.
  bool Start(const FtpServerConfig& config, std::string& error);
  void Stop();
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int stdinFd_ = -1;
  int port_ = 0;
};

// A loopback port with nothing listening on it.
int ClosedLoopbackPort();

// A loopback listener that takes connections (the kernel completes them) and
// never says a word. With handshakeNeverCompletes its queue is kept full, so
// that a connect waits as for a console that is switched off.
class SilentListener {
 public:
  explicit SilentListener(bool handshakeNeverCompletes = false);
  ~SilentListener();
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::vector<int> queueFillers_;
};

std::string ReadText(const std::filesystem::path& path);
void WriteText(const std::filesystem::path& path, const std::string& text);

}  // namespace kvl::test
