// The Beta disk in the machine: TRD and SCL loads, the TR-DOS boot and its
// refusals, damaged images, the disk light, and a TR-DOS test ROM of our own
// that reads and writes sectors through the controller's ports.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "emulator/beta_disk.h"
#include "machine_test_util.h"

namespace kvl {
namespace {

using test::MachineTest;

constexpr uint16_t kMarkerAddress = 0x9876;

// A small TRD: a BASIC file "loader" at track 1 and a code file, each sector
// filled with a byte naming it.
ByteBuffer MakeTrd(size_t size = 655360) {
  ByteBuffer trd(size, 0);
  const auto entry = [&](int index, const char* name, char type, uint8_t sectors, uint8_t sector, uint8_t track) {
    uint8_t* e = trd.data() + index * 16;
    std::string padded = name;
    padded.resize(8, ' ');
    std::memcpy(e, padded.data(), 8);
    e[8] = static_cast<uint8_t>(type);
    PutU16LE(e + 9, 0x5CCB);
    PutU16LE(e + 11, 300);
    e[13] = sectors;
    e[14] = sector;
    e[15] = track;
  };
  entry(0, "loader", 'B', 2, 0, 1);
  entry(1, "game", 'C', 3, 2, 1);
  trd[kSystemSectorOffset + 0xE4] = 2;
  trd[kSystemSectorOffset + 0xE7] = 0x10;
  for (size_t s = 16; s < size / 256; ++s) std::memset(trd.data() + s * 256, static_cast<int>(s & 0xFF), 256);
  return trd;
}

ByteBuffer MakeScl(uint8_t files, uint8_t sectorsEach) {
  ByteBuffer scl = {'S', 'I', 'N', 'C', 'L', 'A', 'I', 'R', files};
  for (int i = 0; i < files; ++i) {
    const std::string name = "file" + std::to_string(i) + "   ";
    scl.insert(scl.end(), name.begin(), name.begin() + 8);
    scl.push_back(i == 0 ? 'B' : 'C');
    AppendU16LE(scl, 0);
    AppendU16LE(scl, 100);
    scl.push_back(sectorsEach);
  }
  scl.insert(scl.end(), static_cast<size_t>(files) * sectorsEach * 256, 0x77);
  AppendU32LE(scl, 0);
  return scl;
}

class DiskMachine : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    SetAutoload(false);  // no boot snapshot: tests see the plain reset
  }
  TKvBetaDisk& Disk() { return M().Beta; }
  void SetAutoload(bool on) {
    TKvSettings settings = emu->Settings;
    settings.AutoloadTape = on;
    emu->ApplySettings(settings);
  }
  void SetCustomRoms(bool on) {
    TKvSettings settings = emu->Settings;
    settings.CustomRoms = on;
    emu->ApplySettings(settings);
  }
  std::filesystem::path RomFile(const char* name) { return romDir_.path() / "ROMS" / name; }
  // A ROMs folder as a user has it, and nothing else in it: the 48K and
  // 128K ROM files (copies of the built-in image) when modelFiles, trdos.rom
  // unless it is empty. The machine looks there, with Custom ROMs as asked.
  void UseRoms(bool customRoms, bool modelFiles, const ByteBuffer& trdos) {
    std::filesystem::remove_all(romDir_.path() / "ROMS");
    if (modelFiles) {
      for (const char* name : {"48.rom", "128-0.rom", "128-1.rom"}) test::WriteBytes(RomFile(name), test::BuiltinRomCopy());
    }
    if (!trdos.empty()) test::WriteBytes(RomFile("trdos.rom"), trdos);
    M().RomPlaces = {romDir_.path(), romDir_.path()};
    SetCustomRoms(customRoms);
  }
  // Custom ROMs on, all four files there.
  void UseRoms(const ByteBuffer& trdos) { UseRoms(true, true, trdos); }
  // A running game of the model's own size, as an SNA file in folder.
  static std::filesystem::path WriteRunningGame(const test::TempFolder& folder, int32_t model) {
    const auto path = folder.path() / (model == 1 ? "running128.sna" : "running48.sna");
    test::WriteBytes(path, ByteBuffer(model == 1 ? 131103 : 49179, 0));
    return path;
  }
  // A TR-DOS ROM: the program (org 0x3D00) in a 16 KB image, tagged in its
  // last byte so that each test's ROM is a ROM of its own.
  static ByteBuffer TrDosRom(const char* source, uint8_t tag) {
    const ByteBuffer code = test::Assemble(source);
    EXPECT_FALSE(code.empty());
    EXPECT_LE(code.size(), 0x300u);
    ByteBuffer rom(kRomSize, 0);
    std::copy(code.begin(), code.end(), rom.begin() + 0x3D00);
    rom[0x3FFF] = tag;
    return rom;
  }
  // A running machine with a recognisable byte in RAM.
  void MarkRunningMachine() {
    BusPoke(Bus(), kMarkerAddress, 0xA7);
    Cpu().PC = 0x1234;
  }
  bool MachineUntouched() { return Peek(kMarkerAddress) == 0xA7 && Cpu().PC == 0x1234; }

