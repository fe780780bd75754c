#pragma once
// Runs part of a test in a forked child: with a time limit, so a call that
// would block fails the test instead of hanging the suite, and optionally as
// an unprivileged user, so permission cases hold also when the suite runs as
// root (as it does in CI).
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

namespace kvl::test {

inline constexpr uid_t kUnprivilegedId = 65534;  // nobody

// When running as root, gives a folder tree (links included) to the
// unprivileged user so that a dropped child can work in it.
inline void HandTreeToChild(const std::filesystem::path& root) {
  if (::geteuid() != 0) return;
  (void)::lchown(root.c_str(), kUnprivilegedId, kUnprivilegedId);
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    (void)::lchown(it->path().c_str(), kUnprivilegedId, kUnprivilegedId);
}

// Runs body in a child process and gives its exit code: the body's result,
// 125 when the privileges could not be dropped, or -1 when the child was
// killed (the time limit among others). The child leaves with _exit, so no
// test state of the parent runs twice.
inline int RunInChild(const std::function<int()>& body, bool unprivileged, unsigned seconds = 5) {
  const pid_t pid = ::fork();
  if (pid < 0) return -2;
  if (pid == 0) {
    ::alarm(seconds);
    if (unprivileged && ::geteuid() == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setresgid(kUnprivilegedId, kUnprivilegedId, kUnprivilegedId) != 0 ||
          ::setresuid(kUnprivilegedId, kUnprivilegedId, kUnprivilegedId) != 0)
        ::_exit(125);
    }
    ::_exit(body());
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -2;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs a call that reports through a message as an unprivileged user (in a
// child when running as root, where permission refusals do not bite) and
// gives its message; "(succeeded)" when it did not fail, "(no child)" when
// the child could not be run. Hand the files it needs to the child first.
inline std::string FailureMessageAsUser(const std::function<bool(std::string&)>& call) {
  if (::geteuid() != 0) {
    std::string message;
    return call(message) ? std::string("(succeeded)") : message;
  }
  int fds[2];
  if (::pipe(fds) != 0) return "(no child)";
  const int code = RunInChild(
      [&] {
        ::close(fds[0]);
        std::string message;
        const bool ok = call(message);
        if (ok) message = "(succeeded)";
        for (size_t done = 0; done < message.size();) {
          const ssize_t n = ::write(fds[1], message.data() + done, message.size() - done);
          if (n <= 0) return 3;
          done += static_cast<size_t>(n);
        }
        return 0;
      },
      true);
  ::close(fds[1]);
  std::string message;
  char buffer[256];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    message.append(buffer, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  return code == 0 ? message : std::string("(no child)");
}

}  // namespace kvl::test
