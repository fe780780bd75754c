// Fixtures of the media tests: TAP images built by hand or with zmakebas and
// pasmo, and small file helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "common/bytes.h"
#include "machine_test_util.h"

namespace kvl::test {

inline ByteBuffer ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return ByteBuffer(std::istreambuf_iterator<char>(in), {});
}

// One TAP block: length word, flag, data, XOR checksum (or the given one).
inline void AppendTapBlock(ByteBuffer& tap, uint8_t flag, const ByteBuffer& data, int checksum = -1) {
  uint8_t parity = flag;
  for (uint8_t b : data) parity ^= b;
  AppendU16LE(tap, static_cast<uint16_t>(data.size() + 2));
  tap.push_back(flag);
  AppendBytes(tap, data);
  tap.push_back(checksum < 0 ? parity : static_cast<uint8_t>(checksum));
}

// Runs a shell command; false (with its output in the failure) when it fails.
inline bool RunTool(const std::string& command, const std::filesystem::path& log) {
  const std::string cmd = command + " > '" + log.string() + "' 2>&1";
  if (std::system(cmd.c_str()) == 0) return true;
  std::ifstream in(log);
  ADD_FAILURE() << command << " failed:\n" << std::string(std::istreambuf_iterator<char>(in), {});
  return false;
}

// A game tape as a user has it: a BASIC loader made by zmakebas
// (CLEAR 32767: LOAD "" CODE: RANDOMIZE USR 32768) followed by a CODE block
// assembled by pasmo that stores 0x5A at 40000, sets the border to 2 and loops.
inline ByteBuffer MakeGameTape(const TempFolder& dir) {
  const auto bas = dir.path() / "loader.bas";
  const auto asmPath = dir.path() / "game.asm";
  const auto loaderTap = dir.path() / "loader.tap";
  const auto codeTap = dir.path() / "code.tap";
  {
    std::ofstream out(bas);
    out << "10 CLEAR 32767\n20 LOAD \"\" CODE\n30 RANDOMIZE USR 32768\n";
  }
  {
    std::ofstream out(asmPath);
    out << "org 32768\nld a,0x5A\nld (40000),a\nld a,2\nout (254),a\nloop: jr loop\n";
  }
  if (!RunTool("zmakebas -a 10 -n loader -o '" + loaderTap.string() + "' '" + bas.string() + "'",
               dir.path() / "zmakebas.log"))
    return {};
  if (!RunTool("pasmo --tap '" + asmPath.string() + "' '" + codeTap.string() + "'", dir.path() / "pasmo.log"))
    return {};
  ByteBuffer tap = ReadBytes(loaderTap);
  AppendBytes(tap, ReadBytes(codeTap));
  return tap;
}

}  // namespace kvl::test