  test::TempFolder romDir_;
};

TEST_F(DiskMachine, WithoutTrDosRomDisksAreRefusedAndTheMachineKeepsRunning) {
  ASSERT_FALSE(emu->TrDosRomFound);
  Disk().DiskPresent = true;
  MarkRunningMachine();
  std::string message;
  EXPECT_FALSE(emu->LoadTrd(MakeTrd(), message));
  EXPECT_EQ(message, "TRD needs trdos.rom, which was not found in the ROMs folder.");
  EXPECT_TRUE(MachineUntouched());
  EXPECT_FALSE(Disk().DiskPresent);
  EXPECT_EQ(Disk().Image[16 * 256], 16);  // the new image is in the drive

  Disk().DiskPresent = true;
  EXPECT_FALSE(emu->LoadScl(MakeScl(1, 1), message));
  EXPECT_EQ(message, "SCL needs trdos.rom, which was not found in the ROMs folder.");
  EXPECT_TRUE(MachineUntouched());
  EXPECT_FALSE(Disk().DiskPresent);
}

TEST_F(DiskMachine, TrDosRomFromTheRomsFolderLetsADiskBoot) {
  // The same path a user takes: Custom ROMs on, trdos.rom beside the program.
  UseRoms(ByteBuffer(16384, 0xC9));
  EXPECT_TRUE(emu->TrDosRomFound);
  std::string message;
  EXPECT_TRUE(emu->LoadTrd(MakeTrd(), message));
  EXPECT_EQ(message, "TRD disk inserted, booting TR-DOS.");
  EXPECT_EQ(M().Roms.trdos[0x3D00], 0xC9);
}

// What a user sees opening a disk while changing the ROM setting and the ROM
// files within one run: a refusal says what to do and leaves the running
// machine and the game as they were.
TEST_F(DiskMachine, DiskMessagesSayWhatToDo) {
  const ByteBuffer trdos = TrDosRom("org 0x3D00\nret", 0x42);
  const std::string switchToCustom =
      "TRD needs the custom ROMs to boot TR-DOS: switch Settings > Misc > ROM to \"Custom ROMs from ROMS\" to use " +
      RomFile("trdos.rom").string() + ".";
  const std::string notFound = "TRD needs trdos.rom, which was not found in the ROMs folder.";
  const std::string booting = "TRD disk inserted, booting TR-DOS.";
  enum Files { kNone, kTrDosOnly, kModelRomsOnly, kAll };
  struct Step {
    const char* name;
    bool customRoms;
    Files files;
    std::string message;  // empty: the folders searched are named
  };
  const Step steps[] = {
      {"built-in ROM, no trdos.rom", false, kNone, notFound},
      {"built-in ROM, trdos.rom present", false, kTrDosOnly, switchToCustom},
      {"custom ROMs, no trdos.rom", true, kModelRomsOnly, ""},
      {"custom ROMs and trdos.rom", true, kAll, booting},
      {"switched back to the built-in ROM", false, kAll, switchToCustom},
      {"custom ROMs again", true, kAll, booting},
      {"custom ROMs without the model's files", true, kTrDosOnly, booting},
      {"built-in ROM once more", false, kAll, switchToCustom},
  };
  test::TempFolder games;
  const auto disk = games.path() / "game.trd";
  test::WriteBytes(disk, MakeTrd());
  for (int32_t model : {0, 1}) {
    const auto snapshot = WriteRunningGame(games, model);
    for (const Step& step : steps) {
      SCOPED_TRACE(std::string(step.name) + (model == 1 ? " (128K)" : " (48K)"));
      UseRoms(step.customRoms, step.files == kModelRomsOnly || step.files == kAll,
              step.files == kTrDosOnly || step.files == kAll ? trdos : ByteBuffer{});
      emu->Reset(model);
      std::string message;
      ASSERT_TRUE(emu->OpenMediaFile(snapshot, message, 0)) << message;
      ASSERT_EQ(emu->Model, model);
      MarkRunningMachine();
      Disk().DiskPresent = false;

      const bool boots = step.message == booting;
      EXPECT_EQ(emu->OpenMediaFile(disk, message, 0), boots) << message;
      // A refusal names the disk it could not open.
      const std::string refused = "Cannot open file " + disk.string() + ": ";
      if (step.message.empty()) {
        EXPECT_EQ(message.rfind(refused + "TRD needs trdos.rom, which was not found in any of these folders: ", 0), 0u)
            << message;
        for (const auto& folder : RomSearchFolders(M().RomPlaces)) {
          EXPECT_NE(message.find(folder.string()), std::string::npos) << folder;
        }
      } else {
        EXPECT_EQ(message, boots ? step.message : refused + step.message);
      }
      EXPECT_EQ(Disk().DiskPresent, boots);
      EXPECT_EQ(MachineUntouched(), !boots);
      EXPECT_EQ(emu->GamePath, boots ? disk : snapshot);
    }
  }
}

