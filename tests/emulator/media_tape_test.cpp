// Tape loading: the block table, the fast-load trap, the auto-type queue, the
// built-in start-up snapshot and whole tapes loading on both models.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "data/builtin_data.h"
#include "emulator/snapshot_format.h"
#include "emulator/startup_state.h"
#include "emulator/tape_format.h"
#include "media_test_util.h"

namespace kvl::test {
namespace {

// The built-in ROM made slow to start, as the original ROMs are while they
// test their memory: its reset first waits loops x 65536 turns of a loop
// (about 24 frames each) with interrupts off. The wait sits over the font's
// last four characters, which nothing here prints.
ByteBuffer SlowStartingRom(int loops) {
  ByteBuffer rom = BuiltinRomCopy();
  EXPECT_EQ(rom[0], 0xF3);  // DI; XOR A; JP 0x03A7
  EXPECT_EQ(rom[1], 0xAF);
  const ByteBuffer wait = Assemble("org 0x3FD8\nld b," + std::to_string(loops) + R"(
outer:  ld hl,0
inner:  dec hl
        ld a,h
        or l
        jr nz,inner
        djnz outer
        xor a
        jp 0x03A7)");
  EXPECT_LE(wait.size(), 32u);
  std::copy(wait.begin(), wait.end(), rom.begin() + 0x3FD8);
  const uint8_t reset[] = {0xF3, 0xC3, 0xD8, 0x3F};  // DI; JP 0x3FD8
  std::copy(std::begin(reset), std::end(reset), rom.begin());
  return rom;
}

// A 128K editor ROM of our own for 128-0.rom: a slow start (all eight RAM
// banks cleared, then a wait), a menu (bank 7 paged) that waits for ENTER
// through its frame interrupt's keyboard scan, and a tape loader that pages
// the BASIC ROM in and asks for a header as LOAD "" does. The start runs with
// interrupts off, or with them on (the keyboard read, every key ignored).
ByteBuffer MenuRom128(bool scansWhileStarting = false) {
  ByteBuffer rom = Assemble(std::string("early equ ") + (scansWhileStarting ? "1" : "0") + R"(
        org 0
        jp start
        org 0x38
        push af
        push bc
        ld bc,0xFEFE
scan:   in a,(c)           ; every half-row
        rlc b
        jr c,scan
        ld bc,0xBFFE
        in a,(c)
        rra                ; ENTER
        jr c,up
        ld a,1
        ld (0x5B00),a
up:     pop bc
        pop af
        ei
        ret
start:  di
        ld sp,0x6000
        if early
        im 1
        ei
        endif
        ld a,7
bank:   ld bc,0x7FFD
        out (c),a
        ld hl,0xC000
        ld de,0xC001
        ld bc,0x3FFF
        ld (hl),l
        ldir
        dec a
        jp p,bank
        ld b,4
wait1:  ld hl,0
wait2:  dec hl
        ld a,h
        or l
        jr nz,wait2
        djnz wait1
        ld a,0x07
        ld bc,0x7FFD
        out (c),a
        ld hl,loader
        ld de,0x6000
        ld bc,done-loader
        ldir
        xor a
        ld (0x5B00),a
        im 1
        ei
menu:   ld a,(0x5B00)
        or a
        jr z,menu
        jp 0x6000
loader: ld a,0x10          ; from RAM: the ROM under it changes
        ld bc,0x7FFD
        out (c),a
        ld ix,0x8000
        ld de,17
        xor a
        scf
        call 0x0556
stay:   jr stay
done:)");
  EXPECT_LT(rom.size(), 0x200u);
  rom.resize(16384, 0);
  return rom;
}

class TapeTest : public MachineTest {
 protected:
  // Frames until the marker and the border appear; -1 when they never do.
  int FramesUntilGameRuns(int limit) {
    for (int frame = 1; frame <= limit; ++frame) {
      emu->RunFrame();
      if (emu->PeekBankByte(8, 40000) == 0x5A && (Bus().BorderByte & 7) == 2) return frame;
    }
    return -1;
  }
};

TEST_F(TapeTest, GameTapeOpensAndRunsOnBothModels) {
  TempFolder dir;
  const ByteBuffer tape = MakeGameTape(dir);
  ASSERT_FALSE(tape.empty());
  const auto path = dir.path() / "game.tap";
  WriteBytes(path, tape);
  for (int32_t model : {0, 1}) {
    SCOPED_TRACE(model == 1 ? "128K" : "48K");
    emu->Reset(model);
    std::string message;
    ASSERT_TRUE(emu->OpenMediaFile(path, message, 1)) << message;
    EXPECT_EQ(message, "TAP inserted. Korvel autoload snapshot started.");
    EXPECT_EQ(emu->Model, model);
    const int frames = FramesUntilGameRuns(600);
    EXPECT_GT(frames, 0) << "the game did not start";
    EXPECT_EQ(KvTapeTrapTrace().errorCount, 0);
  }
}

TEST_F(TapeTest, GameTapeTypedOnBuiltinRomWithAutoloadOff) {
  TempFolder dir;
  const ByteBuffer tape = MakeGameTape(dir);
  ASSERT_FALSE(tape.empty());
  const auto path = dir.path() / "game.tap";
  WriteBytes(path, tape);
  for (int32_t model : {0, 1}) {
    SCOPED_TRACE(model == 1 ? "128K" : "48K");
    emu->Reset(model);
    TKvSettings s = emu->Settings;
    s.AutoloadTape = false;
    emu->ApplySettings(s);
    std::string message;
    ASSERT_TRUE(emu->OpenMediaFile(path, message, 0)) << message;
    EXPECT_EQ(message, "TAP inserted. Auto-typing LOAD \"\".");
    const int frames = FramesUntilGameRuns(1500);
    EXPECT_GT(frames, 0) << "the game did not start";
  }
}

// The user's own ROM files (stand-ins made from the built-in ROM) with Custom
// ROMs and the tape's automatic start on.
class CustomRomTapeTest : public TapeTest {
 protected:
  void UseRoms(const std::vector<std::pair<const char*, ByteBuffer>>& files, int32_t model, bool usr0) {
    std::filesystem::remove_all(roms_.path() / "ROMS");
    for (const auto& [name, bytes] : files) WriteBytes(roms_.path() / "ROMS" / name, bytes);
    M().RomPlaces = {roms_.path(), roms_.path()};
    TKvSettings s = emu->Settings;
    s.CustomRoms = true;
    s.AutoloadTape = true;
    s.AutoloadUsr0 = usr0;
    emu->ApplySettings(s);
    emu->Reset(model);
    ASSERT_TRUE(emu->CustomRomActive);
  }
  std::filesystem::path WriteGameTape() {
    const ByteBuffer tape = MakeGameTape(games_);
    EXPECT_FALSE(tape.empty());
    const auto path = games_.path() / "game.tap";
    WriteBytes(path, tape);
    return path;
  }
  // Frames until the tape's first block was served; -1 when it never is.
  int FramesUntilFirstBlock(int limit) {
    for (int frame = 1; frame <= limit; ++frame) {
      emu->RunFrame();
      const TKvTapeTrapTrace& t = KvTapeTrapTrace();
      if (t.ringFill > 0 && t.ring[0].blockAfter == 0 && t.ring[0].status == kTapeTrapLoaded) return frame;
    }
    return -1;
  }
  const ByteBuffer& Cached(TKvTapeStartup kind) { return M().TapeStartups[static_cast<size_t>(kind)].image; }

