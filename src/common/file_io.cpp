#include "common/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

namespace kvl {

namespace {
RenameHook g_renameHook;

std::string ErrnoText(int err) { return std::strerror(err); }
}  // namespace

void SetRenameHookForTests(RenameHook hook) { g_renameHook = std::move(hook); }

ReadStatus ReadWholeFile(const std::filesystem::path& path, uint64_t limit, ByteBuffer& out,
                         std::string& error) {
  out.clear();
  error.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    error = ErrnoText(err);
    return err == ENOENT ? ReadStatus::NotFound : ReadStatus::Error;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? ErrnoText(EISDIR) : "Not a regular file";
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

namespace {

// Creates a new temporary file beside path; returns its descriptor or -1.
int CreateTempBeside(const std::filesystem::path& path, std::filesystem::path& tmp, std::string& error) {
  std::filesystem::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  std::random_device rd;
  for (int attempt = 0; attempt < 16; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(rd()));
    // Cut long names so the temporary name stays within the 255-byte limit.
    std::string name = ".";
    name += path.filename().string().substr(0, 200);
    name += suffix;
    tmp = dir / name;
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      // Keep the mode of a file we replace.
      struct stat st {};
      if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::fchmod(fd, st.st_mode & 07777);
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
  std::filesystem::path tmp;
  int fd = CreateTempBeside(path, tmp, error);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, bytes.data(), bytes.size(), error);
  return FinishTemp(fd, ok, tmp, path, error);
}

bool CopyFileAtomic(const std::filesystem::path& from, const std::filesystem::path& to, std::string& error) {
  error.clear();
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    error = ErrnoText(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? ErrnoText(EISDIR) : "Not a regular file";
    ::close(in);
    return false;
  }
  std::filesystem::path tmp;
  int fd = CreateTempBeside(to, tmp, error);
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
  return FinishTemp(fd, ok, tmp, to, error);
}

std::string LowerExtension(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

}  // namespace kvl
