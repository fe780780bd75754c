/*
 * Turns the raw bytes of a text file into UTF-16: ReadTextFile loads them under a size limit and
 * passes them to DecodeTextBytes, which picks a decoder from the first two or three bytes.
 */
#include "common/text_file.h"

#include <string_view>

#include "common/file_io.h"
#include "common/text_codec.h"

namespace kvl {

std::u16string DecodeTextBytes(ByteView bytes) {
  const std::size_t n = bytes.size();
  if (n >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    return Utf8ToUtf16(
        std::string_view(reinterpret_cast<const char*>(bytes.data()) + 3, n - 3));
  }
  if (n >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
    const bool little = bytes[0] == 0xFF;
    std::u16string text;
    text.reserve((n - 2) / 2 + 1);
    std::size_t i = 2;
    // With n = 5 the loop reads bytes 2 and 3 and stops at i = 4; that odd last byte is then the
    // one marked with a replacement character.
    for (; i + 1 < n; i += 2) {
      const uint8_t lo = little ? bytes[i] : bytes[i + 1];
      const uint8_t hi = little ? bytes[i + 1] : bytes[i];
      text.push_back(static_cast<char16_t>(lo | (hi << 8)));
    }
    if (i < n) text.push_back(u'\uFFFD');
    return text;
  }
  return Win1252ToUtf16(bytes);
}

bool ReadTextFile(const std::filesystem::path& path, uint64_t limit, std::u16string& text,
                  std::string& error) {
  ByteBuffer bytes;
  const ReadStatus status = ReadWholeFile(path, limit, bytes, error);
  if (status == ReadStatus::TooLarge) error = "File is too large for this PC loader.";
  if (status != ReadStatus::Ok) return false;
  text = DecodeTextBytes(bytes);
  return true;
}

}  // namespace kvl