TEST_F(DiskMachine, TrdBootResetsWithTheDiskInsertedAndAddsABootEntry) {
  for (int32_t model : {0, 1}) {
    emu->Reset(model);
    emu->TrDosRomFound = true;
    MarkRunningMachine();
    Disk().Activity = 3;
    Disk().Track = 9;
    std::string message;
    ASSERT_TRUE(emu->LoadTrd(MakeTrd(4096), message)) << model;
    EXPECT_EQ(message, "TRD disk inserted, booting TR-DOS.");
    EXPECT_EQ(emu->Model, model);
    EXPECT_EQ(Peek(kMarkerAddress), 0);  // reset
    EXPECT_EQ(Cpu().PC, 0);
    EXPECT_TRUE(Disk().DiskPresent);
    EXPECT_EQ(Disk().Track, 0);  // controller reset
    EXPECT_EQ(Disk().Activity, 0);
    // "loader" was copied as "boot    B" into the free entry 2.
    EXPECT_EQ(std::memcmp(Disk().Image.data() + 32, "boot    B", 9), 0);
    EXPECT_EQ(std::memcmp(Disk().Image.data() + 32 + 9, Disk().Image.data() + 9, 7), 0);
    EXPECT_EQ(Disk().Image[kSystemSectorOffset + 0xE4], 2);
    // The rest of the drive beyond the short file is empty.
    EXPECT_EQ(Disk().Image[4096], 0);
    EXPECT_EQ(Disk().Image[kDiskImageSize - 1], 0);
  }
}

TEST_F(DiskMachine, SclBootGivesTheConvertedDisk) {
  emu->TrDosRomFound = true;
  std::string message;
  ASSERT_TRUE(emu->LoadScl(MakeScl(3, 2), message));
  EXPECT_EQ(message, "SCL disk inserted, booting TR-DOS.");
  EXPECT_TRUE(Disk().DiskPresent);
  EXPECT_EQ(Disk().Image[kSystemSectorOffset + 0xE4], 3);
  EXPECT_EQ(std::memcmp(Disk().Image.data() + kSystemSectorOffset + 0xF5, "scl2trd", 7), 0);
  EXPECT_EQ(std::memcmp(Disk().Image.data() + 48, "boot    B", 9), 0);  // from file0
  EXPECT_EQ(Disk().Image[4096], 0x77);
  EXPECT_EQ(Disk().Image[4096 + 6 * 256], 0);  // past the data and the checksum
}

struct DamagedImage {
  const char* name;
  bool scl;
  ByteBuffer bytes;
  std::string message;
};

