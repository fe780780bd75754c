// A tape block is served in one step between two instructions, whatever its
// size; a snapshot load is one decode and one copy into the banks.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "data/builtin_data.h"
#include "emulator/korvel_emulator.h"
#include "emulator/snapshot_format.h"
#include "emulator/tape_format.h"

namespace {

kvl::ByteBuffer TapeWithOneBlock(size_t dataBytes) {
  kvl::ByteBuffer tap;
  kvl::AppendU16LE(tap, static_cast<uint16_t>(dataBytes + 2));
  tap.push_back(0xFF);
  uint8_t parity = 0xFF;
  for (size_t i = 0; i < dataBytes; ++i) {
    const uint8_t b = static_cast<uint8_t>(i * 7);
    tap.push_back(b);
    parity ^= b;
  }
  tap.push_back(parity);
  return tap;
}

void TrapServesA48KBlock(benchmark::State& state) {
  kvl::TKorvelEmulator emu;
  kvl::TKvSettings s = emu.Settings;
  s.AutoloadTape = false;
  emu.ApplySettings(s);
  std::string message;
  if (!emu.LoadTap(TapeWithOneBlock(49152 - 2), message)) state.SkipWithError(message.c_str());
  kvl::TKvZ80& cpu = kvl::KvMachine().Cpu;
  for (auto _ : state) {
    cpu.AltA = 0xFF;
    cpu.AltF = 0x01;
    cpu.IX = 0x4000;
    cpu.SetDE(49152 - 2);
    cpu.PC = kvl::kZ80TrapLdBytes;
    benchmark::DoNotOptimize(emu.TapeTrapLoadBlock());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (49152 - 2));
}
BENCHMARK(TrapServesA48KBlock);

void LoadZ80Of128K(benchmark::State& state) {
  kvl::TKorvelEmulator emu;
  const kvl::TKvMachineState& m = kvl::KvMachine();
  const kvl::ByteBuffer file = kvl::BuildZ80Image(m.Cpu, m.Bus, 1, m.Sound.mirror);
  std::string message;
  for (auto _ : state) {
    if (!emu.LoadZ80(file, message)) state.SkipWithError(message.c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(file.size()));
}
BENCHMARK(LoadZ80Of128K);

// What the first tape opened in a session waits for: the built-in ROM booted
// and the command typed on a private machine.
void MakeStartupImage(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(kvl::MakeBuiltinTapeStartupImage());
}
BENCHMARK(MakeStartupImage)->Unit(benchmark::kMillisecond);

// What the first tape opened with custom ROMs waits for: the user's ROMs run
// on a private machine until they wait for a key, LOAD "" typed, the load
// tried. Stand-ins for the user's ROMs: the built-in ROM (up in 13 frames),
// the same made to start as slowly as the original 48K ROM (it tests its
// memory for about 90 frames; this one waits about 100), that ROM as the 128K's
// 48K BASIC reached through USR 0, and a ROM that never reads the keyboard
// (the whole frame budget spent, then the typing route).
void MakeCustomStartupImage(benchmark::State& state) {
  static const std::array<uint8_t, 4> kSlowReset = {0xF3, 0xC3, 0xD8, 0x3F};  // DI; JP 0x3FD8
  // 3FD8 ld b,4 / ld hl,0 / dec hl / ld a,h / or l / jr nz,-5 / djnz -10 / xor a / jp 0x03A7
  static const std::array<uint8_t, 16> kSlowWait = {0x06, 0x04, 0x21, 0x00, 0x00, 0x2B, 0x7C, 0xB5,
                                                    0x20, 0xFB, 0x10, 0xF6, 0xAF, 0xC3, 0xA7, 0x03};
  const auto builtin = kvl::data::BuiltinRom();
  std::vector<uint8_t> rom(builtin.begin(), builtin.end());
  kvl::TKvTapeStartup kind = kvl::TKvTapeStartup::Basic48;
  switch (state.range(0)) {
    case 0: break;
    case 2: kind = kvl::TKvTapeStartup::Usr0; [[fallthrough]];
    case 1:
      std::copy(kSlowReset.begin(), kSlowReset.end(), rom.begin());
      std::copy(kSlowWait.begin(), kSlowWait.end(), rom.begin() + 0x3FD8);
      break;
    default: std::fill(rom.begin(), rom.end(), 0xF3); break;  // DI forever
  }
  const std::vector<uint8_t> editorRom = rom;  // the 128K's ROM 0: a buffer of its own
  size_t size = 0;
  for (auto _ : state) {
    size = kvl::MakeCustomTapeStartupImage(kind, editorRom.data(), rom.data(), kvl::kTapeStartupFrameBudget).size();
  }
  if ((size == 0) != (state.range(0) == 3)) state.SkipWithError("unexpected result");
}
BENCHMARK(MakeCustomStartupImage)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace
