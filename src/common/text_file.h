#pragma once
// Text files as the user's editors write them: a byte-order mark selects
// UTF-8, UTF-16 LE or UTF-16 BE; without one the bytes are Windows-1252.
#include <cstdint>
#include <filesystem>
#include <string>

#include "common/bytes.h"

namespace kvl {

// Decodes bytes by their byte-order mark (which is not part of the text).
// Invalid UTF-8 and a dangling odd byte of UTF-16 become U+FFFD.
std::u16string DecodeTextBytes(ByteView bytes);

// Reads a whole text file of at most limit bytes (an empty file is an empty
// text). On failure text is left as it was and error holds the reason only.
bool ReadTextFile(const std::filesystem::path& path, uint64_t limit, std::u16string& text,
                  std::string& error);

}  // namespace kvl
