#pragma once
// Data built into the program: the 16 KB built-in ("SE") ROM image.
// The ROM is the open OpenSE BASIC ROM from Debian's opense-basic package,
// embedded as a binary blob at build time.
#include <cstddef>
#include <cstdint>
#include <span>

namespace kvl::data {

inline constexpr std::size_t kBuiltinRomSize = 16384;

// The built-in 16384-byte ROM image.
std::span<const uint8_t, kBuiltinRomSize> BuiltinRom();

}  // namespace kvl::data
