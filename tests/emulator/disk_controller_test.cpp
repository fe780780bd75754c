// The WD1793 of the Beta disk at port level: registers, type I, II and III
// commands, status and request bits, the abandon after 2000 polls, the side
// bit and sectors outside the image.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "emulator/beta_disk.h"

namespace kvl {
namespace {

// Drives the disk controller through its two port functions and compares the answers, and at times
// the fields of the disk object, with a patterned image. A test sets the track (0x3F), sector
// (0x5F), data (0x7F) and system (0xFF) ports, starts a command by writing 0x1F, then moves bytes
// through 0x7F. Reading 0xFF gives the request byte: 0x40 while a byte is due, 0x80 once the
// command has ended. A status read from 0x1F takes the 0x80 away, so the request byte is checked
// before it. GoogleTest builds a new fixture for each test, so no state carries over.
class BetaController : public ::testing::Test {
 protected:
  void SetUp() override {
    disk = std::make_unique<TKvBetaDisk>();
    BetaControllerReset(*disk);
    // Every sector of the image filled with a pattern naming its place.
    for (size_t i = 0; i < kDiskImageSize; ++i) {
      // Neighbouring sectors start 7 apart, so a read from the wrong sector shows. Linear sector
      // 100 starts with 700 mod 256 = 0xBC. The pattern repeats after 256 sectors, which is 8
      // tracks of both sides, so a miss by exactly that distance would go unnoticed.
      disk->Image[i] = static_cast<uint8_t>((i / kDiskSectorSize) * 7 + (i % kDiskSectorSize));
    }
    disk->DiskPresent = true;
  }
  uint8_t In(uint8_t port) { return BetaPortRead(*disk, port); }
  void Out(uint8_t port, uint8_t value) { BetaPortWrite(*disk, port, value); }
  uint8_t ImageByte(int track, int side, int sector, int index) {
    // Sides alternate within a track and sectors count from 1. Track 3, side 0, sector 5 is linear
    // sector (3 * 2 + 0) * 16 + 4 = 100, at byte offset 25600.
    return disk->Image[static_cast<size_t>(((track * 2 + side) * 16 + sector - 1) * 256 + index)];
  }

