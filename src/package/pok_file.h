#pragma once
// POK trainer files: lines N (trainer name), M (poke), Z (last poke of the
// trainer) and Y (end of data); each poke line holds bank, address, value and
// original as decimal numbers.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"

namespace kvl {

struct TKvPoke {
  int32_t bank = 8;       // 0..7 a RAM page of the 128K machine, 8 memory as paged in
  int32_t address = 0;    // 0..65535
  int32_t value = 0;      // above 255: the user is asked for the byte
  int32_t original = 0;   // kept, not interpreted
};

struct TKvPokeTrainer {
  std::u16string name;
  std::vector<TKvPoke> pokes;
  bool asksValue = false;
  int32_t userValue = 0;
};

// Parses POK text into trainers (list emptied first). True when at least one
// trainer was read; the message is always set ("<n> pokes loaded." counts
// trainers). On a bad line reading stops; trainers closed before it stay.
bool ParsePokeText(std::u16string_view text, std::vector<TKvPokeTrainer>& trainers,
                   std::string& message);

// Reads a POK file as text (byte-order mark, else Windows-1252) and parses it.
// When the file cannot be read the list is left as it was.
bool LoadPokeFile(const std::filesystem::path& path, std::vector<TKvPokeTrainer>& trainers,
                  std::string& message);

// Text of a package's POKE block. The package holds the POK file unchanged, so
// it is decoded as the file is (byte-order mark, else Windows-1252).
std::u16string PokeTextFromBlock(ByteView bytes);

}  // namespace kvl
