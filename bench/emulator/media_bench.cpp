// A tape block is served in one step between two instructions, whatever its
// size; a snapshot load is one decode and one copy into the banks.
#include <benchmark/benchmark.h>

#include <string>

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

}  // namespace
