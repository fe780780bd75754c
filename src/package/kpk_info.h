#pragma once
// Light reader of package files for the console screens (dashboard tiles and
// the game-info screen). More lenient than the loader: a header block may
// stand anywhere (the last one counts) and a damaged stream ends the walk
// quietly. Every call reads the file again; nothing is cached.
#include <cstdint>
#include <filesystem>
#include <string>

#include "common/bytes.h"

namespace kvl {

struct TKvKpkInfo {
  std::filesystem::path path;
  std::u16string title;     // trimmed; the file name without extension when empty
  ByteBuffer titlePixels;   // 144 x 208 RGB565 pixels, low byte first; or empty
  bool hasInfoImage = false;
  bool hasInfoText = false;
};

// Reads the whole file (7 bytes to 64 MiB). Messages: "<path> is too small to
// be a KPK file.", "Could not read <path>: <reason>" (the whole path).
bool ReadKpkFile(const std::filesystem::path& path, ByteBuffer& bytes, std::string& message);

// True when a header block was found; message untouched then. Otherwise the
// read message or "<path> has no KPK header block.".
bool ReadKpkInfo(const std::filesystem::path& path, TKvKpkInfo& info, std::string& message);

// Payload of the first block with the id, empty or not. Otherwise the read
// message or "<path> has no block <id>.".
bool ReadKpkBlock(const std::filesystem::path& path, uint16_t id, ByteBuffer& bytes,
                  std::string& message);

}  // namespace kvl
