// Snapshots: SNA and Z80 round trips with exact sizes, hand-made Z80 files of
// each version, refusals that leave the machine untouched, bank access.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>

#include "emulator/media_files.h"
#include "emulator/snapshot_format.h"
#include "media_test_util.h"

namespace kvl::test {
namespace {

// What a snapshot carries, taken from the machine for comparison.
struct MachineImage {
  int32_t model = 0;
  ByteBuffer ram;
  uint8_t port7ffd = 0;
  uint8_t border = 0;
  std::array<uint16_t, 12> pairs{};  // AF BC DE HL AF' BC' DE' HL' IX IY SP PC
  uint8_t i = 0, r = 0, im = 0, iff1 = 0, iff2 = 0;

  bool operator==(const MachineImage&) const = default;
};

class SnapshotTest : public MachineTest {
 protected:
  MachineImage Take() {
    MachineImage s;
    s.model = emu->Model;
    for (int bank = 0; bank < 8; ++bank) s.ram.insert(s.ram.end(), Bus().Ram[bank], Bus().Ram[bank] + kBankSize);
    s.port7ffd = Bus().Last7FFD;
    s.border = Bus().BorderByte & 7;
    const TKvZ80& c = Cpu();
    s.pairs = {c.AF(), c.BC(), c.DE(), c.HL(), c.AltAF(), c.AltBC(), c.AltDE(), c.AltHL(), c.IX, c.IY, c.SP, c.PC};
    s.i = c.I;
    s.r = c.R;
    s.im = c.IM;
    s.iff1 = c.IFF1;
    s.iff2 = c.IFF2;
    return s;
  }