TEST_F(DiskMachine, DamagedImagesLeaveTheDriveAndTheMachineAsTheyWere) {
  std::vector<DamagedImage> cases;
  cases.push_back({"trd_empty", false, {}, "Invalid TRD image - too small to hold a catalogue."});
  cases.push_back({"trd_2303", false, ByteBuffer(2303, 0), "Invalid TRD image - too small to hold a catalogue."});
  cases.push_back({"trd_655361", false, ByteBuffer(655361, 0),
                   "TRD image is larger than a standard 80 track double sided disk."});
  const std::string signature = "Not a valid SCL image (missing the SINCLAIR signature).";
  cases.push_back({"scl_empty", true, {}, signature});
  cases.push_back({"scl_8_bytes", true, {'S', 'I', 'N', 'C', 'L', 'A', 'I', 'R'}, signature});
  ByteBuffer wrong = MakeScl(1, 1);
  wrong[0] = 's';
  cases.push_back({"scl_signature", true, wrong, signature});
  ByteBuffer tooMany = MakeScl(200, 1);
  cases.push_back({"scl_200_files", true, tooMany, "SCL image lists 200 files; a TR-DOS disk catalogue holds at most 128."});
  ByteBuffer headers = MakeScl(2, 1);
  headers[8] = 40;  // the "data" is read as headers and runs out
  headers.resize(9 + 14 * 39);
  cases.push_back({"scl_headers_cut", true, headers, "SCL image is truncated: its file headers are incomplete."});
  ByteBuffer data = MakeScl(2, 3);
  data.resize(data.size() - 4 - 256);  // checksum and one sector missing
  cases.push_back({"scl_data_cut", true, data,
                   "SCL image is truncated: its files need 1536 bytes of data, it holds 1280."});
  ByteBuffer huge = MakeScl(11, 255);
  cases.push_back({"scl_bigger_than_a_disk", true, huge,
                   "SCL image holds more data than a standard 80 track double sided disk."});

  emu->TrDosRomFound = true;
  std::string message;
  ASSERT_TRUE(emu->LoadTrd(MakeTrd(), message));
  for (const DamagedImage& c : cases) {
    Disk().DiskPresent = true;
    const auto image = Disk().Image;
    MarkRunningMachine();
    message.clear();
    const bool ok = c.scl ? emu->LoadScl(c.bytes, message) : emu->LoadTrd(c.bytes, message);
    EXPECT_FALSE(ok) << c.name;
    EXPECT_EQ(message, c.message) << c.name;
    EXPECT_TRUE(Disk().Image == image) << c.name;
    EXPECT_TRUE(Disk().DiskPresent) << c.name;
    EXPECT_TRUE(MachineUntouched()) << c.name;
  }
}

TEST_F(DiskMachine, DiskLightBlinksAfterCommandsAndShowsTrDosPaging) {
  EXPECT_FALSE(emu->TakeDiskBlink());
  BetaPortWrite(Disk(), 0x1F, 0x08);
  for (int i = 0; i < kBetaActivityFrames; ++i) EXPECT_TRUE(emu->TakeDiskBlink()) << i;
  EXPECT_FALSE(emu->TakeDiskBlink());
  EXPECT_FALSE(emu->IsDiskActive());
}

// A TR-DOS ROM of our own: at 0x3D00 it reads track 1 sector 3 of side 0
// into 0x9000, writes 0x9200 to track 2 sector 1 of side 1, stores both end
// statuses and returns; the controller is reached only through the ports.
const char* kTestTrDos = R"(
        org 0x3D00
        ld a,0x3C
        out (0xFF),a        ; side 0
        ld a,1
        out (0x3F),a        ; track 1
        ld a,3
        out (0x5F),a        ; sector 3
        ld a,0x80
        out (0x1F),a        ; read sector
        ld hl,0x9000
rdwait: in a,(0xFF)
        bit 7,a
        jr nz,rddone
        bit 6,a
        jr z,rdwait
        in a,(0x7F)
        ld (hl),a
        inc hl
        jr rdwait
rddone: in a,(0x1F)
        ld (0x9100),a
        ld a,0x2C
        out (0xFF),a        ; side 1
        ld a,2
        out (0x3F),a
        ld a,1
        out (0x5F),a
        ld a,0xA0
        out (0x1F),a        ; write sector
        ld hl,0x9200
active: ld (0x9102),a       ; a mark while TR-DOS is paged
wrwait: in a,(0xFF)
        bit 7,a
        jr nz,wrdone
        bit 6,a
        jr z,wrwait
        ld a,(hl)
        out (0x7F),a
        inc hl
        jr wrwait
wrdone: in a,(0x1F)
        ld (0x9101),a
        ret
)";

class TrDosTestRom : public DiskMachine, public ::testing::WithParamInterface<int32_t> {};

