// Beta disk speed: a sector through the controller's ports, and the time the
// first disk boot of a session spends making the TR-DOS boot snapshot.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "emulator/beta_disk.h"
#include "emulator/korvel_emulator.h"

namespace {

using namespace kvl;

// Read sector command, then the request byte polled and the data register
// read for every byte, as TR-DOS does.
void BM_SectorReadThroughPorts(benchmark::State& state) {
  auto disk = std::make_unique<TKvBetaDisk>();
  BetaControllerReset(*disk);
  disk->DiskPresent = true;
  uint32_t sum = 0;
  uint8_t sector = 1;
  for (auto _ : state) {
    BetaPortWrite(*disk, 0xFF, 0x3C);
    BetaPortWrite(*disk, 0x3F, 40);
    BetaPortWrite(*disk, 0x5F, sector);
    BetaPortWrite(*disk, 0x1F, 0x80);
    while (BetaPortRead(*disk, 0xFF) & 0x40) sum += BetaPortRead(*disk, 0x7F);
    sector = static_cast<uint8_t>(sector % 16 + 1);
  }
  benchmark::DoNotOptimize(sum);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 256);
}
BENCHMARK(BM_SectorReadThroughPorts);

// A stand-in TR-DOS that marks RAM and returns to BASIC through a RET in RAM:
//   3d00 ld a,0xaa / ld (0x5b00),a / ld a,0xc9 / ld (0x5b01),a / jp 0x5b01
const uint8_t kReturningTrDos[] = {0x3e, 0xaa, 0x32, 0x00, 0x5b, 0x3e, 0xc9, 0x32, 0x01, 0x5b, 0xc3, 0x01, 0x5b};

// BASIC started, the TR-DOS command typed, RUN typed, the machine taken as an
// SNA image: the delay the first disk boot of a session adds.
void BM_MakeBootSnapshot(benchmark::State& state) {
  KvResetProcessStateForTests();
  TKorvelEmulator emu;
  auto& trdos = KvMachine().Roms.trdos;
  std::copy(std::begin(kReturningTrDos), std::end(kReturningTrDos), trdos.begin() + 0x3D00);
  emu.TrDosRomFound = true;
  const int32_t model = static_cast<int32_t>(state.range(0));
  uint32_t tag = 0;
  size_t size = 0;
  for (auto _ : state) {
    trdos[0x3FFE] = static_cast<uint8_t>(++tag);  // a new ROM each time: nothing cached
    trdos[0x3FFF] = static_cast<uint8_t>(tag >> 8);
    size = emu.TrDosBootSnapshot(model, false).size();
  }
  if (size == 0) state.SkipWithError("no snapshot was made");
}
BENCHMARK(BM_MakeBootSnapshot)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
