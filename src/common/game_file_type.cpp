/*
 * Maps file extensions to stored game types and types to display names, and reads a whole file
 * under a size limit. Lookup by path goes through lookup by extension, where an unrecognised
 * extension falls back to TAP. The reader turns the status of ReadWholeFile into true or a
 * message.
 */
#include "common/game_file_type.h"

#include "common/file_io.h"

namespace kvl {

const char* GameFileTypeName(uint8_t type) {
  switch (type) {
    case kGameFileSna: return "SNA";
    case kGameFileTap: return "TAP";
    case kGameFileTrd: return "TRD";
    case kGameFileZ80: return "Z80";
    case kGameFileTzx: return "TZX";
    case kGameFileScl: return "SCL";
    default: return "unknown";
  }
}

TKvGameFileType GameFileTypeFromExtension(std::string_view extension) {
  std::string ext(extension);
  // Only A to Z are folded, so the locale has no influence: ".TaP" matches ".tap".
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (ext == ".tap") return kGameFileTap;
  if (ext == ".z80") return kGameFileZ80;
  if (ext == ".sna") return kGameFileSna;
  if (ext == ".trd") return kGameFileTrd;
  if (ext == ".tzx") return kGameFileTzx;
  if (ext == ".scl") return kGameFileScl;
  return kGameFileTap;
}

TKvGameFileType GameFileTypeFromPath(const std::filesystem::path& path) {
  return GameFileTypeFromExtension(LowerExtension(path));
}

bool ReadWholeFileLimited(const std::filesystem::path& path, ByteBuffer& bytes,
                          std::string& message, uint64_t limit) {
  std::string error;
  switch (ReadWholeFile(path, limit, bytes, error)) {
    case ReadStatus::Ok:
      // A successful read of zero bytes is still a failure, so true promises at least one byte.
      if (!bytes.empty()) return true;
      message = "File is empty.";
      return false;
    case ReadStatus::TooLarge:
      message = "File is too large for this PC loader.";
      return false;
    default:
      message = error;
      bytes.clear();
      return false;
  }
}

}  // namespace kvl