TEST_P(TrDosTestRom, ReadsAndWritesSectorsThroughThePorts) {
  UseRoms(TrDosRom(kTestTrDos, 0));
  emu->Reset(GetParam());
  std::string message;
  ASSERT_TRUE(emu->LoadTrd(MakeTrd(), message)) << message;

  // The 128K reaches TR-DOS from its 48K BASIC ROM.
  LoadProgram(GetParam(), 0x8000, "call 0x3D00\nhalt", GetParam() == 1 ? 0x10 : -1);
  for (int i = 0; i < 256; ++i) BusPoke(Bus(), static_cast<uint16_t>(0x9200 + i), static_cast<uint8_t>(i ^ 0x5A));
  const auto before = Disk().Image;

  EXPECT_FALSE(emu->IsDiskActive());
  Z80Execute(Cpu(), 0);  // the CALL
  EXPECT_FALSE(emu->IsDiskActive());
  Z80Execute(Cpu(), 0);  // the first instruction at 0x3D00 pages TR-DOS in
  EXPECT_TRUE(emu->IsDiskActive());
  RunToHalt(200000);
  EXPECT_FALSE(emu->IsDiskActive());  // paged out on the way back to 0x8003

  // The track register is the cylinder: track 1, side 0, sector 3.
  const size_t readOffset = ((1 * 2 + 0) * 16 + 2) * 256;
  for (int i = 0; i < 256; ++i) ASSERT_EQ(Peek(static_cast<uint16_t>(0x9000 + i)), before[readOffset + i]) << i;
  EXPECT_EQ(Peek(0x9100), 0x00);  // status after the read
  EXPECT_EQ(Peek(0x9101), 0x00);  // status after the write
  EXPECT_EQ(Peek(0x9102), 0xA0);
  const size_t writeOffset = ((2 * 2 + 1) * 16 + 0) * 256;
  for (int i = 0; i < 256; ++i) ASSERT_EQ(Disk().Image[writeOffset + i], i ^ 0x5A) << i;
  for (size_t i = 0; i < kDiskImageSize; ++i) {
    if (i < writeOffset || i >= writeOffset + 256) {
      ASSERT_EQ(Disk().Image[i], before[i]) << i;
    }
  }
  EXPECT_TRUE(emu->TakeDiskBlink());
  // Port statistics saw the controller's reads as Beta reads.
  EXPECT_GT(Bus().IoSinceReset.byKind[kIoBeta], 512u);
}

TEST_P(TrDosTestRom, ControllerPortsAreNotReachedWithoutTrDos) {
  emu->TrDosRomFound = true;
  std::string message;
  ASSERT_TRUE(emu->LoadTrd(MakeTrd(), message));
  // The same port accesses from RAM: 0x1F reads the Kempston byte, the
  // others the floating bus; the controller sees no command.
  LoadProgram(GetParam(), 0x8000,
              "ld a,0x08\nout (0x1F),a\nin a,(0x1F)\nld (0x9000),a\nin a,(0x3F)\nld (0x9001),a\nhalt");
  emu->SetKempston(0x15);
  RunToHalt();
  EXPECT_EQ(Peek(0x9000), 0x15);
  EXPECT_EQ(Disk().LastCommand, kWdNone);
  EXPECT_FALSE(emu->TakeDiskBlink());
}

INSTANTIATE_TEST_SUITE_P(Models, TrDosTestRom, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                           return info.param == 1 ? std::string("128K") : std::string("48K");
                         });

}  // namespace
}  // namespace kvl

namespace kvl {
namespace {

// TR-DOS boot snapshots made on our own machine with stand-in TR-DOS ROMs:
// one that marks RAM and goes back to BASIC through a RET in RAM (as TR-DOS
// returns to the BASIC ROM), one that never leaves its ROM.
const char* kReturningTrDos = R"(
        org 0x3D00
        ld a,0xAA
        ld (0x5B00),a       ; TR-DOS was started
        ld a,0xC9
        ld (0x5B01),a
        jp 0x5B01           ; leaves the TR-DOS ROM, returns to BASIC
)";
const char* kStuckTrDos = R"(
        org 0x3D00
loop:   jr loop
)";

class BootSnapshot : public DiskMachine, public ::testing::WithParamInterface<int32_t> {
 protected:
  void UseTrDos(const char* source, uint8_t tag) {
    UseRoms(TrDosRom(source, tag));  // a ROM of its own for the session's cache
    SetAutoload(true);
  }
  bool EditLineIsRun() {
    const uint16_t at = static_cast<uint16_t>(Peek(0x5C59) | Peek(0x5C5A) << 8);
    // RUN as a keyword (the Spectrum's BASIC) or as letters (the built-in ROM).
    std::string line;
    for (uint16_t i = 0; i < 4; ++i) line += static_cast<char>(Peek(static_cast<uint16_t>(at + i)));
    return line.substr(0, 2) == "\xF7\r" || line == "run\r";
  }
};