  // A machine of the model with every bank, register and the paging distinct.
  void MakeDistinctMachine(int32_t model, uint8_t port7ffd) {
    emu->Reset(model);
    for (int bank = 0; bank < 8; ++bank) {
      for (int i = 0; i < kBankSize; ++i) Bus().Ram[bank][i] = static_cast<uint8_t>(bank * 37 + i * 7 + (i >> 8));
    }
    if (model == 1) {
      ASSERT_TRUE(BusWrite7FFD(Bus(), port7ffd));
    }
    TKvZ80& c = Cpu();
    c.SetAF(0x1234);
    c.SetBC(0x2345);
    c.SetDE(0x3456);
    c.SetHL(0x4567);
    c.SetAltAF(0x5678);
    c.SetAltBC(0x6789);
    c.SetAltDE(0x789A);
    c.SetAltHL(0x89AB);
    c.IX = 0x9ABC;
    c.IY = 0xABCD;
    c.SP = 0xBCDE;
    c.PC = 0xCDEF;
    c.I = 0x3F;
    c.R = 0x85;
    c.IM = 2;
    c.IFF1 = c.IFF2 = 1;
    Bus().BorderByte = 5;
  }
};

TEST_F(SnapshotTest, SnaRoundTripKeepsBanksRegistersAndPaging) {
  struct Case {
    int32_t model;
    uint8_t port;
    size_t size;
  };
  for (const Case& k : {Case{0, 0x20, 49179}, Case{1, 0x13, 131103}, Case{1, 0x00, 131103},
                        Case{1, 0x1D, 147487}, Case{1, 0x0A, 147487}}) {
    SCOPED_TRACE(testing::Message() << "model " << k.model << " port " << int(k.port));
    MakeDistinctMachine(k.model, k.port);
    if (k.model == 0) {
      // The 48K file keeps PC on the stack: let memory already hold it so the
      // banks compare whole.
      BusPoke(Bus(), 0xBCDC, 0xEF);
      BusPoke(Bus(), 0xBCDD, 0xCD);
    }
    const MachineImage before = Take();
    TempFolder dir;
    const auto path = dir.path() / "snap.sna";
    std::string message;
    ASSERT_TRUE(emu->SaveSnaSnapshot(path, message)) << message;
    EXPECT_EQ(message, "Snapshot saved: " + path.string());
    const ByteBuffer file = ReadBytes(path);
    EXPECT_EQ(file.size(), k.size);

    emu->Reset(1 - k.model);
    ASSERT_TRUE(emu->LoadSna(file, message)) << message;
    EXPECT_EQ(message, k.model == 1 ? "SNA snapshot loaded (128K)." : "SNA snapshot loaded (48K).");
    MachineImage expected = before;
    if (k.model == 0) {
      Z80Execute(Cpu(), 0);  // the one-shot RET takes PC from the stack
      expected.r = 0x86;     // its fetch counts
      for (int bank : {1, 3, 4, 6, 7}) std::memset(&expected.ram[bank * kBankSize], 0, kBankSize);
    }
    EXPECT_TRUE(Take() == expected);
    EXPECT_EQ(emu->GetScreenBank(), (k.model == 1 && (k.port & 0x08)) ? 7 : 5);
  }
}

// A 48K SNA leaves its machine with the return that takes PC from the stack
// still to come. Saved before any frame ran, both formats hold the state after
// that return: opened and run on, each goes on where the first file does.
TEST_F(SnapshotTest, SavedBeforeThePendingReturnOfA48KSnaGoesOnWhereTheFileDoes) {
  // The first file: distinct registers and memory, PC 0x8123 on the stack at 0xFF3E.
  ByteBuffer first(kSna48Size, 0);
  for (size_t i = kSnaHeaderSize; i < first.size(); ++i) first[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
  for (size_t i = 0; i < kSnaHeaderSize; ++i) first[i] = static_cast<uint8_t>(0x31 + i * 5);
  first[19] = 4;     // interrupts on
  first[25] = 2;     // IM 2
  first[26] = 3;     // border
  PutU16LE(&first[23], 0xFF3E);
  PutU16LE(&first[kSnaHeaderSize + 0xFF3E - 0x4000], 0x8123);

  struct Case {
    const char* name;
    int32_t machine;   // the model of the machine the file goes into
    bool parseOnly;    // read into that machine as the tape start-up does, model kept
  };
  for (const Case& k : {Case{"48K machine", 0, false}, Case{"128K machine", 1, false},
                        Case{"read into a 128K machine", 1, true}}) {
    SCOPED_TRACE(k.name);
    auto openFirst = [&] {
      emu->Reset(k.machine);
      std::string message;
      if (k.parseOnly) {
        ASSERT_TRUE(emu->ParseSnaImage(false, first.data(), first.size()));
      } else {
        ASSERT_TRUE(emu->LoadSna(first, message)) << message;
      }
    };
    openFirst();
    const int32_t model = emu->Model;
    ASSERT_EQ(model, k.parseOnly ? 1 : 0);
    ASSERT_TRUE(Bus().ForceRet);
    // Saved at once, as a user does while paused.
    TempFolder dir;
    std::string message;
    ASSERT_TRUE(emu->SaveSnaSnapshot(dir.path() / "B.sna", message)) << message;
    ASSERT_TRUE(emu->SaveZ80Snapshot(dir.path() / "C.z80", message)) << message;
    EXPECT_TRUE(Bus().ForceRet) << "saving changed the machine";
    EXPECT_EQ(Cpu().PC, 0);
    // The first file run on by one instruction: its return.
    Z80Execute(Cpu(), 0);
    MachineImage expected = Take();
    ASSERT_EQ(expected.pairs[11], 0x8123);
    ASSERT_EQ(expected.pairs[10], 0xFF40);

    const ByteBuffer sna = ReadBytes(dir.path() / "B.sna");
    if (model == 0) {
      EXPECT_TRUE(sna == first) << "a 48K SNA saved at once is the file it came from";
    }
    const ByteBuffer z80 = ReadBytes(dir.path() / "C.z80");
    EXPECT_EQ(GetU16LE(&z80[32]), 0x8123);
    EXPECT_EQ(GetU16LE(&z80[8]), 0xFF40);

    for (const bool isZ80 : {false, true}) {
      SCOPED_TRACE(isZ80 ? "Z80" : "SNA");
      emu->Reset(1 - model);
      ASSERT_TRUE(isZ80 ? emu->LoadZ80(z80, message) : emu->LoadSna(sna, message)) << message;
      EXPECT_EQ(emu->Model, model);
      // Run on as far as the first file was: a 48K SNA takes its return first.
      if (Bus().ForceRet) Z80Execute(Cpu(), 0);
      MachineImage after = Take();
      after.r = expected.r;  // the refresh counter counts the fetches taken since
      EXPECT_TRUE(after == expected);
      EXPECT_EQ(after.pairs[11], 0x8123);
      EXPECT_EQ(after.pairs[10], 0xFF40);
    }
  }
}

TEST_F(SnapshotTest, Z80RoundTripKeepsBanksRegistersPagingAndAyMirror) {
  for (int32_t model : {0, 1}) {
    SCOPED_TRACE(model);
    MakeDistinctMachine(model, 0x1B);
    for (int r = 0; r < 16; ++r) M().Sound.mirror.regs[r] = static_cast<uint8_t>(0xA0 + r);
    M().Sound.mirror.index = 9;
    const MachineImage before = Take();
    TempFolder dir;
    const auto path = dir.path() / "snap.z80";
    std::string message;
    ASSERT_TRUE(emu->SaveZ80Snapshot(path, message)) << message;
    const ByteBuffer file = ReadBytes(path);
    ASSERT_EQ(file.size(), model == 1 ? 131151u : 49216u);
    // Every page is stored uncompressed.
    for (size_t offset = 55; offset + 3 <= file.size(); offset += 3 + 16384) EXPECT_EQ(GetU16LE(&file[offset]), 0xFFFF);

    M().Sound.mirror.Clear();
    emu->Reset(1 - model);
    ASSERT_TRUE(emu->LoadZ80(file, message)) << message;
    EXPECT_EQ(message, model == 1 ? "Z80 snapshot loaded as 128K." : "Z80 snapshot loaded as 48K.");
    MachineImage after = Take();
    if (model == 0) {
      // A 48K file has no page for the 128K-only banks.
      for (int bank : {1, 3, 4, 6, 7}) std::memset(&after.ram[bank * kBankSize], 0, kBankSize);
      MachineImage expected = before;
      for (int bank : {1, 3, 4, 6, 7}) std::memset(&expected.ram[bank * kBankSize], 0, kBankSize);
      EXPECT_TRUE(after == expected);
    } else {
      EXPECT_TRUE(after == before);
      EXPECT_EQ(M().Sound.mirror.index, 9);
      EXPECT_EQ(M().Sound.mirror.regs[15], 0xAF);
    }
  }
}

// Z80 header (30 bytes) with the registers used by the hand-made files.
ByteBuffer Z80Header(uint16_t pc, uint8_t flags12) {
  ByteBuffer h(30, 0);
  h[0] = 0x11;          // A
  h[1] = 0x22;          // F
  PutU16LE(&h[6], pc);
  PutU16LE(&h[8], 0xFF00);
  h[10] = 0x3E;
  h[11] = 0x15;
  h[12] = flags12;
  h[27] = 1;
  h[29] = 0;            // interrupt mode 0 is taken as 1
  return h;
}

// Extension of versions 2 and 3.
void AppendExtension(ByteBuffer& f, uint16_t length, uint16_t pc, uint8_t hardware, uint8_t port) {
  ByteBuffer e(2 + length, 0);
  PutU16LE(&e[0], length);
  PutU16LE(&e[2], pc);
  e[4] = hardware;
  e[5] = port;
  e[8] = 0x1E;  // selected AY register: low 4 bits
  for (int r = 0; r < 16; ++r) e[9 + r] = static_cast<uint8_t>(r * 3);
  AppendBytes(f, e);
}

void AppendRawPage(ByteBuffer& f, uint8_t page, uint8_t fill) {
  f.push_back(0xFF);
  f.push_back(0xFF);
  f.push_back(page);
  f.insert(f.end(), 16384, fill);
}

void AppendPackedPage(ByteBuffer& f, uint8_t page, const ByteBuffer& data) {
  AppendU16LE(f, static_cast<uint16_t>(data.size()));
  f.push_back(page);
  AppendBytes(f, data);
}

// 16384 bytes of value v as runs, ending with the given literal tail.
ByteBuffer PackedRuns(uint8_t v, size_t count, const ByteBuffer& tail = {}) {
  ByteBuffer out;
  while (count > 0) {
    const size_t n = std::min<size_t>(count, 255);
    out.insert(out.end(), {0xED, 0xED, static_cast<uint8_t>(n), v});
    count -= n;
  }
  AppendBytes(out, tail);
  return out;
}

TEST_F(SnapshotTest, HandMadeZ80FilesOfEachVersionLoad) {
  std::string message;
  {
    SCOPED_TRACE("version 1, compressed, byte 12 = 0xFF");
    ByteBuffer f = Z80Header(0x8000, 0xFF);
    f.insert(f.end(), {0xED, 0xED, 0x10, 0xAA, 0x01, 0x02, 0xED, 0x05, 0xED, 0xED, 0x03, 0x77});
    f.insert(f.end(), {0x00, 0xED, 0xED, 0x00, 0x99, 0x99});  // end marker; what follows is ignored
    emu->Reset(1);
    ASSERT_TRUE(emu->LoadZ80(f, message)) << message;
    EXPECT_EQ(message, "Z80 snapshot loaded as 48K.");
    EXPECT_EQ(emu->Model, 0);
    EXPECT_EQ(Cpu().PC, 0x8000);
    EXPECT_EQ(Cpu().R, 0x95);  // bit 7 from byte 12
    EXPECT_EQ(Bus().BorderByte, 7);
    EXPECT_EQ(Cpu().IM, 1);
    EXPECT_EQ(Cpu().A, 0x11);
    const ByteBuffer expected = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA,
                                 0xAA, 0xAA, 0xAA, 0xAA, 0x01, 0x02, 0xED, 0x05, 0x77, 0x77, 0x77, 0x00};
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(Peek(static_cast<uint16_t>(0x4000 + i)), expected[i]) << i;
    EXPECT_EQ(Peek(0xFFFF), 0);
  }
  {
    SCOPED_TRACE("version 2, 128K, compressed and raw pages, a skipped page");
    ByteBuffer f = Z80Header(0, 0x04);
    AppendExtension(f, 23, 0x6000, 3, 0x11);
    AppendPackedPage(f, 3, PackedRuns(0x33, 16384));                       // bank 0
    AppendPackedPage(f, 2, ByteBuffer{1, 2, 3});                           // page 2: skipped
    AppendRawPage(f, 8, 0x55);                                             // bank 5
    // Bank 7: ED ED at the very end with one byte after it is three literals.
    AppendPackedPage(f, 10, PackedRuns(0x77, 16381, {0xED, 0xED, 0x07}));
    emu->Reset(0);
    ASSERT_TRUE(emu->LoadZ80(f, message)) << message;
    EXPECT_EQ(message, "Z80 snapshot loaded as 128K.");
    EXPECT_EQ(Cpu().PC, 0x6000);
    EXPECT_EQ(Bus().Last7FFD, 0x11);
    EXPECT_EQ(Bus().SlotBank[3], 1);
    EXPECT_EQ(Bus().Ram[0][16383], 0x33);
    EXPECT_EQ(Bus().Ram[5][0], 0x55);
    EXPECT_EQ(Bus().Ram[7][16380], 0x77);
    EXPECT_EQ(Bus().Ram[7][16381], 0xED);
    EXPECT_EQ(Bus().Ram[7][16383], 0x07);
    EXPECT_EQ(Bus().Ram[2][0], 0);  // no page: zeros of the reset
    EXPECT_EQ(M().Sound.mirror.index, 0x0E);
    EXPECT_EQ(M().Sound.mirror.regs[5], 15);
  }
  {
    SCOPED_TRACE("version 3, hardware 3 is a 48K, hardware 9 a 128K");
    for (uint8_t hardware : {3, 9}) {
      ByteBuffer f = Z80Header(0, 0);
      AppendExtension(f, 54, 0x7000, hardware, 0x00);
      AppendRawPage(f, 4, 0x44);
      AppendRawPage(f, 5, 0x45);
      AppendRawPage(f, 8, 0x48);
      ASSERT_TRUE(emu->LoadZ80(f, message)) << message;
      if (hardware == 3) {
        EXPECT_EQ(emu->Model, 0);
        EXPECT_EQ(Peek(0x4000), 0x48);  // page 8: bank 5
        EXPECT_EQ(Peek(0x8000), 0x44);  // page 4: bank 2
        EXPECT_EQ(Peek(0xC000), 0x45);  // page 5: bank 0
      } else {
        EXPECT_EQ(emu->Model, 1);
        EXPECT_EQ(Bus().Ram[1][0], 0x44);  // pages 4, 5, 8 are banks 1, 2, 5 on the 128K
        EXPECT_EQ(Bus().Ram[2][0], 0x45);
        EXPECT_EQ(Bus().Ram[5][0], 0x48);
      }
    }
  }
}

// The model a version 2 or 3 file runs as, by its extension length and hardware mode.
TEST_F(SnapshotTest, Z80HardwareModesChooseTheModel) {
  struct Case {
    uint16_t extension;
    uint8_t hardware;
    int32_t model;
  };
  const Case cases[] = {
      {23, 0, 0}, {23, 1, 0}, {23, 2, 1}, {23, 3, 1}, {23, 4, 1}, {23, 0xFF, 1},
      {54, 0, 0}, {54, 1, 0}, {54, 2, 1}, {54, 3, 0}, {54, 4, 1}, {54, 9, 1},
      {55, 1, 0}, {55, 3, 0}, {55, 4, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "extension " << k.extension << ", hardware " << int{k.hardware});
    ByteBuffer f = Z80Header(0, 0);
    AppendExtension(f, k.extension, 0x7000, k.hardware, 0x00);
    AppendRawPage(f, 4, 0x44);
    emu->Reset(1 - k.model);
    std::string message;
    ASSERT_TRUE(emu->LoadZ80(f, message)) << message;
    EXPECT_EQ(emu->Model, k.model);
    EXPECT_EQ(message, k.model == 1 ? "Z80 snapshot loaded as 128K." : "Z80 snapshot loaded as 48K.");
    EXPECT_EQ(Bus().Ram[k.model == 1 ? 1 : 2][0], 0x44);  // page 4: bank 1 on the 128K, bank 2 on the 48K
  }
}

TEST_F(SnapshotTest, SnaDetails) {
  std::string message;
  // A 48K image on a 48K machine: interrupt mode 0 runs as 1, any interrupt byte enables.
  ByteBuffer sna(49179, 0);
  sna[19] = 0x01;
  sna[25] = 0;
  sna[26] = 0xFE;
  PutU16LE(&sna[23], 0x8000);
  sna[27 + 0x4000] = 0x34;  // PC on the stack at 0x8000
  sna[27 + 0x4001] = 0x12;
  ASSERT_TRUE(emu->LoadSna(sna, message));
  EXPECT_EQ(emu->Model, 0);
  EXPECT_EQ(Cpu().IM, 1);
  EXPECT_EQ(Cpu().IFF1, 1);
  EXPECT_EQ(Cpu().IFF2, 1);
  EXPECT_EQ(Bus().BorderByte, 6);
  EXPECT_EQ(Bus().Last7FFD, 0x20);
  Z80Execute(Cpu(), 0);
  EXPECT_EQ(Cpu().PC, 0x1234);
  EXPECT_EQ(Cpu().SP, 0x8002);

  // A 128K image with bank 3 paged: the third 16 KB goes to bank 3, the fourth to bank 0.
  ByteBuffer big(131103, 0);
  for (int block = 0; block < 8; ++block)
    std::memset(&big[27 + block * 16384 + (block >= 3 ? 4 : 0)], 0x10 + block, 16384);
  big[27 + 3 * 16384 + 2] = 0x03;
  ASSERT_TRUE(emu->LoadSna(big, message));
  const int order[8] = {5, 2, 3, 0, 1, 4, 6, 7};
  for (int block = 0; block < 8; ++block) EXPECT_EQ(Bus().Ram[order[block]][100], 0x10 + block) << block;
  EXPECT_EQ(Bus().SlotBank[3], 3);
}

// Only IM 2 takes the vector: a mode byte of 0 or above 2 runs as IM 1. The
// machine reads each file's byte as the mode that runs, both writers save that
// mode, and each saved file enters the handler the file it came from enters.
TEST_F(SnapshotTest, InterruptModeIsReadAsItRunsAndSavedSo) {
  // 48K RAM from 0x4000: EI and HALT at 0x9000. The ROM's IM 1 handler
  // returns to 0x9002, which marks 0x9101; IM 2 (I = 0x80) vectors through
  // 0x80FF to 0xA0A0, which marks 0x9100. Both then loop.
  ByteBuffer ram(3 * kBankSize, 0);
  auto put = [&](uint16_t address, const ByteBuffer& bytes) {
    std::copy(bytes.begin(), bytes.end(), ram.begin() + (address - 0x4000));
  };
  put(0x9000, {0xFB, 0x76, 0x3E, 0x11, 0x32, 0x01, 0x91, 0x18, 0xFE});  // EI HALT LD A,11 LD (9101),A JR $
  put(0x80FF, {0xA0, 0xA0});
  put(0xA0A0, {0x3E, 0x22, 0x32, 0x00, 0x91, 0x18, 0xFE});  // LD A,22 LD (9100),A JR $

  auto snaWithMode = [&](uint8_t mode) {
    ByteBuffer f(kSnaHeaderSize, 0);
    f[0] = 0x80;                // I
    PutU16LE(&f[15], 0x5C3A);   // IY as the ROM's handler wants it
    PutU16LE(&f[23], 0xFEFE);   // SP, with PC on the stack
    f[25] = mode;
    AppendBytes(f, ram);
    PutU16LE(&f[kSnaHeaderSize + 0xFEFE - 0x4000], 0x9000);
    return f;
  };
  auto z80WithMode = [&](uint8_t mode) {
    ByteBuffer f = Z80Header(0x9000, 0);  // version 1, not compressed
    f[10] = 0x80;
    PutU16LE(&f[23], 0x5C3A);
    f[29] = mode;
    AppendBytes(f, ram);
    return f;
  };
  // The mode whose handler ran in the first frames: 1, 2, or 0 for none.
  auto modeThatRan = [&] {
    for (int frame = 0; frame < 3; ++frame) emu->RunFrame();
    const bool vectored = Peek(0x9100) == 0x22, returned = Peek(0x9101) == 0x11;
    return vectored == returned ? 0 : vectored ? 2 : 1;
  };

  struct Case {
    bool z80;      // the file opened first
    uint8_t byte;  // its mode byte
    uint8_t mode;  // the mode that runs
  };
  const Case cases[] = {
      {false, 0, 1}, {false, 1, 1}, {false, 2, 2}, {false, 3, 1}, {false, 6, 1}, {false, 0x82, 1}, {false, 0xFE, 1},
      // A Z80 file keeps the mode in bits 0-1 of its byte.
      {true, 0, 1}, {true, 1, 1}, {true, 2, 2}, {true, 3, 1}, {true, 0x41, 1}, {true, 0xFE, 2}, {true, 0xFF, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << (k.z80 ? "Z80" : "SNA") << " mode byte " << int{k.byte});
    const ByteBuffer first = k.z80 ? z80WithMode(k.byte) : snaWithMode(k.byte);
    std::string message;
    auto open = [&](bool isZ80, const ByteBuffer& file) {
      emu->Reset(1);
      return isZ80 ? emu->LoadZ80(file, message) : emu->LoadSna(file, message);
    };
    ASSERT_TRUE(open(k.z80, first)) << message;
    EXPECT_EQ(emu->GetInterruptMode(), k.mode);
    // Saved at once, before any frame ran.
    TempFolder dir;
    ASSERT_TRUE(emu->SaveSnaSnapshot(dir.path() / "s.sna", message)) << message;
    ASSERT_TRUE(emu->SaveZ80Snapshot(dir.path() / "s.z80", message)) << message;
    EXPECT_EQ(modeThatRan(), k.mode) << "the file opened first";

    const ByteBuffer sna = ReadBytes(dir.path() / "s.sna");
    const ByteBuffer z80 = ReadBytes(dir.path() / "s.z80");
    ASSERT_EQ(sna.size(), kSna48Size);
    ASSERT_EQ(z80.size(), kZ80Saved48Size);
    EXPECT_EQ(sna[25], k.mode);
    EXPECT_EQ(z80[29], k.mode);
    for (const bool isZ80 : {false, true}) {
      SCOPED_TRACE(isZ80 ? "saved as Z80" : "saved as SNA");
      ASSERT_TRUE(open(isZ80, isZ80 ? z80 : sna)) << message;
      EXPECT_EQ(emu->GetInterruptMode(), k.mode);
      EXPECT_EQ(modeThatRan(), k.mode);
    }
  }
}

int SnaSaveCase(TKorvelEmulator& emu, uint16_t sp, std::string& message, ByteBuffer& file) {
  TempFolder dir;
  const auto path = dir.path() / "s.sna";
  KvMachine().Cpu.SP = sp;
  KvMachine().Cpu.PC = 0xBEEF;
  const bool ok = emu.SaveSnaSnapshot(path, message);
  file = ReadBytes(path);
  return ok ? 1 : 0;
}

TEST_F(SnapshotTest, Sna48StackPointerRules) {
  emu->Reset(0);
  std::string message;
  ByteBuffer file;
  for (uint16_t sp : {0x4001, 0x0001, 0x2000}) {
    char hex[5];
    std::snprintf(hex, sizeof hex, "%04X", sp);
    EXPECT_EQ(SnaSaveCase(*emu, sp, message, file), 0);
    EXPECT_EQ(message, std::string("Cannot save a 48K .sna with the stack pointer in ROM (SP=$") + hex +
                           "). Try again a moment later, or save as .z80 instead.");
    EXPECT_TRUE(file.empty());
  }
  EXPECT_EQ(SnaSaveCase(*emu, 0x0000, message, file), 1) << message;
  ASSERT_EQ(file.size(), 49179u);
  EXPECT_EQ(GetU16LE(&file[23]), 0xFFFE);
  EXPECT_EQ(GetU16LE(&file[27 + 0xBFFE]), 0xBEEF);
  EXPECT_EQ(Peek(0xFFFE), 0);  // the running machine keeps its memory
  EXPECT_EQ(SnaSaveCase(*emu, 0x4002, message, file), 1) << message;
  EXPECT_EQ(GetU16LE(&file[27]), 0xBEEF);
}

TEST_F(SnapshotTest, WritingFiles) {
  TempFolder dir;
  const auto path = dir.path() / "missing" / "s.z80";
  std::string message;
  EXPECT_FALSE(emu->SaveZ80Snapshot(path, message));
  EXPECT_EQ(message.rfind("Could not write " + path.string() + ": ", 0), 0u) << message;
  EXPECT_FALSE(std::filesystem::exists(path));

  // An existing file is replaced whole; an empty buffer gives an empty file.
  const auto file = dir.path() / "s.sna";
  WriteBytes(file, ByteBuffer(200000, 0x11));
  emu->Reset(1);
  ASSERT_TRUE(emu->SaveSnaSnapshot(file, message)) << message;
  EXPECT_EQ(ReadBytes(file).size(), 131103u);
  ASSERT_TRUE(WriteBytesToFile(file, ByteBuffer{}, message));
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(std::filesystem::file_size(file), 0u);
}

// Damaged files: each refused with its message and the machine as it was.
TEST_F(SnapshotTest, DamagedFilesChangeNothing) {
  auto z80v2 = [](std::function<void(ByteBuffer&)> pages) {
    ByteBuffer f = Z80Header(0, 0);
    AppendExtension(f, 23, 0x8000, 4, 0);
    pages(f);
    return f;
  };
  ByteBuffer sna65567(65567, 0);
  ByteBuffer sna131102(131102, 0);
  ByteBuffer sna147486(147486, 0);
  sna147486[27 + 3 * 16384 + 2] = 0x05;
  ByteBuffer v1Raw = Z80Header(0x8000, 0);
  v1Raw.resize(49181, 0);
  ByteBuffer v1Packed = Z80Header(0x8000, 0x20);
  for (int i = 0; i < 193; ++i) v1Packed.insert(v1Packed.end(), {0xED, 0xED, 0xFF, 0x01});
  ByteBuffer ext30 = Z80Header(0, 0);
  AppendExtension(ext30, 30, 0x8000, 0, 0);
  ByteBuffer truncatedHeader = Z80Header(0, 0);
  truncatedHeader.resize(54, 0);
  truncatedHeader[30] = 23;

  struct Case {
    const char* name;
    bool z80;
    ByteBuffer bytes;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"SNA empty", false, {}, "Invalid SNA snapshot - too small to be a 48K snapshot."},
      {"SNA 49178", false, ByteBuffer(49178, 0), "Invalid SNA snapshot - too small to be a 48K snapshot."},
      {"SNA 49180", false, ByteBuffer(49180, 0), "Unrecognised SNA snapshot size (49180 bytes)."},
      {"SNA 65566", false, ByteBuffer(65566, 0), "Unrecognised SNA snapshot size (65566 bytes)."},
      {"SNA 65567", false, sna65567, "Could not read the SNA snapshot."},
      {"SNA 128K one byte short", false, sna131102, "Could not read the SNA snapshot."},
      {"SNA bank 5 paged, short", false, sna147486, "Could not read the SNA snapshot."},
      {"Z80 29 bytes", true, ByteBuffer(29, 1), "Invalid Z80 snapshot size."},
      {"Z80 200001 bytes", true, ByteBuffer(200001, 1), "Invalid Z80 snapshot size."},
      {"Z80 extension cut", true, truncatedHeader, "Extended Z80 header is truncated."},
      {"Z80 extension length 30", true, ext30, "Unsupported Z80 snapshot header."},
      {"Z80 v1 raw short", true, v1Raw, "Z80 v1 RAM dump is truncated."},
      {"Z80 v1 runs past 48K", true, v1Packed, "Z80 v1 compressed RAM is invalid."},
      {"Z80 garbage", true, ByteBuffer(30000, 0xED), "Z80 v1 compressed RAM is invalid."},
      {"Z80 raw page cut", true,
       z80v2([](ByteBuffer& f) {
         AppendRawPage(f, 3, 1);
         f.resize(f.size() - 1);
       }),
       "Z80 uncompressed memory page is truncated."},
      {"Z80 packed page cut", true,
       z80v2([](ByteBuffer& f) {
         AppendU16LE(f, 500);
         f.push_back(3);
         f.insert(f.end(), 10, 0);
       }),
       "Z80 compressed memory page is truncated."},
      {"Z80 packed page short", true, z80v2([](ByteBuffer& f) { AppendPackedPage(f, 3, PackedRuns(1, 16383)); }),
       "Z80 compressed memory page is invalid."},
      {"Z80 packed page long", true,
       z80v2([](ByteBuffer& f) { AppendPackedPage(f, 3, PackedRuns(1, 16384, {9})); }),
       "Z80 compressed memory page is invalid."},
      {"Z80 run past the page", true,
       z80v2([](ByteBuffer& f) { AppendPackedPage(f, 3, PackedRuns(1, 16300, {0xED, 0xED, 0xFF, 2})); }),
       "Z80 compressed memory page is invalid."},
      {"Z80 empty used page", true, z80v2([](ByteBuffer& f) { AppendPackedPage(f, 4, {}); }),
       "Z80 compressed memory page is invalid."},
      {"Z80 second page bad after a good one", true,
       z80v2([](ByteBuffer& f) {
         AppendRawPage(f, 3, 7);
         AppendPackedPage(f, 4, {1, 2, 3});
       }),
       "Z80 compressed memory page is invalid."},
  };
  MakeDistinctMachine(1, 0x17);
  const MachineImage before = Take();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::string message;
    const bool ok = k.z80 ? emu->LoadZ80(k.bytes, message) : emu->LoadSna(k.bytes, message);
    EXPECT_FALSE(ok);
    EXPECT_EQ(message, k.message);
    EXPECT_TRUE(Take() == before);
  }
}

