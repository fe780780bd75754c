/*
 * Turns a set of options into a command line for a Python FTP server, runs it as a child process,
 * and offers loopback sockets and whole-file text helpers beside it. The child's stdin and stdout
 * are pipes: the parent learns the port from the first line on stdout and holds the write end of
 * stdin until shutdown. The process id and that descriptor are the state shared between starting
 * and stopping, so the port is meaningful only after a successful start. The socket helpers share
 * one routine that lets the kernel choose a port.
 */
#include "link_test_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace kvl::test {

bool FtpTestServer::Start(const FtpServerConfig& config, std::string& error) {
  std::vector<std::string> args = {"/usr/bin/python3", KVL_SOURCE_DIR "/tests/link/ftp_server.py", "--home",
                                   config.home.string()};
  for (const std::string& user : config.users) {
    args.push_back("--user");
    args.push_back(user);
  }
  if (config.rnfrCode != 0) {
    args.push_back("--rnfr-code");
    args.push_back(std::to_string(config.rnfrCode));
  }
  if (config.noConnectBack) args.push_back("--no-connect-back");
  if (!config.stallAt.empty()) {
    args.push_back("--stall-at");
    args.push_back(config.stallAt);
  }
  if (!config.stallAfter.empty()) {
    args.push_back("--stall-after");
    args.push_back(config.stallAfter);
  }
  if (config.noFinalReply) args.push_back("--no-final-reply");
  if (config.stopReadingAfter > 0) {
    args.push_back("--stop-reading-after");
    args.push_back(std::to_string(config.stopReadingAfter));
  }
  if (config.refuseData) args.push_back("--refuse-data");
  if (config.dropAfterCwd) args.push_back("--drop-after-cwd");
  if (config.interimBeforeFinal) args.push_back("--interim-before-final");
  if (config.interimEveryMs > 0) {
    args.push_back("--interim-every");
    // The option is passed in seconds, so 250 ms becomes "0.250000".
    args.push_back(std::to_string(config.interimEveryMs / 1000.0));
  }
  if (!config.finalReply.empty()) {
    args.push_back("--final-reply");
    args.push_back(config.finalReply);
  }
  if (config.splitFinalReply) args.push_back("--split-final-reply");
  if (!config.finalSteps.empty()) {
    args.push_back("--final-steps");
    args.insert(args.end(), config.finalSteps.begin(), config.finalSteps.end());
  }
  if (!config.storReply.empty()) {
    args.push_back("--stor-reply");
    args.push_back(config.storReply);
  }
  if (!config.storReplyConnected.empty()) {
    args.push_back("--stor-reply-connected");
    args.push_back(config.storReplyConnected);
  }
  if (!config.commandLog.empty()) {
    args.push_back("--log");
    args.push_back(config.commandLog.string());
  }
  // These pointers borrow the strings' own buffers, so args must not change from here until execv,
  // which also needs the closing null pointer.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // Starting at -1 lets closePipes skip the ends that were never opened, as when the second pipe2
  // fails.
  int in[2] = {-1, -1}, out[2] = {-1, -1};
  const auto closePipes = [&] {
    for (int fd : {in[0], in[1], out[0], out[1]})
      if (fd >= 0) ::close(fd);
  };
  // Close-on-exec keeps stray pipe ends out of the server. The dup2 copies on 0 and 1 do not
  // inherit the flag, so they survive execv.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
    closePipes();
    error = "pipe failed";
    return false;
  }
  const pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid < 0) {
    closePipes();
    error = "fork failed";
    return false;
  }
  if (pid == 0) {
    // The server must not outlive the test, even when the test crashes.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, no death signal would ever arrive; a changed
    // parent id reveals that case.
    if (::getppid() != parent) ::_exit(1);
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    int devnull = ::open("/dev/null", O_WRONLY);
    if (devnull >= 0) ::dup2(devnull, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  // Stored before the wait below, so that Stop() can end and reap the child if no port arrives.
  pid_ = pid;
  stdinFd_ = in[1];

  std::string line;
  // One deadline covers all reads: after 15 s of partial output, the next poll gets only the
  // remaining 5 s.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (line.find('\n') == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{out[0], POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[256];
    ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    line.append(buffer, static_cast<size_t>(n));
  }
  ::close(out[0]);
  // A prefix test that also catches a timeout or an early exit, since both can leave the line
  // empty.
  if (line.rfind("PORT ", 0) != 0) {
    error = "the FTP test server did not start: '" + line + "'";
    Stop();
    return false;
  }
  // For "PORT 2121\n", substr(5) gives "2121\n" and stoi stops at the newline.
  port_ = std::stoi(line.substr(5));
  return true;
}

// Can be called repeatedly, because both members are reset to -1. The child gets SIGTERM and about
// 3 s (300 waits of 10 ms) before SIGKILL, and is reaped either way.
void FtpTestServer::Stop() {
  if (stdinFd_ >= 0) ::close(stdinFd_);
  stdinFd_ = -1;
  // Passing -1 to kill would signal every process the user may signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  for (int i = 0; i < 300; ++i) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

namespace {
// Binding to port 0 makes the kernel pick a free port, which getsockname reads back. The socket is
// not listening yet, and the caller must close it.
int BoundLoopbackSocket(int& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}
}  // namespace

int ClosedLoopbackPort() {
  int port = 0;
  ::close(BoundLoopbackSocket(port));
  return port;
}

SilentListener::SilentListener(bool handshakeNeverCompletes) {
  fd_ = BoundLoopbackSocket(port_);
  ::listen(fd_, handshakeNeverCompletes ? 0 : 8);
  if (!handshakeNeverCompletes) return;
  // Connections nobody accepts fill the queue; the kernel then drops every
  // further connection request unanswered.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port_));
  // With a backlog of 0 Linux still queues one connection, so the first filler takes that place
  // and the second finds the queue full. Non-blocking sockets keep the constructor from hanging on
  // the latter.
  for (int i = 0; i < 2; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    queueFillers_.push_back(fd);
  }
}

SilentListener::~SilentListener() {
  // The fillers stay open until here because they hold the queue full.
  for (int fd : queueFillers_) ::close(fd);
  if (fd_ >= 0) ::close(fd_);
}

// A file that cannot be opened reads as an empty string; binary mode keeps line endings unchanged.
std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces existing content; the stream's destructor flushes it, so the text can be read back
// after return.
void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

}  // namespace kvl::test