TEST_P(BootSnapshot, IsMadeOnceAndBootsWithRunOnTheEditLineAndEnterHeld) {
  const int32_t model = GetParam();
  UseTrDos(kReturningTrDos, static_cast<uint8_t>(0x10 + model));
  emu->Reset(model);
  const ByteBuffer& made = emu->TrDosBootSnapshot(model, false);
  ASSERT_EQ(made.size(), model == 1 ? 131103u : 49179u);
  const ByteBuffer first = made;
  EXPECT_EQ(&emu->TrDosBootSnapshot(model, true), &made);  // kept, and one for both 128K variants
  EXPECT_TRUE(emu->TrDosBootSnapshot(model, false) == first);

  std::string message;
  ASSERT_TRUE(emu->LoadTrd(MakeTrd(), message));
  EXPECT_EQ(message, "TRD disk inserted, booting TR-DOS.");
  EXPECT_EQ(emu->Model, model);
  EXPECT_TRUE(Disk().DiskPresent);
  EXPECT_EQ(std::memcmp(Disk().Image.data() + 32, "boot    B", 9), 0);
  EXPECT_EQ(Peek(0x5B00), 0xAA);  // the machine is the snapshot's
  EXPECT_TRUE(EditLineIsRun());
  EXPECT_EQ(M().AutoloadHold, 10);
  EXPECT_EQ(Bus().KeyRows[6] & 1, 0);  // ENTER down from the first frame
  if (model == 1) {
    EXPECT_EQ(Bus().Last7FFD, 0x10);
  }

  for (int i = 0; i < 40; ++i) emu->RunFrame();
  EXPECT_EQ(M().AutoloadHold, 0);
  EXPECT_EQ(Bus().KeyRows[6] & 1, 1);
  EXPECT_FALSE(EditLineIsRun());  // ENTER ran the line
}

TEST_P(BootSnapshot, WhenItCannotBeMadeTheBootGoesOnWithoutIt) {
  const int32_t model = GetParam();
  UseTrDos(kStuckTrDos, static_cast<uint8_t>(0x20 + model));
  emu->Reset(model);
  std::string message;
  ASSERT_TRUE(emu->LoadScl(MakeScl(1, 1), message));
  EXPECT_EQ(message, "SCL disk inserted, booting TR-DOS.");
  EXPECT_TRUE(emu->TrDosBootSnapshot(model, false).empty());
  ASSERT_TRUE(emu->LoadScl(MakeScl(1, 1), message));
  // A plain reset with the disk in the drive.
  EXPECT_EQ(Cpu().PC, 0);
  EXPECT_EQ(M().AutoloadHold, 0);
  EXPECT_EQ(Peek(0x5C59), 0);
  EXPECT_TRUE(Disk().DiskPresent);
  EXPECT_EQ(Bus().KeyRows[6], 0xFF);
}

// The snapshot is kept with the ROMs it was made from: other ROMs that cannot
// make one get none, not the snapshot of the ROMs before them.
TEST_P(BootSnapshot, OtherRomsThatCannotMakeOneDoNotGetTheLastRomsSnapshot) {
  const int32_t model = GetParam();
  const uint8_t returningTag = static_cast<uint8_t>(0x30 + model), stuckTag = static_cast<uint8_t>(0x40 + model);
  UseTrDos(kReturningTrDos, returningTag);
  emu->Reset(model);
  const ByteBuffer made = emu->TrDosBootSnapshot(model, false);
  ASSERT_FALSE(made.empty());

  UseTrDos(kStuckTrDos, stuckTag);
  emu->Reset(model);
  EXPECT_TRUE(emu->TrDosBootSnapshot(model, false).empty());
  std::string message;
  ASSERT_TRUE(emu->LoadScl(MakeScl(1, 1), message));
  EXPECT_EQ(message, "SCL disk inserted, booting TR-DOS.");
  // A plain reset, nothing of the first ROMs' snapshot.
  EXPECT_EQ(Cpu().PC, 0);
  EXPECT_NE(Peek(0x5B00), 0xAA);
  EXPECT_EQ(M().AutoloadHold, 0);
  EXPECT_EQ(Bus().KeyRows[6], 0xFF);

  // The first ROMs back: made again, the same snapshot.
  UseTrDos(kReturningTrDos, returningTag);
  emu->Reset(model);
  EXPECT_TRUE(emu->TrDosBootSnapshot(model, false) == made);
}

INSTANTIATE_TEST_SUITE_P(Models, BootSnapshot, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                           return info.param == 1 ? std::string("128K") : std::string("48K");
                         });

