#pragma once
// Little-endian readers and writers over byte buffers. Callers check bounds
// before reading; the Checked* forms do it themselves.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kvl {

using ByteBuffer = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;

inline uint16_t GetU16LE(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t GetU32LE(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void PutU16LE(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutU32LE(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void AppendU16LE(ByteBuffer& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void AppendU32LE(ByteBuffer& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void AppendBytes(ByteBuffer& b, ByteView v) { b.insert(b.end(), v.begin(), v.end()); }

// Bounds-checked reads: false when [offset, offset + size) is not inside the buffer.
inline bool CheckedU16LE(ByteView b, uint64_t offset, uint16_t& out) {
  if (offset > b.size() || b.size() - offset < 2) return false;
  out = GetU16LE(b.data() + offset);
  return true;
}
inline bool CheckedU32LE(ByteView b, uint64_t offset, uint32_t& out) {
  if (offset > b.size() || b.size() - offset < 4) return false;
  out = GetU32LE(b.data() + offset);
  return true;
}

}  // namespace kvl
