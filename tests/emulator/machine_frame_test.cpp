// The machine object: power-on, frame lengths and turbo modes, the interrupt
// window, keys, sound drains, settings and ROM selection as the machine uses them.
#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "data/builtin_data.h"
#include "machine_test_util.h"

namespace kvl {
namespace {

using test::MachineTest;

TEST_F(MachineTest, NewMachineIsA128KWithTheStartupSettings) {
  EXPECT_EQ(emu->Model, 1);
  EXPECT_EQ(emu->RomStatus, "SE ROM embedded");
  EXPECT_FALSE(emu->TrDosRomFound);
  EXPECT_FALSE(emu->CustomRomActive);
  EXPECT_EQ(emu->CurrentBackground, 128);
  EXPECT_EQ(emu->GetScreenBank(), 5);
  EXPECT_EQ(emu->FrameCount, 0u);
  // SoftwareAy is on in the record defaults, off in the factory block.
  EXPECT_TRUE(emu->Settings.SoftwareAy);
  EXPECT_EQ(FactorySettingsBlock()[167], 0);
  uint8_t block[315];
  emu->GetSettingsBlock(block);
  EXPECT_EQ(block[167], 1);
  EXPECT_EQ(M().DefaultsBase[167], 1);
  EXPECT_EQ(Bus().Last7FFD, 0);
  EXPECT_EQ(Cpu().PC, 0);
  EXPECT_EQ(Cpu().SP, 0xFFFF);
  EXPECT_EQ(Bus().CaptureAttrs[0], 0x38);
  EXPECT_NE(M().PixelPalette[0x17], 0u);  // the colour table was built
}

// ---------------------------------------------------------------------------
// Frame lengths, turbo modes and interrupts

// IM 2 handler counting interrupts at 0x9000, main loop HALTing; nothing touches
// contended memory, so T-states run equal the bus's frame clock.
const char* kInterruptCounter = R"(
    di
    ld a,0x90
    ld i,a
    im 2
    ei
loop:
    halt
    jr loop
    org 0x90ff
    dw 0xa000
    org 0xa000
    push af
    ld a,(0x9000)
    inc a
    ld (0x9000),a
    pop af
    ei
    reti)";

struct TurboCase {
  const char* name;
  int32_t model;
  uint8_t turbo;
  uint64_t tStatesPerCall;
  int interruptsPerCall;
};

const TurboCase kTurboCases[] = {
    {"48k_off", 0, 0, 69888, 1},
    {"48k_cpu_turbo", 0, 1, 139776, 1},
    {"48k_double_emulation", 0, 2, 139776, 2},
    {"128k_off", 1, 0, 70908, 1},
    {"128k_cpu_turbo", 1, 1, 141816, 1},
    {"128k_double_emulation", 1, 2, 141816, 2},
    {"out_of_range_mode_is_off", 1, 7, 70908, 1},
};

class FrameLength : public MachineTest, public ::testing::WithParamInterface<TurboCase> {};

TEST_P(FrameLength, TStatesAndInterruptsPerCall) {
  const TurboCase& c = GetParam();
  LoadProgram(c.model, 0x8000, kInterruptCounter);
  M().LiveBlock[166] = c.turbo;  // after the reset, which packs the record over it
  emu->RunFrame();
  emu->RunFrame();
  const uint64_t t0 = emu->TotalTStates;
  const uint8_t count0 = Peek(0x9000);
  const uint32_t frames0 = emu->FrameCount;
  for (int i = 0; i < 4; ++i) {
    emu->RunFrame();
    EXPECT_TRUE(Bus().FrameEndT >= static_cast<int32_t>(c.tStatesPerCall / c.interruptsPerCall));
    EXPECT_LE(Bus().FrameT, 32);
  }
  EXPECT_EQ(emu->TotalTStates - t0, 4 * c.tStatesPerCall);
  EXPECT_EQ(Peek(0x9000) - count0, 4 * c.interruptsPerCall);
  EXPECT_EQ(emu->FrameCount - frames0, 4u);
}

INSTANTIATE_TEST_SUITE_P(Cases, FrameLength, ::testing::ValuesIn(kTurboCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The request stands from the frame end until FrameT passes 32.
struct InterruptWindowCase {
  const char* name;
  const char* code;
  bool enabled;        // IFF1 at the start
  int32_t startBeforeEnd;
  bool accepted;
};

const InterruptWindowCase kWindowCases[] = {
    {"nop_across_the_end", "nop\nnop", true, 2, true},
    // Eight DD prefixes and a NOP are one 36 T pass.
    {"long_pass_ending_at_32", "db 0xdd,0xdd,0xdd,0xdd,0xdd,0xdd,0xdd,0xdd\nnop\nnop", true, 4, true},
    {"long_pass_ending_at_33", "db 0xdd,0xdd,0xdd,0xdd,0xdd,0xdd,0xdd,0xdd\nnop\nnop", true, 3, false},
    {"ei_then_one_instruction", "ei\nnop\nnop", false, 2, true},
    {"ei_late_in_the_window", "nop\nnop\nnop\nnop\nnop\nnop\nei\nnop\nnop", false, 2, true},
    {"ei_after_the_window", "nop\nnop\nnop\nnop\nnop\nnop\nnop\nei\nnop\nnop", false, 2, false},
    {"interrupts_disabled", "nop\nnop\nnop", false, 2, false},
};

class InterruptWindow : public MachineTest, public ::testing::WithParamInterface<InterruptWindowCase> {};

TEST_P(InterruptWindow, AcceptedOnlyWithin32TStates) {
  const InterruptWindowCase& c = GetParam();
  LoadProgram(0, 0x8000, c.code);
  Cpu().IM = 1;
  Cpu().IFF1 = Cpu().IFF2 = c.enabled ? 1 : 0;
  Bus().FrameT = 69888 - c.startBeforeEnd;
  bool accepted = false;
  for (int i = 0; i < 12 && !accepted; ++i) {
    Z80Execute(Cpu(), 0);
    accepted = Cpu().PC == 0x0038;
  }
  EXPECT_TRUE(Bus().FrameReady);
  EXPECT_EQ(accepted, c.accepted);
  if (!accepted) {
    EXPECT_EQ(Bus().IntLatch, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, InterruptWindow, ::testing::ValuesIn(kWindowCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MachineTest, FrameEndCarriesTheOvershootIntoTheNextFrame) {
  LoadProgram(0, 0x8000, "ld a,(0x8000)\nhalt");
  Bus().FrameT = 69888 - 5;  // 13 T instruction ends 8 T into the next frame
  Z80Execute(Cpu(), 0);
  EXPECT_TRUE(Bus().FrameReady);
  EXPECT_EQ(Bus().FrameEndT, 69888 + 8);
  EXPECT_EQ(Bus().FrameT, 8);
  EXPECT_EQ(Bus().IntLatch, 1);
}

// ---------------------------------------------------------------------------
// Keys

TEST_F(MachineTest, SetKeyIgnoresOutOfRangeRowAndBit) {
  emu->SetKey(8, 0, true);
  emu->SetKey(0, 5, true);
  emu->SetKey(255, 255, true);
  for (int row = 0; row < 8; ++row) {
    EXPECT_EQ(emu->KeyRows[row], 0xFF);
    EXPECT_EQ(Bus().KeyRows[row], 0xFF);
  }
}

TEST_F(MachineTest, ReleaseAllKeysKeepsEnterWhileAutoloadHolds) {
  emu->SetKey(6, 0, true);
  EXPECT_EQ(Bus().KeyRows[6], 0xFE);
  emu->SetKey(6, 0, false);
  EXPECT_EQ(Bus().KeyRows[6], 0xFF);
  emu->SetKey(6, 0, true);
  emu->ReleaseAllKeys();
  EXPECT_EQ(Bus().KeyRows[6], 0xFF);

  M().AutoloadHold = 3;
  emu->SetKey(6, 0, true);
  emu->ReleaseAllKeys();
  EXPECT_EQ(Bus().KeyRows[6], 0xFE);
  EXPECT_EQ(emu->KeyRows[6], 0xFF);
}

TEST_F(MachineTest, AutoTypeStepKeepsItsKeysPressed) {
  emu->AutoTypeMasks[6] = 0xFE;  // the step in force presses ENTER
  emu->SetKey(6, 0, true);
  emu->SetKey(6, 0, false);
  EXPECT_EQ(Bus().KeyRows[6], 0xFE);
  emu->SetKey(7, 1, true);
  EXPECT_EQ(Bus().KeyRows[7], 0xFD);
}

// ---------------------------------------------------------------------------
// Sound drains and rates

struct RateCase {
  int32_t model;
  double ay;
  double beeper;
};

TEST_F(MachineTest, RatesFollowTheModelField) {
  const RateCase cases[] = {{1, 110793.75, 886350.0}, {0, 109200.0, 873600.0}, {5, 109200.0, 873600.0},
                            {-1, 109200.0, 873600.0}};
  for (const RateCase& c : cases) {
    emu->Model = c.model;
    EXPECT_EQ(emu->GetAySampleRate(), c.ay) << c.model;
    EXPECT_EQ(emu->GetBeeperBitRate(), c.beeper) << c.model;
  }
}

TEST_F(MachineTest, DrainsRefuseNoDestinationOrCount) {
  int16_t samples[8];
  uint16_t words[8];
  EXPECT_EQ(emu->ReadAySamples(samples, 8), 0);
  emu->RunFrame();
  EXPECT_EQ(emu->ReadAySamples(nullptr, 8), 0);
  EXPECT_EQ(emu->ReadAySamples(samples, 0), 0);
  EXPECT_EQ(emu->ReadAySamples(samples, -3), 0);
  EXPECT_EQ(emu->ReadBeeperWords(nullptr, 8), 0);
  EXPECT_EQ(emu->ReadBeeperWords(words, 0), 0);
  EXPECT_EQ(emu->ReadAySamples(samples, 8), 8);
  EXPECT_EQ(emu->ReadBeeperWords(words, 8), 8);
}

TEST_F(MachineTest, UnreadSamplesBeyondTheRingAreLost) {
  for (int i = 0; i < 3; ++i) emu->RunFrame();  // about 6600 samples on the 128K
  std::vector<int16_t> samples(10000);
  const int32_t got = emu->ReadAySamples(samples.data(), 10000);
  EXPECT_GT(got, 0);
  EXPECT_LE(got, 4095);
  EXPECT_EQ(emu->ReadAySamples(samples.data(), 10000), 0);
}

struct StreamCase {
  const char* name;
  int32_t model;
  uint8_t turbo;
  int32_t aySamples16;   // over 16 calls of RunFrame
  int32_t beeperWords16;
};

// AY: ticks per frame / 2 samples; beeper: bits per frame / 16 words, the
// same in the turbo modes within one sample or word per displayed frame (the
// 128K's half-rate frame of 70908 T does not divide into whole AY ticks).
const StreamCase kStreamCases[] = {
    {"48k", 0, 0, 16 * 4368 / 2, 17472},
    {"48k_cpu_turbo", 0, 1, 16 * 4368 / 2, 17472},
    {"48k_double", 0, 2, 16 * 4368 / 2, 17472},
    {"128k", 1, 0, 16 * 4431 / 2, 17727},
    {"128k_double", 1, 2, 16 * 4431 / 2, 17727},
};

class SoundPerFrame : public MachineTest, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(SoundPerFrame, SamplesAndWordsPerDisplayedFrame) {
  const StreamCase& c = GetParam();
  LoadProgram(c.model, 0x8000, "di\nhalt");
  M().LiveBlock[166] = c.turbo;
  std::vector<int16_t> samples(4096);
  std::vector<uint16_t> words(2048);
  emu->RunFrame();
  emu->ReadAySamples(samples.data(), 4096);
  emu->ReadBeeperWords(words.data(), 2048);
  int32_t ay = 0;
  int32_t beeper = 0;
  for (int i = 0; i < 16; ++i) {
    emu->RunFrame();
    ay += emu->ReadAySamples(samples.data(), 4096);
    beeper += emu->ReadBeeperWords(words.data(), 2048);
  }
  EXPECT_NEAR(ay, c.aySamples16, 16);
  EXPECT_NEAR(beeper, c.beeperWords16, 16);
}

INSTANTIATE_TEST_SUITE_P(Cases, SoundPerFrame, ::testing::ValuesIn(kStreamCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Beeper bits made so far, the word being filled included.
uint64_t BeeperBitsMade(const TKvBeeperRing& r) {
  return uint64_t{r.completed} * 16 + static_cast<uint64_t>(15 - std::countr_zero(static_cast<unsigned>(r.mask)));
}

struct ExactStreamCase {
  const char* name;
  int32_t model;
  uint8_t turbo;
  uint32_t ayTicks;    // per displayed frame
  uint64_t beeperBits;
};

// The 128K's half-rate frame of 70908 T gives whole ticks and bits only up to
// 70904 T, so the double mode loses one of each per displayed frame there.
const ExactStreamCase kExactStreamCases[] = {
    {"48k", 0, 0, 4368, 17472},         {"48k_cpu_turbo", 0, 1, 4368, 17472},
    {"48k_double", 0, 2, 4368, 17472},  {"128k", 1, 0, 4431, 17727},
    {"128k_cpu_turbo", 1, 1, 4431, 17727}, {"128k_double", 1, 2, 4430, 17726},
};

class SoundPerFrameExact : public MachineTest, public ::testing::WithParamInterface<ExactStreamCase> {};

// Long instructions run across every frame end: the T-states past the end count
// in the next frame only, so no bit or tick is made twice.
TEST_P(SoundPerFrameExact, OvershootIsNotSoundedTwice) {
  const ExactStreamCase& c = GetParam();
  LoadProgram(c.model, 0x8000, "loop:\n ex (sp),ix\n ex (sp),ix\n ex (sp),iy\n jp loop");
  M().LiveBlock[166] = c.turbo;
  const TKvSoundStreams& snd = M().Sound;
  constexpr int kFrames = 16;
  for (int i = 0; i < kFrames; ++i) {
    emu->RunFrame();
    EXPECT_EQ(snd.chip.tickCounter, (i + 1) * c.ayTicks) << "frame " << i;
    EXPECT_EQ(BeeperBitsMade(snd.beeperRing), (i + 1) * c.beeperBits) << "frame " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SoundPerFrameExact, ::testing::ValuesIn(kExactStreamCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A pass that ends more than 32 T into the new frame loses the interrupt, so
// the processor runs on and the slice ends mid-frame (the CPU-turbo frame is
// longer than a slice). Sound made after the frame end must not be made again.
TEST_F(MachineTest, SliceEndingMidFrameDoesNotRepeatSound) {
  LoadProgram(0, 0x8000, R"(
    db 0xdd,0xdd,0xdd,0xdd,0xdd,0xdd,0xdd,0xdd
    nop                 ; one 36 T pass across the frame end
    ld bc,1500
wait:
    dec bc
    ld a,b
    or c
    jr nz,wait          ; about 39000 T into the next frame
    ld a,0x10
    out (0xfe),a        ; the beeper catches up here
    halt)");
  M().LiveBlock[166] = 1;  // CPU turbo: 139776 T per frame
  Bus().FrameT = 139776 - 3;
  std::vector<uint16_t> words(2048);
  emu->RunFrame();
  EXPECT_TRUE(Bus().FrameT > 32 && Bus().FrameT < 139776) << Bus().FrameT;
  int32_t total = emu->ReadBeeperWords(words.data(), 2048);
  emu->RunFrame();
  total += emu->ReadBeeperWords(words.data(), 2048);
  EXPECT_NEAR(total, 2 * 1092, 1);
}

TEST_F(MachineTest, BeeperBitsFollowTheSpeakerLevel) {
  // Speaker on 15 T into the first frame, for good.
  LoadProgram(0, 0x8000, "ld a,0x10\nout (0xfe),a\nhalt");
  emu->RunFrame();  // frame 1: speaker on from about 11 T
  std::vector<uint16_t> words(2048);
  const int32_t n = emu->ReadBeeperWords(words.data(), 2048);
  ASSERT_EQ(n, 1092);
  EXPECT_EQ(words[0] & 0x8000, 0);  // before the OUT
  for (int i = 1; i < n; ++i) ASSERT_EQ(words[i], 0xFFFF) << i;
  EXPECT_EQ(Bus().BorderLines[100], 0x10);
}

// ---------------------------------------------------------------------------
// Settings

TEST_F(MachineTest, ApplySettingsResetsOnlyWhenCustomRomsChanges) {
  test::TempFolder roms;
  M().RomPlaces = {roms.path(), roms.path()};
  emu->Reset(0);
  emu->RunFrame();
  emu->RunFrame();
  BusPoke(Bus(), 0x8000, 0x55);

  TKvSettings s = emu->Settings;
  s.MasterVolume = 200;  // clamped in the block, normalised in the record by the next frame
  emu->ApplySettings(s);
  EXPECT_EQ(Peek(0x8000), 0x55);
  EXPECT_EQ(emu->FrameCount, 2u);
  uint8_t block[315];
  emu->GetSettingsBlock(block);
  EXPECT_EQ(block[8], 127);
  EXPECT_EQ(emu->Settings.MasterVolume, 200);
  emu->RunFrame();
  EXPECT_EQ(emu->Settings.MasterVolume, 127);

  s = emu->Settings;
  s.CustomRoms = true;
  emu->ApplySettings(s);
  EXPECT_EQ(Peek(0x8000), 0);
  EXPECT_EQ(emu->FrameCount, 0u);
  EXPECT_EQ(emu->Model, 0);
  EXPECT_EQ(emu->RomStatus, "Custom ROM missing 48.rom, using SE");
}

TEST_F(MachineTest, SetSettingsBlockNeverResets) {
  test::TempFolder roms;
  M().RomPlaces = {roms.path(), roms.path()};
  BusPoke(Bus(), 0x8000, 0x66);
  uint8_t block[315];
  emu->GetSettingsBlock(block);
  block[47] = 1;      // custom ROMs on
  block[13] = 250;    // noise volume beyond its clamp
  block[250] = 0xAB;  // a carried byte
  emu->SetSettingsBlock(block);
  EXPECT_TRUE(emu->Settings.CustomRoms);
  EXPECT_EQ(emu->RomStatus, "SE ROM embedded");
  EXPECT_EQ(Peek(0x8000), 0x66);
  uint8_t after[315];
  emu->GetSettingsBlock(after);
  EXPECT_EQ(after[13], 100);
  EXPECT_EQ(after[250], 0xAB);
  EXPECT_EQ(emu->SettingsBlockSize(), 315);
  // The next reset selects the ROMs again.
  emu->Reset(1);
  EXPECT_EQ(emu->RomStatus, "Custom ROMs missing 128-0.rom or 128-1.rom, using SE");
}

TEST_F(MachineTest, FrameEndRecapturesTheLiveBlock) {
  M().LiveBlock[166] = 2;    // as the FX interface or a port would change it
  M().LiveBlock[198] |= 0x80;  // an unowned bit stays
  emu->RunFrame();
  EXPECT_EQ(emu->Settings.TurboMode, 2);
  EXPECT_EQ(M().LiveBlock[198] & 0x80, 0x80);
}

TEST_F(MachineTest, ResetClearsMachineButKeepsGameAndSettings) {
  emu->GamePath = "/games/x.tap";
  emu->MediaKind = kMediaTap;
  emu->TapeBlocks.push_back(TKvTapeBlock{0x10, 0, 2, 19});
  emu->TapeBlockIndex = 0;
  emu->AutoTypeQueue.push_back(TKvAutoTypeStep{});
  emu->AutoTypeStep = 0;
  emu->SetKey(1, 1, true);
  TKvSettings s = emu->Settings;
  s.BeeperVolume = 42;
  emu->ApplySettings(s);
  ASSERT_TRUE(BusWrite7FFD(Bus(), 0x0F));
  emu->RunFrame();
  emu->Reset(0);
  EXPECT_EQ(emu->Model, 0);
  EXPECT_EQ(emu->GamePath, "/games/x.tap");
  EXPECT_EQ(emu->MediaKind, kMediaTap);
  EXPECT_TRUE(emu->TapeBlocks.empty());
  EXPECT_EQ(emu->TapeBlockIndex, -1);
  EXPECT_TRUE(emu->AutoTypeQueue.empty());
  EXPECT_EQ(emu->AutoTypeStep, -1);
  EXPECT_EQ(emu->KeyRows[1], 0xFF);
  EXPECT_EQ(emu->Settings.BeeperVolume, 42);
  EXPECT_EQ(emu->FrameCount, 0u);
  EXPECT_EQ(emu->TotalTStates, 0u);
  EXPECT_EQ(emu->GetScreenBank(), 5);
  EXPECT_EQ(Bus().Last7FFD, 0x20);
  EXPECT_EQ(emu->TimingProbe.EndFrame, -1);
}

// A cold reset on its own: TR-DOS out means the ROM is read again at 0, and no
// key (not even the ENTER of a running autoload hold) stays held on the bus.
TEST_F(MachineTest, ColdResetAloneLeavesTrDosOutAndKeysReleased) {
  LoadProgram(0, 0x8000, "jp 0x3d00");
  M().Roms.trdos.fill(0xA5);
  Z80Execute(Cpu(), 0);
  Z80Execute(Cpu(), 0);  // fetched from the TR-DOS ROM
  ASSERT_TRUE(Bus().TrDosPaged);
  M().AutoloadHold = 5;
  emu->ColdReset();
  EXPECT_FALSE(Bus().TrDosPaged);
  EXPECT_EQ(Peek(0x0000), kvl::data::BuiltinRom()[0]);
  EXPECT_EQ(M().AutoloadHold, 0);
  for (int row = 0; row < 8; ++row) EXPECT_EQ(Bus().KeyRows[row], 0xFF) << "half-row " << row;
}

// ---------------------------------------------------------------------------
// Custom ROM files as the machine pages them

TEST_F(MachineTest, Custom128KRomsArePagedAndRom0NeverPagesTrDos) {
  test::TempFolder dir;
  ByteBuffer rom0(16384, 0);
  ByteBuffer rom1(16384, 0);
  ByteBuffer trdos(16384, 0);
  // At 0x3D00 each ROM loads its own marker into A and jumps back to RAM.
  const uint8_t code0[] = {0x3E, 0x70, 0xC3, 0x10, 0x80};
  const uint8_t code1[] = {0x3E, 0x71, 0xC3, 0x10, 0x80};
  const uint8_t codeT[] = {0x3E, 0x7D, 0xC3, 0x10, 0x80};
  std::copy(std::begin(code0), std::end(code0), rom0.begin() + 0x3D00);
  std::copy(std::begin(code1), std::end(code1), rom1.begin() + 0x3D00);
  std::copy(std::begin(codeT), std::end(codeT), trdos.begin() + 0x3D00);
  test::WriteBytes(dir.path() / "exe" / "ROMS" / "128-0.rom", rom0);
  test::WriteBytes(dir.path() / "exe" / "ROMS" / "128-1.rom", rom1);
  test::WriteBytes(dir.path() / "exe" / "ROMS" / "trdos.rom", trdos);
  M().RomPlaces = {dir.path() / "exe", dir.path() / "cur"};
  TKvSettings s = emu->Settings;
  s.CustomRoms = true;
  emu->ApplySettings(s);
  EXPECT_EQ(emu->RomStatus, "Custom ROMs: 128-0.rom + 128-1.rom");
  EXPECT_TRUE(emu->CustomRomActive);
  EXPECT_TRUE(M().CustomRomActive);
  EXPECT_TRUE(emu->TrDosRomFound);

  LoadProgram(1, 0x8000, "jp 0x3d00");
  PokeProgram(0x8010, "ld (0x9000),a\nld bc,0x7ffd\nld a,0x10\nout (c),a\njp 0x3d00");
  Z80Execute(Cpu(), 0);
  Z80Execute(Cpu(), 0);
  EXPECT_FALSE(Bus().TrDosPaged);  // 128-0.rom ran its own code
  EXPECT_EQ(Cpu().A, 0x70);
  // ROM 1 paged: the same address now pages TR-DOS in.
  for (int i = 0; i < 7; ++i) Z80Execute(Cpu(), 0);
  EXPECT_TRUE(Bus().TrDosPaged);
  EXPECT_EQ(Cpu().A, 0x7D);
  EXPECT_EQ(Peek(0x9000), 0x70);

  // Custom ROMs off: the built-in image again, and no disk boots.
  s = emu->Settings;
  s.CustomRoms = false;
  emu->ApplySettings(s);
  EXPECT_EQ(emu->RomStatus, "SE ROM embedded");
  EXPECT_FALSE(emu->TrDosRomFound);
  EXPECT_EQ(Bus().MemorySlots[0], kvl::data::BuiltinRom().data());
}

// What a reset keeps survives a new machine object; only a fresh process
// (the tests' clean power-on) starts without it.
TEST_F(MachineTest, PowerOnKeepsRomBuffersAndMirrorUntilProcessReset) {
  test::TempFolder dir;
  test::WriteBytes(dir.path() / "ROMS" / "trdos.rom", ByteBuffer(16384, 0x5A));
  for (const char* name : {"128-0.rom", "128-1.rom"}) test::WriteBytes(dir.path() / "ROMS" / name, ByteBuffer(16384, 0xF3));
  M().RomPlaces = {dir.path(), dir.path()};
  TKvSettings s = emu->Settings;
  s.CustomRoms = true;
  emu->ApplySettings(s);
  ASSERT_TRUE(emu->TrDosRomFound);
  M().Sound.AyPortSelect(3);
  M().Sound.mirror.regs[3] = 0x0C;

  TKorvelEmulator again;
  EXPECT_FALSE(again.TrDosRomFound);  // the field starts false; the buffer is kept
  EXPECT_EQ(M().Roms.trdos[0], 0x5A);
  EXPECT_EQ(M().Sound.mirror.regs[3], 0x0C);
  EXPECT_EQ(again.Settings.CustomRoms, false);  // the record defaults again

  KvResetProcessStateForTests();
  EXPECT_EQ(M().Roms.trdos[0], 0);
  EXPECT_EQ(M().Sound.mirror.regs[3], 0);
}

}  // namespace
}  // namespace kvl