// A stand-in TR-DOS that boots a disk as the real one does from its command
// line. RANDOMIZE USR 15616 enters at 0x3D00; the command line is copied to
// the printer buffer and runs there, so TR-DOS is paged out while it waits
// and the BASIC ROM's frame interrupt scans the keyboard (IY stays BASIC's).
// Typed keys go to the edit line (E_LINE), ended by 0x0D; FLAGS bit 3 gives
// the Spectrum's BASIC K mode for the first key (RUN from R) and L mode after
// it, while the built-in ROM gives letters either way. ENTER comes back to
// 0x3D03; RUN reads the catalogue through the controller, loads the file
// "boot    B" at 0x6000 and jumps there (this stand-in takes it as code).
const char* kBootingTrDos = R"(
        org 0x3D00
        jr start
        nop
        jp runln            ; 0x3D03: ENTER on the command line
start:  ld hl,cmd
        ld de,0x5B00
        ld bc,cmdend-cmd
        ldir
        jp 0x5B00
cmd:    ld de,(0x5C59)      ; copied to 0x5B00: relative jumps only
        res 3,(iy+1)
        res 5,(iy+1)
        ld a,0x0D
        ld (de),a
        ei
wait:   bit 5,(iy+1)        ; a new key in LAST_K
        jr z,wait
        res 5,(iy+1)
        ld a,(0x5C08)
        cp 0x0D
        jr z,enter
        ld (de),a
        inc de
        ld a,0x0D
        ld (de),a
        set 3,(iy+1)
        jr wait
enter:  jp 0x3D03
cmdend:
runln:  di
        ld hl,(0x5C59)
        ld a,(hl)
        cp 0xF7             ; RUN as a keyword
        jr z,boot
        ld de,run
        ld b,4
rcmp:   ld a,(de)
        cp (hl)
        jp nz,0x5B00        ; anything else: a new line
        inc hl
        inc de
        djnz rcmp
boot:   ld hl,0xE000        ; the catalogue, track 0 sectors 1-8
        ld de,0x0001
cat:    call rdsec
        inc e
        ld a,e
        cp 9
        jr nz,cat
        ld ix,0xE000
        ld b,128
find:   ld a,(ix+0)
        or a
        jp z,0x5B00         ; no boot file
        push bc
        push ix
        pop hl
        ld de,bname
        ld b,9
fcmp:   ld a,(de)
        cp (hl)
        jr nz,fnext
        inc hl
        inc de
        djnz fcmp
        pop bc
        jr found
fnext:  pop bc
        ld de,16
        add ix,de
        djnz find
        jp 0x5B00
found:  ld a,(ix+13)        ; sectors: 1 to 127 fit below the catalogue
        or a
        jp z,0x5B00
        cp 0x80
        jp nc,0x5B00
        ld b,a
        ld e,(ix+14)
        inc e               ; the controller counts sectors from 1
        ld d,(ix+15)
        ld hl,0x6000
load:   call rdsec
        inc e
        ld a,e
        cp 17
        jr nz,lnext
        ld e,1
        inc d
lnext:  djnz load
        jp 0x6000
; Sector e (1-16) of logical track d to hl: the cylinder is d/2, odd tracks
; are side 1 (system register bit 4 clear).
rdsec:  ld a,d
        srl a
        out (0x7F),a
        ld a,0x18           ; seek
        out (0x1F),a
intrq:  in a,(0xFF)
        rla
        jr nc,intrq
        in a,(0x1F)
        ld a,d
        and 1
        ld a,0x3C
        jr z,side
        ld a,0x2C
side:   out (0xFF),a
        ld a,e
        out (0x5F),a
        ld a,0x80           ; read sector
        out (0x1F),a
rdb:    in a,(0xFF)
        bit 7,a
        jr nz,rdend
        bit 6,a
        jr z,rdb
        in a,(0x7F)
        ld (hl),a
        inc hl
        jr rdb
rdend:  in a,(0x1F)
        ret
run:    defb "run",0x0D
bname:  defb "boot    B"
)";

// The disk's boot program: leaves a mark in RAM, paints the border and the
// screen green so that it shows, and loops.
constexpr uint16_t kBootMarkAddress = 0x7000;
const std::string kBootMark = "BOOTED";
const char* kBootProgram = R"(
        org 0x6000
        ld hl,mark
        ld de,0x7000
        ld bc,6
        ldir
        ld a,4
        out (0xFE),a
        ld hl,0x5800
        ld de,0x5801
        ld bc,767
        ld (hl),0x60
        ldir
loop:   jr loop
mark:   defb "BOOTED"
)";

