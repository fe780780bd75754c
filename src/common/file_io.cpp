#include "common/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <system_error>
#include <vector>

namespace kvl {

namespace {
RenameHook g_renameHook;

std::string ErrnoText(int err) { return std::strerror(err); }

// O_NONBLOCK: opening a named pipe must not wait for a writer; anything but a
// regular file is refused right after the open.
int OpenForReading(const std::filesystem::path& path) {
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
}

// Refuses an open descriptor that is not a regular file.
bool CheckRegular(int fd, std::string& error) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    error = ErrnoText(errno);
    return false;
  }
  if (S_ISREG(st.st_mode)) return true;
  error = S_ISDIR(st.st_mode) ? ErrnoText(EISDIR) : "Not a regular file";
  return false;
}

// The descriptor of a regular file opened for reading, or -1 with the reason
// and the status a read gives.
int OpenRegularFile(const std::filesystem::path& path, std::string& error, ReadStatus& status) {
  const int fd = OpenForReading(path);
  if (fd < 0) {
    const int err = errno;
    error = ErrnoText(err);
    status = err == ENOENT ? ReadStatus::NotFound : ReadStatus::Error;
    return -1;
  }
  if (!CheckRegular(fd, error)) {
    ::close(fd);
    status = ReadStatus::Error;
    return -1;
  }
  return fd;
}
}  // namespace

void SetRenameHookForTests(RenameHook hook) { g_renameHook = std::move(hook); }

ReadStatus ReadWholeFile(const std::filesystem::path& path, uint64_t limit, ByteBuffer& out,
                         std::string& error) {
  out.clear();
  error.clear();
  ReadStatus status = ReadStatus::Ok;
  const int fd = OpenRegularFile(path, error, status);
  if (fd < 0) return status;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    error = ErrnoText(errno);
    ::close(fd);
    return ReadStatus::Error;
  }
  if (static_cast<uint64_t>(st.st_size) > limit) {
    ::close(fd);
    error = "File is too large";
    return ReadStatus::TooLarge;
  }
  out.resize(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  while (got < out.size()) {
    ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = ErrnoText(errno);
      ::close(fd);
      out.clear();
      return ReadStatus::Error;
    }
    if (n == 0) break;  // the file shrank while we read it
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  out.resize(got);
  return ReadStatus::Ok;
}

std::string FileOpenFailure(const std::filesystem::path& path) {
  std::string error;
  ReadStatus status = ReadStatus::Ok;
  const int fd = OpenRegularFile(path, error, status);
  if (fd >= 0) ::close(fd);
  return error;
}