  TempFolder roms_;
  TempFolder games_;
};

TEST_F(CustomRomTapeTest, StartupStatesMadeFromTheRomsStartTheTape) {
  const auto tape = WriteGameTape();
  const ByteBuffer basic = BuiltinRomCopy();
  const ByteBuffer menu = MenuRom128();
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, ByteBuffer>> files;
    int32_t model;
    bool usr0;
    TKvTapeStartup kind;
    int port7ffd;     // -1: a 48K
    bool basicLine;   // LOAD "" on 48K BASIC's edit line
    bool gameRuns;    // else the menu's own loader takes the header only
  };
  const Case cases[] = {
      {"48K", {{"48.rom", basic}}, 0, false, TKvTapeStartup::Basic48, -1, true, true},
      {"48K, slow to start", {{"48.rom", SlowStartingRom(4)}}, 0, false, TKvTapeStartup::Basic48, -1, true, true},
      {"128K in 48K BASIC via USR 0", {{"128-0.rom", menu}, {"128-1.rom", basic}}, 1, true, TKvTapeStartup::Usr0,
       0x10, true, true},
      {"128K menu", {{"128-0.rom", menu}, {"128-1.rom", basic}}, 1, false, TKvTapeStartup::Menu128, 0x07, false,
       false},
      // Tries made while it starts up lose the ENTER; a later one gets it.
      {"128K menu, keyboard read from the start", {{"128-0.rom", MenuRom128(true)}, {"128-1.rom", basic}}, 1,
       false, TKvTapeStartup::Menu128, 0x07, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    UseRoms(k.files, k.model, k.usr0);
    std::string message;
    ASSERT_TRUE(emu->OpenMediaFile(tape, message, 1)) << message;
    EXPECT_EQ(message, "TAP inserted. Korvel autoload snapshot started.");
    EXPECT_EQ(emu->Model, k.model);
    EXPECT_EQ(Cached(k.kind).size(), k.model == 1 ? kSna128Size : kSna48Size);
    if (k.port7ffd >= 0) {
      EXPECT_EQ(Bus().Last7FFD, k.port7ffd);
    }
    if (k.basicLine) {
      const uint16_t line = static_cast<uint16_t>(Peek(0x5C59) | Peek(0x5C5A) << 8);
      std::string typed;
      for (uint16_t i = 0; i < 7; ++i) typed += static_cast<char>(Peek(static_cast<uint16_t>(line + i)));
      EXPECT_EQ(typed, "load\"\"\r");  // the built-in ROM's BASIC takes words letter by letter
    }
    EXPECT_EQ(Bus().KeyRows[6] & 1, 0);  // ENTER held
    // The first block within a second of emulated time.
    const int frames = FramesUntilFirstBlock(50);
    EXPECT_GT(frames, 0) << "the tape did not start";
    if (k.gameRuns) {
      EXPECT_GT(FramesUntilGameRuns(300), 0) << "the game did not start";
      EXPECT_EQ(KvTapeTrapTrace().errorCount, 0);
    }
  }
}

TEST_F(CustomRomTapeTest, StartupStateIsKeptUntilTheRomsChange) {
  const auto tape = WriteGameTape();
  const std::string typing = "TAP inserted. Auto-typing LOAD \"\".";
  const std::string autoload = "TAP inserted. Korvel autoload snapshot started.";
  std::string message;
  UseRoms({{"48.rom", BuiltinRomCopy()}}, 0, false);
  ASSERT_TRUE(emu->OpenMediaFile(tape, message, 1));
  ASSERT_EQ(message, autoload);
  const ByteBuffer made = Cached(TKvTapeStartup::Basic48);
  // Without frames to make another one, the kept state serves the next load.
  M().TapeStartupFrameBudget = 0;
  ASSERT_TRUE(emu->OpenMediaFile(tape, message, 1));
  EXPECT_EQ(message, autoload);
  // Other ROM contents: made again, and with no frames that fails.
  UseRoms({{"48.rom", SlowStartingRom(4)}}, 0, false);
  ASSERT_TRUE(emu->OpenMediaFile(tape, message, 1));
  EXPECT_EQ(message, typing);
  EXPECT_TRUE(Cached(TKvTapeStartup::Basic48).empty());
  // A failure is kept as well: the same ROMs are not tried again.
  M().TapeStartupFrameBudget = kTapeStartupFrameBudget;
  ASSERT_TRUE(emu->OpenMediaFile(tape, message, 1));
  EXPECT_EQ(message, typing);
  // The first ROM back: made again, the same state as before.
  UseRoms({{"48.rom", BuiltinRomCopy()}}, 0, false);
  ASSERT_TRUE(emu->OpenMediaFile(tape, message, 1));
  EXPECT_EQ(message, autoload);
  EXPECT_TRUE(Cached(TKvTapeStartup::Basic48) == made);
}

// What the cache promises its users, who make the state only when Renew
// says so and may fail to: a state is handed out only for the ROMs it was made
// from, a failure is kept for its ROMs, and ROMs seen before are made again.
TEST(RomStateCache, HandsOutAStateOnlyForItsOwnRoms) {
  const ByteBuffer stateA{1, 2, 3};
  constexpr uint32_t kRomsA = 0, kRomsB = 0x1234;  // 0: a checksum like any other
  TKvRomStateCache cache;
  struct Step {
    const char* what;
    uint32_t roms;
    bool renew;
    bool makes;  // the user's attempt succeeds
    ByteBuffer handedOut;
  };
  const Step steps[] = {
      {"first ROMs, first use", kRomsA, true, true, stateA},
      {"the same ROMs", kRomsA, false, false, stateA},
      {"other ROMs, and the state cannot be made", kRomsB, true, false, {}},
      {"the failure is kept for them", kRomsB, false, false, {}},
      {"the first ROMs back", kRomsA, true, true, stateA},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    const bool renew = cache.Renew(s.roms);
    EXPECT_EQ(renew, s.renew);
    if (renew) {
      EXPECT_TRUE(cache.image.empty());
      if (s.makes) cache.image = stateA;  // a failed attempt leaves the image as Renew left it
    }
    EXPECT_TRUE(cache.made);
    EXPECT_EQ(cache.romKey, s.roms);
    EXPECT_TRUE(cache.image == s.handedOut);
  }
}

TEST_F(CustomRomTapeTest, WithoutAStartupStateTheTypedKeysWaitForTheRom) {
  // The menu ROM reads the keyboard only after about 140 frames: past the
  // frames a state may take, and long after the typed ENTER's 45 frames.
  const auto tape = WriteGameTape();
  UseRoms({{"128-0.rom", MenuRom128()}, {"128-1.rom", BuiltinRomCopy()}}, 1, false);
  M().TapeStartupFrameBudget = 100;
  std::string message;
  ASSERT_TRUE(emu->OpenMediaFile(tape, message, 1));
  EXPECT_EQ(message, "TAP inserted. Auto-starting 128K Tape Loader.");
  EXPECT_TRUE(M().TapeStartups[static_cast<size_t>(TKvTapeStartup::Menu128)].made);
  EXPECT_TRUE(Cached(TKvTapeStartup::Menu128).empty());
  const int frames = FramesUntilFirstBlock(250);
  EXPECT_GT(frames, 140) << "the typed ENTER was lost";
}

// Registers as the ROM's byte loader has them at the trap.
struct TrapEntry {
  uint8_t expectedFlag = 0x00;
  bool load = true;
  uint16_t ix = 0x8000;
  uint16_t de = 4;
};

struct TrapOutcome {
  uint8_t a, f, b, c, h, l;
  uint16_t de, ix;
  int32_t status;
};

class TapeTrapTest : public TapeTest {
 protected:
  // Inserts the tape (no autoload, nothing typed yet) and sets the loader's registers.
  void Insert(const ByteBuffer& tap) {
    TKvSettings s = emu->Settings;
    s.AutoloadTape = false;
    emu->ApplySettings(s);
    emu->Reset(0);
    std::string message;
    ASSERT_TRUE(emu->LoadTap(tap, message)) << message;
  }
  void Enter(const TrapEntry& e) {
    TKvZ80& c = Cpu();
    c.AltA = e.expectedFlag;
    c.AltF = e.load ? 0x01 : 0x00;
    c.IX = e.ix;
    c.SetDE(e.de);
    c.A = 0x99;
    c.F = 0xFF;
    c.B = 0x77;
    c.PC = kZ80TrapLdBytes;
  }
  void ExpectOutcome(const TrapOutcome& o) {
    const TKvZ80& c = Cpu();
    EXPECT_EQ(c.PC, 0x05E2);
    EXPECT_EQ(c.A, o.a);
    EXPECT_EQ(c.F, o.f);
    EXPECT_EQ(c.B, o.b);
    EXPECT_EQ(c.C, o.c);
    EXPECT_EQ(c.H, o.h);
    EXPECT_EQ(c.L, o.l);
    EXPECT_EQ(c.DE(), o.de);
    EXPECT_EQ(c.IX, o.ix);
    EXPECT_EQ(KvTapeTrapTrace().status, o.status);
  }
};

ByteBuffer TapOf(uint8_t flag, const ByteBuffer& data, int checksum = -1) {
  ByteBuffer tap;
  AppendTapBlock(tap, flag, data, checksum);
  return tap;
}

TEST_F(TapeTrapTest, OutcomesOfTheTrap) {
  const ByteBuffer data = {0x01, 0x02, 0x04, 0x08};  // checksum 0x0F with flag 0
  struct Case {
    const char* name;
    ByteBuffer tap;
    TrapEntry entry;
    TrapOutcome outcome;
  };
  const std::vector<Case> cases = {
      // CP 1 of 0: S H N C.
      {"no bytes asked", TapOf(0x00, data), {0x00, true, 0x8000, 0}, {0x00, 0x93, 0xB0, 1, 0x00, 0x00, 0, 0x8000, 1}},
      {"wrong flag byte", TapOf(0x00, data), {0xFF, true, 0x8000, 4}, {0x00, 0xFE, 0x77, 1, 0x00, 0x00, 4, 0x8000, -10}},
      {"loaded", TapOf(0x00, data), {0x00, true, 0x8000, 4}, {0x00, 0x93, 0xB0, 1, 0x00, 0x08, 0, 0x8004, 1}},
      // The parity comes out 0x0A: CP 1 leaves the carry clear, as the ROM reports a checksum error.
      {"checksum error", TapOf(0x00, data, 0x05), {0x00, true, 0x8000, 4}, {0x0A, 0x02, 0xB0, 1, 0x0A, 0x08, 0, 0x8004, -10}},
      // Two bytes asked of four: the third is taken as the checksum, parity 1 ^ 2 ^ 4 = 7.
      {"fewer bytes asked", TapOf(0x00, data), {0x00, true, 0x8000, 2}, {0x07, 0x02, 0xB0, 1, 0x07, 0x02, 0, 0x8002, -10}},
      // Ten asked: the data and the checksum byte arrive, then the block ends.
      {"block too short", TapOf(0x00, data), {0x00, true, 0x8000, 10}, {0x00, 0x50, 0x00, 1, 0x00, 0x01, 5, 0x8005, -10}},
      {"over the ROM", TapOf(0x00, data), {0x00, true, 0x3FFE, 4}, {0x00, 0x93, 0xB0, 1, 0x00, 0x08, 0, 0x4002, 1}},
      // Memory holds 01 02 FF: the third byte differs (k = 2), parity of 00 01 02 04.
      {"verify difference", TapOf(0x00, data), {0x00, false, 0x9000, 4}, {0x00, 0xFE, 0x77, 1, 0x07, 0x04, 2, 0x9002, -10}},
      {"verify equal", TapOf(0x00, data), {0x00, false, 0xA000, 4}, {0x00, 0x93, 0xB0, 1, 0x00, 0x08, 0, 0xA004, 1}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Insert(k.tap);
    for (uint16_t i = 0; i < 3; ++i) BusPoke(Bus(), static_cast<uint16_t>(0x9000 + i), i < 2 ? data[i] : 0xFF);
    for (uint16_t i = 0; i < 4; ++i) BusPoke(Bus(), static_cast<uint16_t>(0xA000 + i), data[i]);
    Enter(k.entry);
    ASSERT_TRUE(emu->TapeTrapLoadBlock());
    ExpectOutcome(k.outcome);
    EXPECT_EQ(emu->TapeBlockIndex, 0);
    EXPECT_EQ(M().AutoloadHold, 0);
    if (k.entry.de == 0) {
      EXPECT_EQ(Cpu().AltA, k.entry.expectedFlag);  // A' and F' untouched
    } else {
      EXPECT_EQ(Cpu().AltA, 0x01);
      EXPECT_EQ(Cpu().AltF, 0x45);
    }
  }
  // What the loads left in memory.
  Insert(TapOf(0x00, data));
  Enter({0x00, true, 0x3FFE, 4});
  emu->TapeTrapLoadBlock();
  EXPECT_EQ(Peek(0x3FFE), kvl::data::BuiltinRom()[0x3FFE]);
  EXPECT_EQ(Peek(0x4000), 0x04);
  EXPECT_EQ(Peek(0x4001), 0x08);
  Insert(TapOf(0x00, data));
  Enter({0x00, true, 0x8000, 10});
  emu->TapeTrapLoadBlock();
  EXPECT_EQ(Peek(0x8003), 0x08);
  EXPECT_EQ(Peek(0x8004), 0x0F);  // the checksum byte
  EXPECT_EQ(Peek(0x8005), 0x00);
}

TEST_F(TapeTrapTest, BlocksInTurnThenRewind) {
  ByteBuffer tap;
  AppendTapBlock(tap, 0x00, {0x11});
  AppendTapBlock(tap, 0xFF, {0x22, 0x33});
  Insert(tap);
  ASSERT_EQ(emu->TapeBlockCount(), 2u);
  ASSERT_EQ(emu->TapeBlocks.size(), 3u);
  EXPECT_EQ(int64_t{emu->TapeBlocks[2].kind}, 0);
  EXPECT_EQ(int64_t{emu->TapeBlocks[2].lengthWordOffset}, tap.size());
  EXPECT_EQ(int64_t{emu->TapeBlocks[1].dataOffset}, 7u);
  const uint8_t flags[] = {0x00, 0xFF, 0x00, 0xFF};
  for (int i = 0; i < 4; ++i) {
    Enter({0x00, true, 0x8000, 0});
    ASSERT_TRUE(emu->TapeTrapLoadBlock());
    EXPECT_EQ(emu->TapeBlockIndex, i % 2);
    EXPECT_EQ(Cpu().A, flags[i]);
  }
  const TKvTapeTrapTrace& t = KvTapeTrapTrace();
  EXPECT_EQ(t.ringFill, 4);
  EXPECT_EQ(t.ringNext, 4);
  EXPECT_EQ(int64_t{t.ring[1].blockBefore}, 0);
  EXPECT_EQ(int64_t{t.ring[1].blockAfter}, 1);
  EXPECT_EQ(int64_t{t.ring[1].blockLength}, 4);
  EXPECT_EQ(int64_t{t.ring[1].firstByte}, 0xFF);
  EXPECT_EQ(int64_t{t.ring[1].pcBefore}, kZ80TrapLdBytes);
  // A reset clears the trace.
  emu->Reset(0);
  EXPECT_EQ(KvTapeTrapTrace().ringFill, 0);
  EXPECT_EQ(KvTapeTrapTrace().blockAfter, -1);
  EXPECT_EQ(KvTapeTrapTrace().lastFailedBlock, -1);
}

TEST_F(TapeTrapTest, OneBlockTapeServesAgainAndFastLoadOffServesNothing) {
  Insert(TapOf(0x00, {0x11}));
  for (int i = 0; i < 2; ++i) {
    Enter({0x00, true, 0x8000, 1});
    ASSERT_TRUE(emu->TapeTrapLoadBlock());
    EXPECT_EQ(KvTapeTrapTrace().status, 1) << "pass " << i;
  }
  EXPECT_EQ(KvTapeTrapTrace().errorCount, 0);

  TKvSettings s = emu->Settings;
  s.TapeFastLoadOff = true;
  emu->ApplySettings(s);
  Enter({0x00, true, 0x8000, 1});
  EXPECT_FALSE(emu->TapeTrapLoadBlock());
  EXPECT_EQ(Cpu().PC, kZ80TrapLdBytes);
  EXPECT_EQ(KvTapeTrapTrace().status, -9);
  EXPECT_EQ(KvTapeTrapTrace().errorCount, 1);
  EXPECT_EQ(KvTapeTrapTrace().lastFailedStatus, -9);
}

TEST_F(TapeTrapTest, TapesBeyondSixteenBitBlockCountsAreServed) {
  ByteBuffer tap;
  for (uint32_t i = 0; i < 40000; ++i) AppendTapBlock(tap, static_cast<uint8_t>(i), {});
  Insert(tap);
  ASSERT_EQ(emu->TapeBlockCount(), 40000u);
  emu->TapeBlockIndex = 39998;
  Enter({0x00, true, 0x8000, 0});
  ASSERT_TRUE(emu->TapeTrapLoadBlock());
  EXPECT_EQ(emu->TapeBlockIndex, 39999);
  EXPECT_EQ(Cpu().A, static_cast<uint8_t>(39999));
  EXPECT_EQ(KvTapeTrapTrace().blockAfter, 39999);
  Enter({0x00, true, 0x8000, 0});
  ASSERT_TRUE(emu->TapeTrapLoadBlock());
  EXPECT_EQ(emu->TapeBlockIndex, 0);
}

TEST_F(TapeTest, DamagedTapesChangeNothing) {
  ByteBuffer cutLast;
  AppendTapBlock(cutLast, 0x00, ByteBuffer(17, 0));
  AppendU16LE(cutLast, 100);
  cutLast.insert(cutLast.end(), 50, 0xFF);
  ByteBuffer trailing;
  AppendTapBlock(trailing, 0x00, {1, 2});
  trailing.push_back(0x05);
  ByteBuffer tooLarge(4000001, 0);
  struct Case {
    const char* name;
    ByteBuffer bytes;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"empty", {}, "TAP has no blocks."},
      {"one byte", {0x01}, "TAP block header is truncated."},
      {"zero length", {0x00, 0x00, 0x01}, "TAP block size is invalid."},
      {"last block cut", cutLast, "TAP block size is invalid."},
      {"stray byte after a block", trailing, "TAP block header is truncated."},
      {"over 4,000,000 bytes", tooLarge, "TAP file is too large."},
      {"garbage", ByteBuffer(1000, 0xFF), "TAP block size is invalid."},
  };
  // A tape already playing.
  ByteBuffer playing;
  AppendTapBlock(playing, 0x00, {1, 2, 3});
  std::string message;
  ASSERT_TRUE(emu->LoadTap(playing, message));
  emu->RunFrame();
  BusPoke(Bus(), 0x8000, 0xAB);
  const ByteBuffer ramBefore(&Bus().Ram[0][0], &Bus().Ram[0][0] + 8 * kBankSize);
  const uint32_t frames = emu->FrameCount;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_FALSE(emu->LoadTap(k.bytes, message));
    EXPECT_EQ(message, k.message);
    EXPECT_EQ(emu->TapeImage, playing);
    EXPECT_EQ(emu->TapeBlockCount(), 1u);
    EXPECT_EQ(emu->FrameCount, frames);
    EXPECT_TRUE(ByteBuffer(&Bus().Ram[0][0], &Bus().Ram[0][0] + 8 * kBankSize) == ramBefore);
  }
  // Every cut of a two-block tape: refused unless it ends between blocks.
  ByteBuffer two;
  AppendTapBlock(two, 0x00, ByteBuffer(17, 0x20));
  AppendTapBlock(two, 0xFF, {1, 2, 3});
  for (size_t n = 0; n <= two.size(); ++n) {
    SCOPED_TRACE(testing::Message() << "cut at " << n);
    const bool whole = n == 21 || n == two.size();
    const ByteBuffer cut(two.begin(), two.begin() + static_cast<std::ptrdiff_t>(n));
    ASSERT_TRUE(emu->LoadTap(playing, message));
    EXPECT_EQ(emu->LoadTap(cut, message), whole) << message;
    if (!whole) {
      EXPECT_EQ(emu->TapeImage, playing);
    }
  }