TEST_F(SnapshotTest, BankPokeAndPeek) {
  emu->Reset(1);
  ASSERT_TRUE(BusWrite7FFD(Bus(), 0x04));  // bank 4 at 0xC000
  struct Case {
    uint32_t bank;
    uint16_t address;
    int32_t after;     // what PeekBankByte gives after the poke of 0x5C
    int bankWritten;   // RAM bank that changed, -1 none
    int offset;
  };
  const Case cases[] = {
      {3, 0xC123, 0x5C, 3, 0x0123},   // any bank, whatever is paged, address AND 0x3FFF
      {7, 0x0010, 0x5C, 7, 0x0010},
      {8, 0xC001, 0x5C, 4, 0x0001},   // bank 8: as the CPU sees it
      {8, 0x4002, 0x5C, 5, 0x0002},
      {8, 0x1000, -1, -1, 0},         // ROM: nothing
      {9, 0x8000, -1, -1, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.bank << " " << k.address);
    const MachineImage before = Take();
    emu->PokeBankByte(k.bank, k.address, 0x5C);
    EXPECT_EQ(emu->PeekBankByte(k.bank, k.address), k.after);
    MachineImage expected = before;
    if (k.bankWritten >= 0) expected.ram[k.bankWritten * kBankSize + k.offset] = 0x5C;
    EXPECT_TRUE(Take() == expected);
  }
}