namespace {

constexpr const char* kTempSuffix = ".kvl-tmp";
constexpr std::size_t kMaxTempPrefixBytes = 200;
constexpr time_t kStaleTempSeconds = 3600;

// The part of a temporary name that names its target: the file name, or for
// a long one its start and a hash of the whole, so temporary names stay
// within the 255-byte limit and still tell one target from another.
std::string TempPrefix(const std::filesystem::path& target) {
  std::string name = target.filename().string();
  if (name.size() <= kMaxTempPrefixBytes) return "." + name + ".";
  uint32_t hash = 2166136261u;  // FNV-1a
  for (unsigned char c : name) hash = (hash ^ c) * 16777619u;
  char tail[16];
  std::snprintf(tail, sizeof tail, "~%08x", static_cast<unsigned>(hash));
  return "." + name.substr(0, kMaxTempPrefixBytes - 20) + tail + ".";
}

std::filesystem::path FolderOf(const std::filesystem::path& path) {
  std::filesystem::path dir = path.parent_path();
  return dir.empty() ? std::filesystem::path(".") : dir;
}

// A save interrupted by a crash leaves ".<name>.<pid>.<8 hex>.kvl-tmp" behind.
// One of this target is stale when its process is gone (or is this one: the
// program writes one file at a time) or when it is older than an hour.
void RemoveStaleTemps(const std::filesystem::path& target) {
  const std::string prefix = TempPrefix(target);
  const std::string suffix = kTempSuffix;
  const std::filesystem::path dir = FolderOf(target);
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> stale;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    // The middle is "<pid>.<8 hex digits>".
    const std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    const std::size_t dot = middle.find('.');
    if (dot == 0 || dot == std::string::npos || middle.size() - dot - 1 != 8 || dot > 10) continue;
    if (middle.find_first_not_of("0123456789") != dot) continue;
    if (middle.find_first_not_of("0123456789abcdef", dot + 1) != std::string::npos) continue;
    const long pid = std::strtol(middle.substr(0, dot).c_str(), nullptr, 10);
    struct stat st {};
    if (::lstat((dir / name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const bool gone = pid == ::getpid() || pid <= 0 || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH);
    const bool old = std::time(nullptr) - st.st_mtime > kStaleTempSeconds;
    if (gone || old) stale.push_back(name);
  }
  ::closedir(d);
  for (const std::string& name : stale) ::unlink((dir / name).c_str());
}

// The file a save really changes: symbolic links are followed to their
// target, also one that does not exist yet, so a link stays a link.
bool ResolveLinks(const std::filesystem::path& path, std::filesystem::path& target, std::string& error) {
  target = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    std::error_code ec;
    std::filesystem::path next = std::filesystem::read_symlink(target, ec);
    if (ec) {
      error = ec.message();
      return false;
    }
    target = next.is_absolute() ? next : FolderOf(target) / next;
  }
  error = ErrnoText(ELOOP);
  return false;
}

// rename() would replace a file the user may not write whenever its folder
// is writable; such a file is refused instead. A file without any write bit
// counts as read-only also for root.
bool CheckWritable(const std::filesystem::path& target, std::string& error) {
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) return true;  // a new file
  if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
    error = ErrnoText(errno);
    return false;
  }
  if (S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0) {
    error = ErrnoText(EACCES);
    return false;
  }
  return true;
}

// Resolves links, refuses a read-only target, removes stale temporary files
// of the target and creates a new one beside it; returns its descriptor or -1.
int CreateTempBeside(const std::filesystem::path& path, std::filesystem::path& target, std::filesystem::path& tmp,
                     std::string& error) {
  if (!ResolveLinks(path, target, error) || !CheckWritable(target, error)) return -1;
  RemoveStaleTemps(target);
  const std::filesystem::path dir = FolderOf(target);
  const std::string prefix = TempPrefix(target);
  std::random_device rd;
  for (int attempt = 0; attempt < 16; ++attempt) {
    char middle[40];
    std::snprintf(middle, sizeof middle, "%ld.%08x", static_cast<long>(::getpid()), static_cast<unsigned>(rd()));
    tmp = dir / (prefix + middle + kTempSuffix);
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      // Keep the mode of a file we replace.
      struct stat st {};
      if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::fchmod(fd, st.st_mode & 07777);
      return fd;
    }
    if (errno != EEXIST) break;
  }
  error = ErrnoText(errno);
  return -1;
}

bool WriteAll(int fd, const uint8_t* data, std::size_t size, std::string& error) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = ErrnoText(errno);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Syncs and closes fd, then renames tmp over path; removes tmp on any failure.
bool FinishTemp(int fd, bool ok, const std::filesystem::path& tmp, const std::filesystem::path& path,
                std::string& error) {
  if (ok && ::fsync(fd) != 0) {
    error = ErrnoText(errno);
    ok = false;
  }
  if (::close(fd) != 0 && ok) {
    error = ErrnoText(errno);
    ok = false;
  }
  if (ok && g_renameHook && !g_renameHook(tmp, path)) {
    error = ErrnoText(EACCES);
    ok = false;
  }
  if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) {
    error = ErrnoText(errno);
    ok = false;
  }
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}

}  // namespace

bool WriteFileAtomic(const std::filesystem::path& path, ByteView bytes, std::string& error) {
  error.clear();
  std::filesystem::path target, tmp;
  int fd = CreateTempBeside(path, target, tmp, error);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, bytes.data(), bytes.size(), error);
  return FinishTemp(fd, ok, tmp, target, error);
}

