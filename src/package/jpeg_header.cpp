/*
 * Steps from marker to marker to find the frame header, from which it takes the pixel size and the
 * baseline flag. One template walk serves both entry points and sees the bytes only through a
 * fetch callback, so memory and file input differ just in that callback. A file is walked first
 * over its opening bytes in memory, then again from the start over its full length if that ended
 * without a frame header and more bytes exist. Both entry points check the start marker first,
 * because the walk begins just past it.
 */
#include "package/jpeg_header.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kvl {

namespace {

constexpr uint64_t kFirstPassBytes = 262144;
// Must stay at least 4, the largest fetch the walk makes, or every read through the window would
// fail.
constexpr std::size_t kWindowBytes = 4096;

const char kNotJpeg[] = "Not a valid JPEG file.";
const char kBadStructure[] = "Unrecognised JPEG structure.";
const char kNoFrame[] = "Could not find a JPEG image header (SOF marker).";

// NotFound is the one result that more bytes can change, so the file reader retries on it alone;
// BadStructure would come out the same again.
enum class Walk { Found, NotFound, BadStructure, ReadError };

// These markers have no length field after them, so the walk must step over just their two bytes.
bool IsStandalone(uint8_t code) {
  return code == 0xD8 || code == 0xD9 || (code >= 0xD0 && code <= 0xD7) || code == 0x01;
}

// C4, C8 and CC lie inside the SOF range but are not frame headers: C4 holds Huffman tables and CC
// arithmetic coding conditions.
bool IsFrameHeader(uint8_t code) {
  return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
}

// Walks the markers of the first `avail` bytes; fetch(offset, n, dst) copies
// n bytes that lie inside them.
template <class Fetch>
Walk WalkMarkers(uint64_t avail, Fetch&& fetch, int32_t& width, int32_t& height, bool& baseline) {
  uint64_t offset = 2;
  while (offset + 4 <= avail) {
    uint8_t head[4];
    if (!fetch(offset, 4, head)) return Walk::ReadError;
    if (head[0] != 0xFF) return Walk::BadStructure;
    const uint8_t code = head[1];
    if (IsStandalone(code)) {
      offset += 2;
      continue;
    }
    // The length is big-endian and counts its own two bytes but not the marker, so the next marker
    // is at offset + 2 + length. A segment at 2 with length 16 leads to 20.
    const uint64_t length = (static_cast<uint64_t>(head[2]) << 8) | head[3];
    // A segment that runs past avail ends the walk even if it is a frame header, so the size fetch
    // below stays within bounds.
    if (length < 2 || offset + 2 + length > avail) return Walk::NotFound;
    if (IsFrameHeader(code)) {
      // Two length bytes, one precision byte, then height and width of two bytes each make 7.
      // Height comes first, at offset + 5.
      if (length >= 7) {
        uint8_t size[4];
        if (!fetch(offset + 5, 4, size)) return Walk::ReadError;
        height = (size[0] << 8) | size[1];
        width = (size[2] << 8) | size[3];
      }
      baseline = code == 0xC0;
      return Walk::Found;
    }
    // Compressed data follows the start of scan, and it cannot be stepped over by segment lengths.
    if (code == 0xDA) return Walk::NotFound;
    offset += 2 + length;
  }
  return Walk::NotFound;
}

bool HasJpegStart(const uint8_t* p, uint64_t n) { return n >= 4 && p[0] == 0xFF && p[1] == 0xD8; }

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Reads exactly n bytes at offset; false on a read error or an early end.
bool ReadAt(int fd, uint64_t offset, std::size_t n, uint8_t* dst, int& err) {
  // pread may return fewer bytes than asked, so the loop continues from what has arrived; an
  // interrupted call is simply repeated.
  std::size_t got = 0;
  while (got < n) {
    ssize_t r = ::pread(fd, dst + got, n - got, static_cast<off_t>(offset + got));
    if (r < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return false;
    }
    if (r == 0) {
      err = EIO;  // the file shrank under us
      return false;
    }
    got += static_cast<std::size_t>(r);
  }
  return true;
}

}  // namespace

