/*
 * Decides whether a JPEG can be passed on unchanged and converts it if not. The check compares
 * size, coding and byte count with what is wanted; a mismatch sends the file through decoding,
 * stretching and a search over encoder qualities, while a match is read in as it stands.
 * Backgrounds first get their target size from the source's own size, then take the same path.
 * Failures come back as false with a text, but the check also returns false for a conforming file,
 * so its header error must be looked at before the file is copied.
 */
#include "package/jpeg_prep.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "common/file_io.h"
#include "common/game_file_type.h"
#include "package/jpeg_header.h"

namespace kvl {

namespace {

// A conforming file is copied into the package as it is, and no package is
// larger than this.
constexpr uint64_t kMaxConformingFileBytes = kPackageFileLimit;

constexpr int kLowestQuality = 25;
constexpr int kHighestQuality = 100;

}  // namespace

int64_t ImageBudgetBytes(int64_t budgetKb, int32_t defaultKb) {
  // Clamping comes before the narrowing cast, so a huge 64-bit budget cannot wrap. 100000 KB
  // becomes 65536 KB, or 67108864 bytes; -5 becomes 0 and so selects the default. The second clamp
  // bounds the default as well.
  const auto stored = static_cast<int32_t>(std::clamp<int64_t>(budgetKb, 0, kMaxImageBudgetKb));
  return std::clamp<int64_t>(BudgetKbOrDefault(stored, defaultKb), 0, kMaxImageBudgetKb) * 1024;
}

void BackgroundTargetSize(int32_t sourceWidth, int32_t sourceHeight, int32_t& targetWidth,
                          int32_t& targetHeight) {
  // The exact match must come first, since 256x192 would otherwise fall through to 512x384. One
  // large side is enough for the big size: 768x100 gives 768x576, while 767x575 gives 512x384.
  if (sourceWidth == 256 && sourceHeight == 192) {
    targetWidth = 256;
    targetHeight = 192;
  } else if (sourceWidth > 767 || sourceHeight > 575) {
    targetWidth = 768;
    targetHeight = 576;
  } else {
    targetWidth = 512;
    targetHeight = 384;
  }
}

int64_t FileSizeOf(const std::filesystem::path& path) {
  struct stat st {};
  // stat follows symbolic links, so a link to a regular file counts; folders and pipes give -1.
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool CheckJpegForConsole(const std::filesystem::path& path, int32_t wantedWidth,
                         int32_t wantedHeight, int64_t budgetBytes, std::string& reason,
                         std::string& headerError) {
  reason.clear();
  headerError.clear();
  // The header reader leaves these alone when the frame header is too short, and 0x0 then counts
  // as a size mismatch.
  int32_t width = 0;
  int32_t height = 0;
  bool baseline = true;
  if (!ReadJpegHeader(path, width, height, baseline, headerError)) return false;

  std::string text;
  if (width != wantedWidth || height != wantedHeight) {
    text = "the image is " + std::to_string(width) + "x" + std::to_string(height) +
           " and the console expects " + std::to_string(wantedWidth) + "x" +
           std::to_string(wantedHeight);
  }
  if (!baseline) {
    if (!text.empty()) text += ", and ";
    text += "it is a progressive JPEG, which the console cannot read";
  }
  // A wrong size or coding already forces a conversion, so the byte count is not looked at.
  if (!text.empty()) {
    reason = text;
    return true;
  }
  if (budgetBytes > 0) {
    const int64_t size = FileSizeOf(path);
    // A size of -1, from a file that has vanished meanwhile, is never over a positive budget; the
    // later read then reports the failure.
    if (size > budgetBytes) {
      // The size is rounded up so the text cannot contradict itself: 204801 bytes against 204800
      // reads as 201 KB over 200 KB, where rounding down would show 200 for both.
      reason = "it is " + std::to_string((size + 1023) / 1024) + " KB, over the " +
               std::to_string(budgetBytes / 1024) + " KB budget";
      return true;
    }
  }
  return false;
}

bool LoadJpegScaled(const std::filesystem::path& path, int32_t targetWidth, int32_t targetHeight,
                    RgbImage& bitmap, std::string& error, int* scaleUsed) {
  if (targetWidth <= 0 || targetHeight <= 0 || targetWidth > kMaxJpegTargetSide ||
      targetHeight > kMaxJpegTargetSide) {
    error = "Invalid target size.";
    return false;
  }
  // The scale comes from the decoder's own reading of the frame header, so a
  // file whose markers our walk cannot follow is still decoded scaled down.
  std::string reason;
  if (!DecodeJpegFileToSize(path, targetWidth, targetHeight, JpegDecodeOptions{}, bitmap, reason,
                            scaleUsed)) {
    error = reason;
    return false;
  }
  return true;
}

bool EncodeJpegAtQuality(const RgbImage& bitmap, int quality, ByteBuffer* out, int64_t& size,
                         std::string& error) {
  ByteBuffer bytes;
  std::string reason;
  if (!EncodeBaselineJpeg(bitmap, quality, bytes, reason)) {
    error = "Cannot encode image: " + reason;
    return false;
  }
  // The size is taken before the move, which gives the buffer away. With a null out the caller
  // learns the size alone.
  size = static_cast<int64_t>(bytes.size());
  if (out != nullptr) *out = std::move(bytes);
  return true;
}

bool EncodeJpegToBudget(const RgbImage& bitmap, int64_t budgetBytes, ByteBuffer& out,
                        int& quality, std::string& error) {
  out.clear();
  quality = 0;
  if (!bitmap.IsValid()) {
    error = "No image to encode.";
    return false;
  }
  int64_t size = 0;
  if (!EncodeJpegAtQuality(bitmap, kHighestQuality, &out, size, error)) return false;
  if (size <= budgetBytes) {
    quality = kHighestQuality;
    return true;
  }

  // Output shrinks as the quality falls: binary search for the highest fit.
  int low = kLowestQuality;
  // The range closes in around the highest fit. The first try is (25 + 100) / 2 = 62; if that
  // fits, low is 63 and 81 is next; if 81 is too large, high is 80 and 71 follows.
  int high = kHighestQuality;
  int bestQuality = 0;
  ByteBuffer best;
  ByteBuffer scratch;
  while (low <= high) {
    const int mid = (low + high) / 2;
    if (!EncodeJpegAtQuality(bitmap, mid, &scratch, size, error)) return false;
    if (size <= budgetBytes) {
      // Each fit is at a higher quality than the one before, so it replaces best. The swap avoids
      // a copy, and scratch is overwritten by the next try.
      best.swap(scratch);
      bestQuality = mid;
      low = mid + 1;
    } else {
      high = mid - 1;
    }
  }
  // Zero means no try fitted, since the search starts at 25. Until this point out still holds the
  // quality 100 bytes, which were over budget.
  if (bestQuality > 0) {
    out.swap(best);
    quality = bestQuality;
    return true;
  }
  // Nothing fits: the smallest the console is given is quality 25, over budget.
  if (!EncodeJpegAtQuality(bitmap, kLowestQuality, &out, size, error)) return false;
  quality = kLowestQuality;
  return true;
}

bool LoadScaleAndEncode(const std::filesystem::path& path, int32_t targetWidth,
                        int32_t targetHeight, int64_t budgetBytes, ByteBuffer& out, int& quality,
                        std::string& error) {
  RgbImage bitmap;
  if (!LoadJpegScaled(path, targetWidth, targetHeight, bitmap, error)) return false;
  return EncodeJpegToBudget(bitmap, budgetBytes, out, quality, error);
}

bool PrepareJpegForConsole(const std::filesystem::path& path, int32_t wantedWidth,
                           int32_t wantedHeight, int64_t budgetBytes, ByteBuffer& out,
                           std::string& error) {
  out.clear();
  if (path.empty() || FileSizeOf(path) < 0) {
    // Callers show this text; a silent failure would leave them nothing to
    // say. The reader's own reason tells a folder from a missing file.
    error = path.empty() ? std::string() : FileOpenFailure(path);
    if (error.empty()) error = std::strerror(ENOENT);
    return false;
  }
  std::string reason;
  std::string headerError;
  if (CheckJpegForConsole(path, wantedWidth, wantedHeight, budgetBytes, reason, headerError)) {
    int quality = 0;
    return LoadScaleAndEncode(path, wantedWidth, wantedHeight, budgetBytes, out, quality, error);
  }
  // Reached both for a conforming file and for an unreadable header; the error text alone tells
  // them apart.
  if (!headerError.empty()) {
    error = headerError;
    return false;
  }
  std::string readError;
  if (ReadWholeFile(path, kMaxConformingFileBytes, out, readError) != ReadStatus::Ok) {
    // Cleared so that a failed read leaves no partial bytes with the caller.
    out.clear();
    error = readError;
    return false;
  }
  return true;
}

bool PrepareBackgroundJpeg(const std::filesystem::path& path, int64_t budgetKb, ByteBuffer& out,
                           std::string& error) {
  int32_t width = 0;
  int32_t height = 0;
  bool baseline = true;
  std::string headerError;
  // Used when the header cannot be read. That error is dropped here because PrepareJpegForConsole
  // reads the header again and reports it.
  int32_t targetWidth = 512;
  int32_t targetHeight = 384;
  if (ReadJpegHeader(path, width, height, baseline, headerError)) {
    BackgroundTargetSize(width, height, targetWidth, targetHeight);
  }
  const int64_t budgetBytes = ImageBudgetBytes(budgetKb, kBackgroundDefaultBudgetKb);
  return PrepareJpegForConsole(path, targetWidth, targetHeight, budgetBytes, out, error);
}

}  // namespace kvl