bool CheckWriteTarget(const std::filesystem::path& path, std::string& error) {
  error.clear();
  std::filesystem::path target;
  if (!ResolveLinks(path, target, error) || !CheckWritable(target, error)) return false;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    error = ErrnoText(EISDIR);
    return false;
  }
  // The temporary file is made in the folder, then renamed there.
  const std::filesystem::path dir = FolderOf(target);
  int err = 0;
  if (::stat(dir.c_str(), &st) != 0) err = errno;
  else if (!S_ISDIR(st.st_mode)) err = ENOTDIR;
  else if (::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0) err = errno;
  if (err == 0) return true;
  error = ErrnoText(err);
  return false;
}

bool ResolveWriteTarget(const std::filesystem::path& path, std::filesystem::path& target, std::string& error) {
  error.clear();
  return ResolveLinks(path, target, error);
}

bool FilesHoldSameBytes(const std::filesystem::path& a, const std::filesystem::path& b) {
  const int fa = OpenForReading(a);
  const int fb = fa < 0 ? -1 : OpenForReading(b);
  bool same = fa >= 0 && fb >= 0;
  struct stat sa {}, sb {};
  if (same) same = ::fstat(fa, &sa) == 0 && ::fstat(fb, &sb) == 0 && S_ISREG(sa.st_mode) && S_ISREG(sb.st_mode) &&
                   sa.st_size == sb.st_size;
  std::vector<uint8_t> bufA(1 << 16), bufB(1 << 16);
  while (same) {
    const ssize_t n = ::read(fa, bufA.data(), bufA.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      same = n == 0 && ::read(fb, bufB.data(), 1) == 0;
      break;
    }
    std::size_t got = 0;
    while (same && got < static_cast<std::size_t>(n)) {
      const ssize_t m = ::read(fb, bufB.data() + got, static_cast<std::size_t>(n) - got);
      if (m < 0 && errno == EINTR) continue;
      if (m <= 0) same = false;
      else got += static_cast<std::size_t>(m);
    }
    same = same && std::memcmp(bufA.data(), bufB.data(), static_cast<std::size_t>(n)) == 0;
  }
  if (fa >= 0) ::close(fa);
  if (fb >= 0) ::close(fb);
  return same;
}

bool CopyFileAtomic(const std::filesystem::path& from, const std::filesystem::path& to, std::string& error) {
  error.clear();
  int in = OpenForReading(from);
  if (in < 0) {
    error = ErrnoText(errno);
    return false;
  }
  if (!CheckRegular(in, error)) {
    ::close(in);
    return false;
  }
  std::filesystem::path target, tmp;
  int fd = CreateTempBeside(to, target, tmp, error);
  if (fd < 0) {
    ::close(in);
    return false;
  }
  bool ok = true;
  std::vector<uint8_t> buf(1 << 16);
  for (;;) {
    ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      error = ErrnoText(errno);
      ok = false;
      break;
    }
    if (n == 0) break;
    if (!WriteAll(fd, buf.data(), static_cast<std::size_t>(n), error)) {
      ok = false;
      break;
    }
  }
  ::close(in);
  return FinishTemp(fd, ok, tmp, target, error);
}

std::string FileErrorText(std::string_view what, const std::filesystem::path& path, std::string_view reason) {
  std::string text(what);
  if (!path.empty()) {
    if (!text.empty()) text += ' ';
    text += path.string();
  }
  if (!text.empty()) text += ": ";
  text += reason;
  return text;
}

bool IsSameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  if (a.empty() || b.empty()) return false;
  struct stat sa{}, sb{};
  if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  std::error_code ea, eb;
  const std::filesystem::path ca = std::filesystem::weakly_canonical(std::filesystem::absolute(a, ea), ea);
  const std::filesystem::path cb = std::filesystem::weakly_canonical(std::filesystem::absolute(b, eb), eb);
  if (ea || eb) return a == b;
  return ca == cb;
}

bool MakeFolders(const std::filesystem::path& folder, std::string& reason) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (!ec && !std::filesystem::is_directory(folder, ec) && !ec) ec = std::make_error_code(std::errc::not_a_directory);
  if (!ec) return true;
  reason = ec.message();
  return false;
}

std::string LowerExtension(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

}  // namespace kvl
