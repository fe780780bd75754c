/*
 * Exposes the ROM blob linked into the program as a fixed-size view, without copying its bytes.
 */
#include "data/builtin_data.h"

extern "C" {
extern const uint8_t kvl_blob_builtin_rom_begin[];
extern const uint8_t kvl_blob_builtin_rom_end[];
}

namespace kvl::data {

std::span<const uint8_t, kBuiltinRomSize> BuiltinRom() {
  return std::span<const uint8_t, kBuiltinRomSize>(kvl_blob_builtin_rom_begin, kBuiltinRomSize);
}

}  // namespace kvl::data