bool ParseJpegHeader(ByteView bytes, int32_t& width, int32_t& height, bool& baseline,
                     std::string& message) {
  baseline = true;
  if (!HasJpegStart(bytes.data(), bytes.size())) {
    message = kNotJpeg;
    return false;
  }
  auto fetch = [&](uint64_t offset, std::size_t n, uint8_t* dst) {
    std::memcpy(dst, bytes.data() + offset, n);
    return true;
  };
  // This fetch cannot fail, so the default case stands for NotFound.
  switch (WalkMarkers(bytes.size(), fetch, width, height, baseline)) {
    case Walk::Found:
      return true;
    case Walk::BadStructure:
      message = kBadStructure;
      return false;
    default:
      message = kNoFrame;
      return false;
  }
}

bool ReadJpegHeader(const std::filesystem::path& path, int32_t& width, int32_t& height,
                    bool& baseline, std::string& message) {
  baseline = true;
  Fd file;
  // Non-blocking: opening a pipe would otherwise wait for a writer; only
  // regular files are read.
  file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat st {};
  int err = 0;
  if (file.fd < 0) {
    // errno is saved at once, before another call can change it.
    err = errno;
  } else if (::fstat(file.fd, &st) != 0) {
    err = errno;
  } else if (S_ISDIR(st.st_mode)) {
    err = EISDIR;
  } else if (!S_ISREG(st.st_mode)) {
    err = EINVAL;
  }
  if (err != 0) {
    message = std::strerror(err);
    return false;
  }
  const uint64_t fileSize = static_cast<uint64_t>(st.st_size);

  // First pass: the start of the file, which holds the frame header of nearly
  // every JPEG.
  const uint64_t firstBytes = fileSize < kFirstPassBytes ? fileSize : kFirstPassBytes;
  ByteBuffer head(static_cast<std::size_t>(firstBytes));
  // An empty file skips the read and is then turned down by the start check, which tests the size
  // before looking at any byte.
  if (firstBytes > 0 && !ReadAt(file.fd, 0, head.size(), head.data(), err)) {
    message = std::strerror(err);
    return false;
  }
  if (!HasJpegStart(head.data(), head.size())) {
    message = kNotJpeg;
    return false;
  }
  auto fromHead = [&](uint64_t offset, std::size_t n, uint8_t* dst) {
    std::memcpy(dst, head.data() + offset, n);
    return true;
  };
  Walk result = WalkMarkers(firstBytes, fromHead, width, height, baseline);
  if (result == Walk::NotFound && firstBytes < fileSize) {
    // Large metadata before the frame header: walk the whole file, reading only
    // the segment headers (through a small window) instead of loading it.
    uint64_t windowStart = 0;
    std::size_t windowSize = 0;
    ByteBuffer window(kWindowBytes);
    auto fromFile = [&](uint64_t offset, std::size_t n, uint8_t* dst) {
      // A fetch that crosses the end of the first pass goes to the window whole: 4 bytes at 262142
      // end at 262146, past 262144.
      if (offset + n <= firstBytes) return fromHead(offset, n, dst);
      if (offset < windowStart || offset + n > windowStart + windowSize) {
        const uint64_t left = fileSize - offset;
        windowStart = offset;
        windowSize = static_cast<std::size_t>(left < kWindowBytes ? left : kWindowBytes);
        if (windowSize < n || !ReadAt(file.fd, offset, windowSize, window.data(), err)) {
          // Marks the window as empty, so a later fetch cannot use bytes from a failed load.
          windowSize = 0;
          if (err == 0) err = EIO;
          return false;
        }
      }
      std::memcpy(dst, window.data() + (offset - windowStart), n);
      return true;
    };
    result = WalkMarkers(fileSize, fromFile, width, height, baseline);
  }
  switch (result) {
    case Walk::Found:
      return true;
    case Walk::BadStructure:
      message = kBadStructure;
      return false;
    case Walk::ReadError:
      message = std::strerror(err);
      return false;
    case Walk::NotFound:
      break;
  }
  message = kNoFrame;
  return false;
}

}  // namespace kvl