  // The smallest tape: one block of one byte.
  ASSERT_TRUE(emu->LoadTap(ByteBuffer{0x01, 0x00, 0x42}, message)) << message;
  EXPECT_EQ(emu->TapeBlockCount(), 1u);
  EXPECT_EQ(int64_t{emu->TapeBlocks[0].length}, 1);
}

// Half-row masks pressed for a step: row/bit pairs.
std::array<uint8_t, 8> Keys(std::initializer_list<std::pair<int, int>> keys) {
  std::array<uint8_t, 8> rows;
  rows.fill(0xFF);
  for (const auto& [row, bit] : keys) rows[row] &= static_cast<uint8_t>(~(1 << bit));
  return rows;
}

// The rows the CPU sees frame by frame for steps of (keys, frames).
std::vector<std::array<uint8_t, 8>> Expand(
    std::initializer_list<std::pair<std::array<uint8_t, 8>, int>> steps) {
  std::vector<std::array<uint8_t, 8>> frames;
  frames.push_back(Keys({}));  // the frame right after the load
  for (const auto& [rows, count] : steps) frames.insert(frames.end(), count, rows);
  frames.insert(frames.end(), 5, Keys({}));
  return frames;
}

TEST_F(TapeTest, AutoTypedStepsFrameByFrame) {
  const auto none = Keys({});
  const auto enter = Keys({{6, 0}});
  const auto quote = Keys({{7, 1}, {5, 0}});
  const auto j = Keys({{6, 3}});
  // The opening pause: 45 frames, longer while the ROM does not yet read the keyboard.
  const auto typed48 = [&](int pause) {
    return Expand({{none, pause}, {j, 6}, {none, 6}, {quote, 6}, {none, 6}, {quote, 6}, {none, 6},
                   {enter, 6}, {none, 15}});
  };
  const auto menu128 = [&](int pause) { return Expand({{none, pause}, {enter, 6}, {none, 15}}); };
  const auto spelled = [&](int pause) {
    return Expand({{none, pause}, {Keys({{6, 1}}), 6}, {none, 6}, {Keys({{5, 1}}), 6}, {none, 6},
                   {Keys({{1, 0}}), 6}, {none, 6}, {Keys({{1, 2}}), 6}, {none, 6}, {quote, 6},
                   {none, 6}, {quote, 6}, {none, 6}, {enter, 6}, {none, 15}});
  };
  TempFolder fast;
  TempFolder slow;
  for (const char* name : {"48.rom", "128-0.rom", "128-1.rom"}) {
    WriteBytes(fast.path() / "ROMS" / name, BuiltinRomCopy());
    WriteBytes(slow.path() / "ROMS" / name, SlowStartingRom(4));
  }
  struct Case {
    const char* name;
    const TempFolder* roms;  // null: the built-in ROM
    int32_t model;
    std::function<std::vector<std::array<uint8_t, 8>>(int)> frames;
    const char* message;
  };
  const Case cases[] = {
      {"custom 48K", &fast, 0, typed48, "TAP inserted. Auto-typing LOAD \"\"."},
      {"custom 128K", &fast, 1, menu128, "TAP inserted. Auto-starting 128K Tape Loader."},
      {"built-in 48K", nullptr, 0, spelled, "TAP inserted. Auto-typing LOAD \"\"."},
      {"built-in 128K", nullptr, 1, spelled, "TAP inserted. Auto-typing LOAD \"\"."},
      {"custom 48K, slow to start", &slow, 0, typed48, "TAP inserted. Auto-typing LOAD \"\"."},
      {"custom 128K, slow to start", &slow, 1, menu128, "TAP inserted. Auto-starting 128K Tape Loader."},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    if (k.roms) M().RomPlaces = {k.roms->path(), k.roms->path()};
    TKvSettings s = emu->Settings;
    s.CustomRoms = k.roms != nullptr;
    s.AutoloadTape = false;
    emu->ApplySettings(s);
    emu->Reset(k.model);
    ASSERT_EQ(emu->CustomRomActive, k.roms != nullptr);
    // The first frame after a reset in which the ROM reads the keyboard.
    int firstScan = 1;
    for (emu->RunFrame(); !KeyboardScanned(Bus().IoLastFrame); emu->RunFrame()) ASSERT_LT(++firstScan, 1000);
    const auto frames = k.frames(std::max(45, firstScan + static_cast<int>(kKeyboardSettleFrames) - 2));
    std::string message;
    ASSERT_TRUE(emu->LoadTap(TapOf(0, {1}), message));
    EXPECT_EQ(message, k.message);
    for (size_t frame = 0; frame < frames.size(); ++frame) {
      std::array<uint8_t, 8> seen;
      std::copy(Bus().KeyRows, Bus().KeyRows + 8, seen.begin());
      ASSERT_EQ(seen, frames[frame]) << "frame " << frame + 1 << " after the load";
      emu->RunFrame();
    }
    EXPECT_TRUE(emu->AutoTypeQueue.empty());
    EXPECT_EQ(emu->AutoTypeStep, -1);
  }
}

TEST_F(TapeTest, AutoloadHoldsEnterForTenFrames) {
  std::string message;
  ASSERT_TRUE(emu->LoadTap(TapOf(0, {1}), message));
  ASSERT_EQ(message, "TAP inserted. Korvel autoload snapshot started.");
  EXPECT_TRUE(emu->AutoTypeQueue.empty());
  for (int frame = 1; frame <= 12; ++frame) {
    EXPECT_EQ(Bus().KeyRows[6] & 1, frame <= 10 ? 0 : 1) << "frame " << frame;
    // A key released by the user does not end the hold.
    emu->SetKey(6, 0, false);
    emu->StepAutoType();
  }
}

TEST_F(TapeTest, BuiltinStartupImageWaitsForEnterThenAsksForAHeader) {
  const ByteBuffer& image = BuiltinTapeStartupImage();
  ASSERT_EQ(image.size(), 49179u);
  EXPECT_EQ(MakeBuiltinTapeStartupImage(), image);  // made the same way every time
  // The edit line (system variable E_LINE) holds the command as typed.
  auto at = [&](int address) { return image[27 + address - 0x4000]; };
  const int editLine = at(0x5C59) | at(0x5C5A) << 8;
  const std::string typed = "load\"\"\r";
  for (size_t i = 0; i < typed.size(); ++i) EXPECT_EQ(at(editLine + static_cast<int>(i)), typed[i]) << i;
  for (int32_t model : {0, 1}) {
    SCOPED_TRACE(model);
    emu->Reset(model);
    ASSERT_TRUE(emu->ParseSnaImage(false, image.data(), image.size()));
    EXPECT_EQ(emu->Model, model);
    // Without a key the machine stays at the edit line.
    for (int frame = 0; frame < 20; ++frame) emu->RunFrame();
    EXPECT_EQ(emu->TrapStops, 0u);
    // ENTER runs the typed command: LOAD "" asks for a 17-byte header.
    Bus().KeyRows[6] = 0xFE;
    RunToPc(kZ80TrapLdBytes, 3000000);
    EXPECT_EQ(Cpu().AltA, 0x00);
    EXPECT_EQ(Cpu().DE(), 17);
    EXPECT_EQ(Cpu().AltF & 1, 1);  // load, not verify
  }
}

}  // namespace
}  // namespace kvl::test
