// The Beta 128 disk interface: a WD1793 floppy controller without timing
// (every command completes at once) and one drive holding one disk image in
// memory, plus the TRD and SCL image handling that puts disks into it.
//
// The controller answers the ports 0x1F (command/status), 0x3F (track),
// 0x5F (sector), 0x7F (data) and 0xFF (system register / request byte) while
// the bus has the TR-DOS ROM paged in. Sector s (1..16) of side h of track t
// lies at image offset ((t * 2 + h) * 16 + s - 1) * 256; TR-DOS counts the
// 160 side-tracks of the image as logical tracks 0..159.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/bytes.h"

namespace kvl {

inline constexpr size_t kDiskImageSize = 655360;  // 80 tracks x 2 sides x 16 sectors x 256
inline constexpr size_t kDiskSectorSize = 256;
inline constexpr size_t kTrdMinSize = 2304;        // catalogue (8 sectors) and system sector
inline constexpr int kCatalogueEntries = 128;
inline constexpr size_t kCatalogueEntrySize = 16;
inline constexpr size_t kSystemSectorOffset = 8 * kDiskSectorSize;  // track 0, sector 9
inline constexpr int kBetaPollLimit = 2000;       // polls of 0xFF before a transfer is abandoned
inline constexpr uint8_t kBetaActivityFrames = 10;

// Last command values.
enum TKvWdCommand : uint8_t {
  kWdRestore = 0,
  kWdSeek = 1,
  kWdStep = 2,
  kWdStepIn = 3,
  kWdStepOut = 4,
  kWdReadSector = 5,
  kWdWriteSector = 6,
  kWdReadAddress = 7,
  kWdReadTrack = 8,
  kWdWriteTrack = 9,
  kWdForceInterrupt = 10,
  kWdNone = 0xFF,
};

// The drive and the controller. The image and the disk-present flag survive
// machine resets; the rest is the controller, which a reset puts back.
struct TKvBetaDisk {
  std::array<uint8_t, kDiskImageSize> Image{};
  bool DiskPresent = false;

  uint8_t System = 0;      // port 0xFF write; bit 4 set = side 0
  uint8_t Request = 0x80;  // port 0xFF read: 0x80 INTRQ, 0x40 DRQ or 0
  uint8_t Status = 0;
  uint8_t Track = 0;
  uint8_t Sector = 0;      // sector number minus one
  uint8_t Data = 0;
  uint8_t LastCommand = kWdNone;
  std::array<uint8_t, kDiskSectorSize> Buffer{};
  std::array<uint8_t, 6> Id{};
  int16_t ReadPos = -1;
  int16_t WritePos = -1;
  int16_t IdPos = -1;
  int32_t Polls = 0;
  uint8_t Activity = 0;  // set by every command, counted down by the disk light
};

// The controller's reset state (the image and the disk-present flag are kept).
void BetaControllerReset(TKvBetaDisk& disk);

// The ports by the low byte of their address.
uint8_t BetaPortRead(TKvBetaDisk& disk, uint8_t port);
void BetaPortWrite(TKvBetaDisk& disk, uint8_t port, uint8_t value);

// Adapters for the bus's Beta hooks (context: the TKvBetaDisk).
uint8_t BetaBusPortRead(void* context, uint8_t port);
void BetaBusPortWrite(void* context, uint8_t port, uint8_t value);

// Image offset of a sector (number 0-based as the sector register holds it),
// or -1 when the 256 bytes would not lie inside the image.
int32_t BetaSectorOffset(uint8_t track, int side, uint8_t sectorIndex);

// TRD: the size checks, before anything changes.
bool CheckTrdImage(ByteView bytes, std::string& message);

// SCL: checks the whole archive (signature, file count against the
// catalogue, headers present, data for every declared sector, room on the
// disk) and on success writes the converted disk into image, which must hold
// kDiskImageSize bytes. On failure image is untouched.
bool ConvertSclToTrd(ByteView scl, uint8_t* image, std::string& message);

// Adds a "boot    B" entry copied from the first BASIC file when the disk
// has none and the catalogue has a free entry. True when one was added.
bool AddBootEntry(uint8_t* image);

}  // namespace kvl
