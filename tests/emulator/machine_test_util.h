// Helpers of the machine and bus tests: Z80 programs assembled at test time
// with pasmo, and a fixture that starts every test from a clean power-on.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>

#include "common/bytes.h"
#include "data/builtin_data.h"
#include "support/temp_dir.h"
#include "emulator/korvel_emulator.h"

namespace kvl::test {

using TempFolder = TempDir;

// The built-in ROM image, to stand in for a user's ROM files.
inline ByteBuffer BuiltinRomCopy() {
  const auto rom = data::BuiltinRom();
  return ByteBuffer(rom.begin(), rom.end());
}

inline void WriteBytes(const std::filesystem::path& path, const ByteBuffer& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Assembles source (which starts with its ORG) with pasmo; the bytes run from
// the lowest ORG. An assembly error fails the test and gives no bytes.
inline ByteBuffer Assemble(const std::string& source) {
  TempFolder dir;
  const auto asmPath = dir.path() / "prog.asm";
  const auto binPath = dir.path() / "prog.bin";
  const auto logPath = dir.path() / "pasmo.log";
  {
    std::ofstream out(asmPath);
    out << source << "\n";
  }
  const std::string cmd = "pasmo --bin '" + asmPath.string() + "' '" + binPath.string() + "' > '" +
                          logPath.string() + "' 2>&1";
  if (std::system(cmd.c_str()) != 0) {
    std::ifstream log(logPath);
    ADD_FAILURE() << "pasmo failed:\n" << std::string(std::istreambuf_iterator<char>(log), {}) << "\n" << source;
    return {};
  }
  std::ifstream in(binPath, std::ios::binary);
  return ByteBuffer(std::istreambuf_iterator<char>(in), {});
}

// Every test starts from the state of a freshly started process.
class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KvResetProcessStateForTests();
    emu = std::make_unique<TKorvelEmulator>();
  }

  TKvMachineState& M() { return KvMachine(); }
  TKvSpectrumBus& Bus() { return KvMachine().Bus; }
  TKvZ80& Cpu() { return KvMachine().Cpu; }

  // Resets to the model, assembles the program and puts it at origin through
  // the current paging; the CPU starts there with interrupts off.
  // page7ffd, when not negative, is written to the paging port first (128K).
  void LoadProgram(int32_t model, uint16_t origin, const std::string& source, int page7ffd = -1) {
    emu->Reset(model);
    if (page7ffd >= 0) {
      ASSERT_TRUE(BusWrite7FFD(Bus(), static_cast<uint8_t>(page7ffd)));
    }
    const ByteBuffer code = Assemble("org " + std::to_string(origin) + "\n" + source);
    ASSERT_FALSE(code.empty());
    for (size_t i = 0; i < code.size(); ++i) BusPoke(Bus(), static_cast<uint16_t>(origin + i), code[i]);
    Cpu().PC = origin;
    Cpu().SP = 0xFF00;
  }

  // Assembles more code and puts it at origin (no reset, PC unchanged).
  void PokeProgram(uint16_t origin, const std::string& source) {
    const ByteBuffer code = Assemble("org " + std::to_string(origin) + "\n" + source);
    ASSERT_FALSE(code.empty());
    for (size_t i = 0; i < code.size(); ++i) BusPoke(Bus(), static_cast<uint16_t>(origin + i), code[i]);
  }

  // Runs single instructions until PC reaches stop (at most limit of them).
  void RunToPc(uint16_t stop, int limit = 100000) {
    for (int i = 0; i < limit && Cpu().PC != stop; ++i) Z80Execute(Cpu(), 0);
    ASSERT_EQ(Cpu().PC, stop) << "program did not reach its stop address";
  }

  // Runs single instructions until the CPU executes a HALT.
  void RunToHalt(int limit = 100000) {
    for (int i = 0; i < limit && !Cpu().Halted; ++i) Z80Execute(Cpu(), 0);
    ASSERT_TRUE(Cpu().Halted) << "program did not reach its HALT";
  }

  uint8_t Peek(uint16_t address) { return BusPeek(Bus(), address); }

  std::unique_ptr<TKorvelEmulator> emu;
};

}  // namespace kvl::test
