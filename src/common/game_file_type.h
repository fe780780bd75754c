#pragma once
// Game file types as packages and projects store them, and the whole-file
// reader that game files and packages are read with.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/bytes.h"

namespace kvl {

// Package header byte 56 and the project's game type.
enum TKvGameFileType : uint8_t {
  kGameFileSna = 1,
  kGameFileTap = 2,  // also the value for a package without a game
  kGameFileTrd = 3,
  kGameFileZ80 = 4,
  kGameFileTzx = 5,
  kGameFileScl = 6,
};

// "SNA", "TAP", "TRD", "Z80", "TZX", "SCL"; "unknown" for any other value.
const char* GameFileTypeName(uint8_t type);

// Extension with its dot, compared without case: ".tap" 2, ".z80" 4, ".sna" 1,
// ".trd" 3, ".tzx" 5, ".scl" 6; anything else, an empty extension too, 2.
TKvGameFileType GameFileTypeFromExtension(std::string_view extension);
// The same for the extension of a path.
TKvGameFileType GameFileTypeFromPath(const std::filesystem::path& path);

inline constexpr uint64_t kPackageFileLimit = 67108864;  // 64 MiB
inline constexpr uint64_t kGameFileLimit = 4000000;

// Reads a whole file of 1 to limit bytes. Messages, without the path (the
// caller knows what the file is to the user and names it with
// FileErrorText): "File is empty.", "File is too large for this PC loader.",
// or the system's reason. On failure bytes is empty.
bool ReadWholeFileLimited(const std::filesystem::path& path, ByteBuffer& bytes,
                          std::string& message, uint64_t limit);

}  // namespace kvl
