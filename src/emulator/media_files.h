// Whole-file writing of the emulator core (snapshots and settings files).
#pragma once

#include <filesystem>
#include <string>

#include "common/bytes.h"

namespace kvl {

// Writes the whole buffer (an empty one gives an empty file) through a
// temporary file and a rename, so a failure never leaves a partial file.
// Failure: "Could not write " + path + ": " + the reason.
bool WriteBytesToFile(const std::filesystem::path& path, ByteView bytes, std::string& message);

}  // namespace kvl
