#include "data/builtin_data.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <iterator>
#include <vector>

// The embedded ROM is the installed OpenSE BASIC image, byte for byte.
TEST(BuiltinRom, MatchesInstalledImage) {
  auto rom = kvl::data::BuiltinRom();
  std::ifstream in("/usr/share/spectrum-roms/opense.rom", std::ios::binary);
  ASSERT_TRUE(in) << "opense-basic is not installed";
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(file.size(), rom.size());
  EXPECT_TRUE(std::equal(file.begin(), file.end(), rom.begin()));
  // A Spectrum ROM starts with DI; XOR A.
  EXPECT_EQ(rom[0], 0xF3);
  EXPECT_EQ(rom[1], 0xAF);
}