  std::unique_ptr<TKvBetaDisk> disk;
};

TEST_F(BetaController, ResetState) {
  EXPECT_EQ(In(0xFF), 0x80);
  EXPECT_EQ(In(0x3F), 0);
  EXPECT_EQ(In(0x5F), 1);
  EXPECT_EQ(In(0x7F), 0);  // nothing pending
  EXPECT_EQ(disk->LastCommand, kWdNone);
  EXPECT_EQ(disk->Activity, 0);
}

TEST_F(BetaController, RegistersAndOtherPorts) {
  // A zero written to the sector register reads back as 1, while 9 and 255 come back unchanged.
  Out(0x5F, 0);
  EXPECT_EQ(In(0x5F), 1);
  Out(0x5F, 9);
  EXPECT_EQ(In(0x5F), 9);
  Out(0x5F, 255);
  EXPECT_EQ(In(0x5F), 255);
  Out(0x3F, 42);
  EXPECT_EQ(In(0x3F), 42);
  Out(0x7F, 0x33);  // no transfer: the data register
  EXPECT_EQ(disk->Data, 0x33);
  EXPECT_EQ(In(0x7F), 0);
  Out(0xFF, 0x3C);
  EXPECT_EQ(disk->System, 0x3C);
  EXPECT_EQ(In(0xFF), 0x80);  // reads the request byte, not the system register
  // Undecoded low bytes: (low byte + 1) rotated left by three.
  EXPECT_EQ(In(0x00), 0x08);
  EXPECT_EQ(In(0x3B), 0xE1);  // 0x3C -> 0xE1
  // 0xFE + 1 is 0xFF, and rotating a byte of all ones leaves it as it is.
  EXPECT_EQ(In(0xFE), 0xFF);
  Out(0x3B, 0x12);  // ignored
  EXPECT_EQ(In(0x3F), 42);
}

struct TypeOneCase {
  const char* name;
  uint8_t track;
  uint8_t data;
  uint8_t command;
  uint8_t trackAfter;
  uint8_t firstStatus;
  uint8_t secondStatus;
  uint8_t lastCommand;
};

class BetaTypeOne : public BetaController, public ::testing::WithParamInterface<TypeOneCase> {};

TEST_P(BetaTypeOne, MovesHeadAndReportsStatusOnce) {
  const TypeOneCase& c = GetParam();
  Out(0x3F, c.track);
  // The data register holds the target of a seek, so it has to be loaded before the command byte
  // goes out.
  Out(0x7F, c.data);
  Out(0x1F, c.command);
  // This must come before the status reads below, which clear the interrupt request.
  EXPECT_EQ(In(0xFF), 0x80);
  EXPECT_EQ(In(0x3F), c.trackAfter);
  EXPECT_EQ(In(0x1F), c.firstStatus);
  EXPECT_EQ(In(0x1F), c.secondStatus);  // busy and index cleared once read
  EXPECT_EQ(In(0xFF), 0x00);            // the status read took INTRQ away
  EXPECT_EQ(disk->LastCommand, c.lastCommand);
  EXPECT_EQ(disk->Activity, kBetaActivityFrames);
}

// Bit 4 of a step in or step out command decides whether the track register follows: 0x58 takes
// track 7 to 8, 0x48 leaves it at 7. Stepping in from 255 wraps to 0, but stepping out from 0
// stays at 0. Status bit 0x04 is expected in the rows that end on track 0.
INSTANTIATE_TEST_SUITE_P(
    Commands, BetaTypeOne,
    ::testing::Values(TypeOneCase{"restore", 5, 0, 0x08, 0, 0x27, 0x24, kWdRestore},
                      TypeOneCase{"seek", 3, 40, 0x18, 40, 0x20, 0x20, kWdSeek},
                      TypeOneCase{"seek_to_0", 3, 0, 0x10, 0, 0x24, 0x24, kWdSeek},
                      TypeOneCase{"step_on_0", 0, 0, 0x20, 0, 0x05, 0x04, kWdStep},
                      TypeOneCase{"step_elsewhere", 7, 0, 0x3F, 7, 0x20, 0x20, kWdStep},
                      TypeOneCase{"step_in_no_update", 7, 0, 0x48, 7, 0x20, 0x20, kWdStepIn},
                      TypeOneCase{"step_in_update", 7, 0, 0x58, 8, 0x20, 0x20, kWdStepIn},
                      TypeOneCase{"step_in_wraps_to_0", 255, 0, 0x50, 0, 0x05, 0x04, kWdStepIn},
                      TypeOneCase{"step_out_no_update", 0, 0, 0x60, 0, 0x05, 0x04, kWdStepOut},
                      TypeOneCase{"step_out_update", 9, 0, 0x70, 8, 0x20, 0x20, kWdStepOut},
                      TypeOneCase{"step_out_to_0", 1, 0, 0x7C, 0, 0x05, 0x04, kWdStepOut},
                      TypeOneCase{"step_out_stays_0", 0, 0, 0x78, 0, 0x05, 0x04, kWdStepOut}),
    [](const ::testing::TestParamInfo<TypeOneCase>& info) { return std::string(info.param.name); });

TEST_F(BetaController, ReadSectorTransfersOneSectorThenInterrupts) {
  Out(0x3F, 3);
  Out(0x5F, 5);
  Out(0xFF, 0x10);  // side 0
  Out(0x1F, 0x80);
  EXPECT_EQ(disk->LastCommand, kWdReadSector);
  // Polling the request byte and the status does not advance the transfer; the read of 0x7F does,
  // so each round sees the next byte of the sector.
  for (int i = 0; i < 256; ++i) {
    ASSERT_EQ(In(0xFF), 0x40) << i;
    ASSERT_EQ(In(0x1F), 0x03) << i;  // not a type I command: DRQ stays in the status
    ASSERT_EQ(In(0x7F), ImageByte(3, 0, 5, i)) << i;
  }
  EXPECT_EQ(In(0xFF), 0x80);
  EXPECT_EQ(In(0x1F), 0x00);
  EXPECT_EQ(In(0xFF), 0x00);
  EXPECT_EQ(In(0x7F), 0);  // nothing more
}

TEST_F(BetaController, SystemRegisterBit4ChoosesTheSide) {
  // Bit 4 set means side 0: 0x3C has it, 0x2C does not. The pattern tells the sides apart, since
  // sector 16 of track 10 starts with 335 * 7 mod 256 = 41 on side 0 and with 351 * 7 mod 256 =
  // 153 on side 1.
  for (const auto& [system, side] : std::vector<std::pair<uint8_t, int>>{{0x3C, 0}, {0x2C, 1}, {0x00, 1}, {0x10, 0}}) {
    Out(0xFF, system);
    Out(0x3F, 10);
    Out(0x5F, 16);
    Out(0x1F, 0x88);
    EXPECT_EQ(In(0x7F), ImageByte(10, side, 16, 0)) << int(system);
    EXPECT_EQ(In(0x7F), ImageByte(10, side, 16, 1)) << int(system);
    Out(0x1F, 0xD0);  // leave the rest pending; a new read replaces it
  }
}

TEST_F(BetaController, SectorRegisterZeroReadsTheFirstSector) {
  Out(0xFF, 0x10);
  // The register turns the 0 into 1, so the read starts at image offset 0 and not one sector
  // before it.
  Out(0x5F, 0);
  Out(0x1F, 0x80);
  EXPECT_EQ(In(0x7F), ImageByte(0, 0, 1, 0));
}

TEST_F(BetaController, WriteSectorStoresTheBufferAfterTheLastByte) {
  Out(0xFF, 0x00);  // side 1
  Out(0x3F, 79);
  Out(0x5F, 16);
  Out(0x1F, 0xA0);
  EXPECT_EQ(In(0xFF), 0x40);
  EXPECT_EQ(In(0x1F), 0x03);
  EXPECT_EQ(disk->LastCommand, kWdWriteSector);
  for (int i = 0; i < 255; ++i) Out(0x7F, static_cast<uint8_t>(0xFF - i));
  // The fill pattern left 2559 * 7 mod 256 = 0xF9 here, so 0xFF could only have come from the
  // first byte sent.
  EXPECT_NE(ImageByte(79, 1, 16, 0), 0xFF);  // nothing written before the 256th byte
  EXPECT_EQ(In(0xFF), 0x40);
  Out(0x7F, 0x5A);
  EXPECT_EQ(In(0xFF), 0x80);
  EXPECT_EQ(In(0x1F), 0x00);
  for (int i = 0; i < 255; ++i) ASSERT_EQ(ImageByte(79, 1, 16, i), 0xFF - i) << i;
  EXPECT_EQ(ImageByte(79, 1, 16, 255), 0x5A);
  // Track 79, side 1, sector 16 is linear sector 159 * 16 + 15 = 2559, whose last byte is at
  // offset 655359.
  EXPECT_EQ(disk->Image[kDiskImageSize - 1], 0x5A);  // the very last sector of the disk
  Out(0x7F, 0x77);  // after the transfer: the data register
  EXPECT_EQ(disk->Data, 0x77);
  EXPECT_EQ(ImageByte(79, 1, 16, 255), 0x5A);
}

TEST_F(BetaController, WithoutADiskReadsGiveZerosAndWritesAreDropped) {
  disk->DiskPresent = false;
  const auto before = disk->Image;
  Out(0xFF, 0x10);
  Out(0x3F, 1);
  Out(0x5F, 1);
  Out(0x1F, 0x80);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(In(0x7F), 0) << i;
  Out(0x1F, 0xA0);
  for (int i = 0; i < 256; ++i) Out(0x7F, 0xEE);
  // The missing disk raises no error at this level: the transfer still takes its 256 bytes and
  // ends with the usual interrupt.
  EXPECT_EQ(In(0xFF), 0x80);
  EXPECT_TRUE(disk->Image == before);
}

TEST_F(BetaController, SectorsOutsideTheImageReadZerosAndDropWrites) {
  const auto before = disk->Image;
  // The first and third places both compute linear sector 2560, one past the last: 160 * 16 + 0
  // and 159 * 16 + 16. The second gives 511 * 16 + 254 = 8430, so an unchecked offset would run
  // far beyond the image.
  struct Place {
    uint8_t track, system, sector;
  };
  // Track 80 side 0 is just past the image; track 255 side 1 with sector 255 is far past it.
  for (const Place& p : {Place{80, 0x10, 1}, Place{255, 0x00, 255}, Place{79, 0x00, 17}}) {
    Out(0xFF, p.system);
    Out(0x3F, p.track);
    Out(0x5F, p.sector);
    Out(0x1F, 0x80);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(In(0x7F), 0) << int(p.track);
    Out(0x1F, 0xA0);
    for (int i = 0; i < 256; ++i) Out(0x7F, 0xEE);
    EXPECT_EQ(In(0xFF), 0x80);
  }
  EXPECT_TRUE(disk->Image == before);
}

TEST_F(BetaController, ReadAddressGivesTheIdField) {
  Out(0xFF, 0x00);  // side 1
  Out(0x3F, 12);
  Out(0x5F, 7);
  Out(0x1F, 0xC0);
  EXPECT_EQ(In(0xFF), 0x40);
  EXPECT_EQ(In(0x1F), 0x03);
  EXPECT_EQ(disk->LastCommand, kWdReadAddress);
  // Track, side, sector, the length code 1 for 256 bytes, and two checksum bytes that are given as
  // zero.
  const uint8_t expected[6] = {12, 1, 7, 1, 0, 0};
  for (uint8_t byte : expected) EXPECT_EQ(In(0x7F), byte);
  EXPECT_EQ(In(0xFF), 0x80);
  EXPECT_EQ(In(0x1F), 0x00);
  EXPECT_EQ(In(0x7F), 0);
}

TEST_F(BetaController, TwoThousandPollsWithoutDataAbandonTheTransfer) {
  Out(0xFF, 0x10);
  Out(0x5F, 1);
  Out(0x1F, 0x80);
  EXPECT_EQ(In(0x7F), ImageByte(0, 0, 1, 0));  // a data byte restarts the count
  for (int i = 0; i < kBetaPollLimit; ++i) ASSERT_EQ(In(0xFF), 0x40) << i;
  EXPECT_EQ(In(0xFF), 0x80);  // the 2001st poll abandons
  // A position of -1 means that no read is pending, the same value a controller reset leaves.
  EXPECT_EQ(disk->ReadPos, -1);
  // This status read also removes the interrupt, which is why the polls that follow expect 0x00
  // and not 0x80.
  EXPECT_EQ(In(0x1F), 0x00);
  EXPECT_EQ(In(0x7F), 0);
  // Without anything pending the count only wraps.
  for (int i = 0; i < 3 * kBetaPollLimit; ++i) ASSERT_EQ(In(0xFF), 0x00) << i;
}

TEST_F(BetaController, PollsBetweenDataBytesDoNotAbandonAWrite) {
  Out(0xFF, 0x10);
  Out(0x3F, 2);
  Out(0x5F, 3);
  Out(0x1F, 0xA0);
  for (int i = 0; i < 256; ++i) {
    // 1500 stays below the limit for one byte but adds up to 384000 polls over the sector, so the
    // write survives only if each data byte restarts the count.
    for (int poll = 0; poll < 1500; ++poll) ASSERT_EQ(In(0xFF), 0x40);
    Out(0x7F, static_cast<uint8_t>(i));
  }
  EXPECT_EQ(In(0xFF), 0x80);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(ImageByte(2, 0, 3, i), i);
}

TEST_F(BetaController, ForceInterruptKeepsTheTransferPosition) {
  Out(0xFF, 0x10);
  Out(0x5F, 2);
  Out(0x1F, 0x80);
  EXPECT_EQ(In(0x7F), ImageByte(0, 0, 2, 0));
  Out(0x1F, 0xD0);
  // The request byte changes from data due to interrupt, although the interrupted read can still
  // be continued through 0x7F.
  EXPECT_EQ(In(0xFF), 0x80);
  EXPECT_EQ(In(0x1F), 0x00);
  EXPECT_EQ(disk->LastCommand, kWdForceInterrupt);
  EXPECT_EQ(In(0x7F), ImageByte(0, 0, 2, 1));  // the position was left alone
}

struct OtherCommandCase {
  uint8_t command;
  uint8_t lastCommand;  // kWdNone: only the request byte changes
};

TEST_F(BetaController, TrackCommandsAndUndecodedCommandBytes) {
  const std::vector<OtherCommandCase> cases = {
      {0xE0, kWdReadTrack}, {0xE7, kWdReadTrack}, {0xF0, kWdWriteTrack}, {0xF7, kWdWriteTrack},
      {0xC8, kWdNone},      {0xCF, kWdNone},      {0xE8, kWdNone},       {0xFF, kWdNone}};
  for (const OtherCommandCase& c : cases) {
    // Each round starts from the same state, so a command cannot pass on what the one before it
    // left behind.
    BetaControllerReset(*disk);
    Out(0x3F, 1);
    Out(0x7F, 5);
    Out(0x1F, 0x18);  // seek: status 0x20, track 5
    (void)In(0x1F);   // INTRQ read away
    // Cleared so that a command which restarts the activity counter can be told from one that
    // leaves it alone.
    disk->Activity = 0;
    const auto image = disk->Image;
    Out(0x1F, c.command);
    EXPECT_EQ(In(0xFF), 0x80) << int(c.command);
    if (c.lastCommand == kWdNone) {
      EXPECT_EQ(disk->LastCommand, kWdSeek) << int(c.command);
      EXPECT_EQ(disk->Activity, 0) << int(c.command);
      // The 0x20 left by the seek is still there, as an undecoded command does not touch the
      // status.
      EXPECT_EQ(In(0x1F), 0x20) << int(c.command);
    } else {
      EXPECT_EQ(disk->LastCommand, c.lastCommand) << int(c.command);
      EXPECT_EQ(disk->Activity, kBetaActivityFrames) << int(c.command);
      EXPECT_EQ(In(0x1F), 0x00) << int(c.command);
      EXPECT_EQ(In(0x7F), 0) << int(c.command);  // no data either way
    }
    // 300 bytes are more than a whole sector, enough to complete a sector write had one been
    // started by mistake.
    for (int i = 0; i < 300; ++i) Out(0x7F, 0x99);  // a format's data goes nowhere
    EXPECT_TRUE(disk->Image == image) << int(c.command);
    EXPECT_EQ(In(0x3F), 5) << int(c.command);
  }
}

TEST_F(BetaController, ControllerResetKeepsTheDisk) {
  Out(0xFF, 0x10);
  Out(0x3F, 4);
  Out(0x5F, 3);
  // Leaves a read pending on purpose, so that the reset has a transfer to drop.
  Out(0x1F, 0x80);
  const auto image = disk->Image;
  BetaControllerReset(*disk);
  EXPECT_TRUE(disk->DiskPresent);
  EXPECT_TRUE(disk->Image == image);
  EXPECT_EQ(disk->ReadPos, -1);
  EXPECT_EQ(In(0x7F), 0);
  EXPECT_EQ(In(0xFF), 0x80);
  EXPECT_EQ(In(0x3F), 0);
  EXPECT_EQ(disk->LastCommand, kWdNone);
}

}  // namespace
}  // namespace kvl
