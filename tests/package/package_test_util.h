#pragma once
// Small packages built at test time, and a temporary folder per test.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "support/temp_dir.h"
#include "package/kpk_format.h"

namespace kvl::test {

using kvl::test::TempDir;

inline ByteBuffer Bytes(std::string_view s) { return ByteBuffer(s.begin(), s.end()); }

inline void WriteFile(const std::filesystem::path& p, ByteView bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline ByteBuffer ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return ByteBuffer((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Header payload: title, game type, and the given length (57, or longer).
inline ByteBuffer HeaderPayload(std::u16string_view title, uint8_t gameType = 2,
                                std::size_t length = kKpkHeaderSize) {
  TKvKpkHeader h;
  h.title = KpkTitleBytes(title);
  h.gameFileType = gameType;
  const auto b = h.ToBytes();
  ByteBuffer out(b.begin(), b.end());
  for (std::size_t i = out.size(); i < length; ++i) out.push_back(static_cast<uint8_t>(0xA0 + i));
  return out;
}

struct Block {
  uint16_t id;
  ByteBuffer payload;
};

// A package as its blocks plus raw bytes after them (a damaged tail).
struct Package {
  std::vector<Block> blocks;
  ByteBuffer tail;

  ByteBuffer Encode() const {
    ByteBuffer out;
    for (const Block& b : blocks) AppendKpkBlock(out, b.id, b.payload);
    AppendBytes(out, tail);
    return out;
  }
};

inline ByteBuffer Placeholder() {
  const auto p = PlaceholderGameTap();
  return ByteBuffer(p.begin(), p.end());
}

}  // namespace kvl::test