// Every cut of a valid file: refused with one of the loader's messages and
// nothing changed, or loaded (a Z80 cut between two pages is still whole).
TEST_F(SnapshotTest, FilesCutAtEveryFieldAreRefusedCleanly) {
  ByteBuffer z80 = Z80Header(0, 0);
  AppendExtension(z80, 54, 0x8000, 4, 0x03);
  AppendPackedPage(z80, 3, PackedRuns(0x31, 16384));
  AppendPackedPage(z80, 8, PackedRuns(0x35, 16380, {1, 2, 3, 4}));
  ByteBuffer v1 = Z80Header(0x8000, 0x20);
  for (int i = 0; i < 4; ++i) v1.insert(v1.end(), {0xED, 0xED, 0xFF, static_cast<uint8_t>(i)});
  v1.insert(v1.end(), {0x00, 0xED, 0xED, 0x00});
  ByteBuffer sna(131103, 0x66);
  sna[27 + 3 * 16384 + 2] = 0x00;
  const std::set<std::string> z80Messages = {
      "Invalid Z80 snapshot size.", "Extended Z80 header is truncated.", "Unsupported Z80 snapshot header.",
      "Z80 uncompressed memory page is truncated.", "Z80 compressed memory page is truncated.",
      "Z80 compressed memory page is invalid.", "Z80 v1 RAM dump is truncated.",
      "Z80 v1 compressed RAM is invalid."};
  const std::set<std::string> snaMessages = {"Invalid SNA snapshot - too small to be a 48K snapshot.",
                                             "Could not read the SNA snapshot."};

  auto cuts = [](const ByteBuffer& file, std::initializer_list<size_t> around) {
    std::vector<size_t> out;
    for (size_t n = 0; n <= std::min<size_t>(file.size(), 120); ++n) out.push_back(n);
    for (size_t a : around)
      for (size_t n = a - 3; n <= a + 3 && n <= file.size(); ++n) out.push_back(n);
    return out;
  };
  struct Sweep {
    const char* name;
    const ByteBuffer* file;
    bool isZ80;
    std::vector<size_t> lengths;
  };
  const size_t page1 = 86 + 3 + PackedRuns(0x31, 16384).size();
  const Sweep sweeps[] = {
      {"z80 v3", &z80, true, cuts(z80, {86, 89, page1, page1 + 3, z80.size()})},
      {"z80 v1", &v1, true, cuts(v1, {v1.size() - 4, v1.size()})},
      {"sna 128K", &sna, false, cuts(sna, {27, 49179, 49183, 49183 + 16384, 131103})},
  };
  MakeDistinctMachine(1, 0x16);
  const MachineImage before = Take();
  for (const Sweep& w : sweeps) {
    for (size_t n : w.lengths) {
      SCOPED_TRACE(testing::Message() << w.name << " cut at " << n);
      const ByteBuffer cut(w.file->begin(), w.file->begin() + static_cast<std::ptrdiff_t>(n));
      std::string message;
      const bool ok = w.isZ80 ? emu->LoadZ80(cut, message) : emu->LoadSna(cut, message);
      if (ok) {
        // Restore the distinct machine for the next cut.
        MakeDistinctMachine(1, 0x16);
        continue;
      }
      const bool known = (w.isZ80 ? z80Messages : snaMessages).count(message) == 1 ||
                         (!w.isZ80 && message == "Unrecognised SNA snapshot size (" + std::to_string(n) + " bytes).");
      EXPECT_TRUE(known) << message;
      EXPECT_TRUE(Take() == before);
    }
  }
}

}  // namespace
}  // namespace kvl::test