// Disks whose BASIC file (the first file, at track 1 sector 0) holds the boot
// program: the boot copies it as "boot    B".
ByteBuffer BootingTrd() {
  ByteBuffer trd = MakeTrd();
  const ByteBuffer code = test::Assemble(kBootProgram);
  std::copy(code.begin(), code.end(), trd.begin() + 4096);
  return trd;
}
ByteBuffer BootingScl() {
  ByteBuffer scl = MakeScl(1, 1);
  const ByteBuffer code = test::Assemble(kBootProgram);
  std::copy(code.begin(), code.end(), scl.begin() + 9 + 14);
  return scl;
}

// Opening a disk as a user does, with the boot snapshot, over the ROM setting
// and files: it boots exactly when Custom ROMs are on and trdos.rom is there,
// also when a missing 48K or 128K file leaves the built-in ROM serving the
// machine; then TR-DOS runs the disk's boot program. A refusal leaves the
// running machine and the game as they were.
TEST_F(DiskMachine, DisksBootWithCustomRomsOnAndTrDosRomWhateverServesTheMachine) {
  const std::string notFound = " needs trdos.rom, which was not found in the ROMs folder.";
  const std::string switchToCustom =
      " needs the custom ROMs to boot TR-DOS: switch Settings > Misc > ROM to \"Custom ROMs from ROMS\" to use " +
      RomFile("trdos.rom").string() + ".";
  const std::string searched = " needs trdos.rom, which was not found in any of these folders: ";
  const std::string booting = " disk inserted, booting TR-DOS.";
  struct Row {
    bool customRoms;
    bool modelFiles;  // 48.rom, 128-0.rom and 128-1.rom
    bool trdos;
    const std::string& message;  // after the label
  };
  const Row rows[] = {
      {false, false, false, notFound}, {false, false, true, switchToCustom},
      {false, true, false, notFound},  {false, true, true, switchToCustom},
      {true, false, false, searched},  {true, false, true, booting},
      {true, true, false, searched},   {true, true, true, booting},
  };
  test::TempFolder games;
  const auto trd = games.path() / "game.trd";
  const auto scl = games.path() / "game.scl";
  test::WriteBytes(trd, BootingTrd());
  test::WriteBytes(scl, BootingScl());
  SetAutoload(true);
  uint8_t tag = 0x80;  // a TR-DOS ROM of its own per row: each row makes its boot snapshot
  for (int32_t model : {0, 1}) {
    const auto running = WriteRunningGame(games, model);
    for (const Row& row : rows) {
      const ByteBuffer trdosRom = TrDosRom(kBootingTrDos, tag++);
      for (const auto& disk : {trd, scl}) {
        const std::string label = disk == trd ? "TRD" : "SCL";
        SCOPED_TRACE(label + (model == 1 ? " 128K" : " 48K") + (row.customRoms ? ", custom ROMs" : ", built-in ROM") +
                     (row.modelFiles ? ", model ROM files" : "") + (row.trdos ? ", trdos.rom" : ""));
        UseRoms(row.customRoms, row.modelFiles, row.trdos ? trdosRom : ByteBuffer{});
        std::string message;
        ASSERT_TRUE(emu->OpenMediaFile(running, message, 0)) << message;
        ASSERT_EQ(emu->Model, model);
        MarkRunningMachine();

        const bool boots = &row.message == &booting;
        EXPECT_EQ(emu->OpenMediaFile(disk, message, 0), boots) << message;
        const std::string refused = boots ? "" : "Cannot open file " + disk.string() + ": ";
        EXPECT_EQ(message.rfind(refused + label + row.message, 0), 0u) << message;
        EXPECT_EQ(Disk().DiskPresent, boots);
        EXPECT_EQ(emu->GamePath, boots ? disk : running);
        if (!boots) {
          EXPECT_TRUE(MachineUntouched());
          EXPECT_EQ(Peek(kBootMarkAddress), 0);
          continue;
        }
        EXPECT_EQ(emu->Model, model);
        EXPECT_EQ(emu->CustomRomActive, row.modelFiles);
        for (int i = 0; i < 50; ++i) emu->RunFrame();
        std::string mark;
        for (uint16_t i = 0; i < kBootMark.size(); ++i) mark += static_cast<char>(Peek(kBootMarkAddress + i));
        EXPECT_EQ(mark, kBootMark);
        EXPECT_FALSE(emu->IsDiskActive());
      }
    }
  }
}

}  // namespace
}  // namespace kvl
