#pragma once
// Text conversions. Qt-free code holds user text as UTF-16 (std::u16string) so
// that character counts match the console's rules; files the console reads
// carry Windows-1252 bytes.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <type_traits>

#include "common/bytes.h"

namespace kvl {

// Strict UTF-8 check (no overlongs, no surrogates, nothing above U+10FFFF).
bool IsValidUtf8(std::string_view bytes);

// UTF-8 to UTF-16; invalid sequences become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
// Appends a code point as UTF-8 bytes. A surrogate gets the same three-byte
// form (not valid UTF-8; the JSON tree uses it to carry a lone unit).
void AppendUtf8(std::string& out, uint32_t cp);
// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view utf16);

// Windows-1252: every byte maps to one UTF-16 unit (the five undefined bytes
// map to the C1 control of the same value, as Windows does).
std::u16string Win1252ToUtf16(ByteView bytes);
// Characters Windows-1252 lacks become '?'. A surrogate pair counts as one
// character and gives one '?'.
ByteBuffer Utf16ToWin1252(std::u16string_view text);
// True when every character of text has a Windows-1252 byte.
bool IsWin1252Representable(std::u16string_view text);

// Paths: file names on Linux are UTF-8 bytes.
inline std::filesystem::path PathFromU16(std::u16string_view text) {
  return std::filesystem::path(Utf16ToUtf8(text));
}
inline std::u16string PathToU16(const std::filesystem::path& path) {
  return Utf8ToUtf16(path.string());
}

// Trims spaces and control characters (code units <= 0x20) from both ends;
// in a byte string the bytes from 0x80 up (parts of UTF-8 characters) stay.
template <class Char>
constexpr std::basic_string_view<Char> TrimmedView(std::basic_string_view<Char> text) {
  using Unit = std::make_unsigned_t<Char>;
  while (!text.empty() && static_cast<Unit>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<Unit>(text.back()) <= 0x20) text.remove_suffix(1);
  return text;
}
std::u16string TrimU16(std::u16string_view text);

}  // namespace kvl
