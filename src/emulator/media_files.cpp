/*
 * Writes a buffer to a file atomically and turns a failure into a message naming the path.
 */
#include "emulator/media_files.h"

#include "common/file_io.h"

namespace kvl {

bool WriteBytesToFile(const std::filesystem::path& path, ByteView bytes, std::string& message) {
  std::string error;
  if (WriteFileAtomic(path, bytes, error)) return true;
  message = FileErrorText("Could not write", path, error);
  return false;
}

}  // namespace kvl
