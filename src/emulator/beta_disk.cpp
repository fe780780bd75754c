/*
 * Emulates a disk controller at register level over an in-memory image, and turns archive files
 * into such images. Port writes set registers or start a command. Sector commands move one sector
 * between the image and Buffer, and the data port then passes it a byte at a time. ReadPos,
 * WritePos and IdPos share this state: -1 means idle, and starting one transfer cancels the
 * others. Commands without a transfer finish at once. The image functions at the end keep no state
 * of their own.
 */
#include "emulator/beta_disk.h"

#include <algorithm>
#include <cstring>

namespace kvl {

namespace {

constexpr uint8_t kIntrq = 0x80;
constexpr uint8_t kDrq = 0x40;
constexpr size_t kSclHeaderSize = 9;       // "SINCLAIR" and the file count
constexpr size_t kSclEntrySize = 14;       // name 8, type 1, start 2, length 2, sectors 1
constexpr int kSectorsPerTrack = 16;
constexpr int kDiskSectors = static_cast<int>(kDiskImageSize / kDiskSectorSize);  // 2560
// 2560 - 16 = 2544 sectors are left for files.
constexpr int kDataSectors = kDiskSectors - kSectorsPerTrack;                        // all but track 0

// The select bit is inverted: bit 4 set means side 0, clear means side 1.
int SelectedSide(const TKvBetaDisk& d) { return (d.System & 0x10) ? 0 : 1; }

// Common end of every transfer, whether complete or timed out. INTRQ replaces DRQ, so a polling
// loop sees that no more bytes are due.
void EndTransfer(TKvBetaDisk& d) {
  d.ReadPos = -1;
  d.WritePos = -1;
  d.IdPos = -1;
  d.Status = 0;
  d.Request = kIntrq;
}

// Bit 2 marks track 0. The low two bits last only until the status port is read, so 0x05 then
// becomes 0x04.
void TypeOneStatus(TKvBetaDisk& d, bool onTrackZero) { d.Status = onTrackZero ? 0x05 : 0x20; }

void StartTransfer(TKvBetaDisk& d, uint8_t command) {
  // A new transfer replaces whatever was pending.
  d.ReadPos = -1;
  d.WritePos = -1;
  d.IdPos = -1;
  d.Polls = 0;
  d.Request = kDrq;
  d.Status = 0x03;
  d.LastCommand = command;
}

// The tests run in ascending order, so each branch needs only its upper bound. The command ranges
// rejected first raise INTRQ but change nothing else.
void Command(TKvBetaDisk& d, uint8_t v) {
  // Set before decoding so that commands without a transfer are already complete; StartTransfer
  // overwrites it with DRQ.
  d.Request = kIntrq;
  if ((v >= 0xC8 && v <= 0xCF) || (v >= 0xE8 && v <= 0xEF) || v >= 0xF8) return;
  d.Activity = kBetaActivityFrames;
  if (v < 0x10) {
    d.Track = 0;
    d.Status = 0x27;
    d.LastCommand = kWdRestore;
  } else if (v < 0x20) {
    d.Track = d.Data;
    d.Status = d.Track == 0 ? 0x24 : 0x20;
    d.LastCommand = kWdSeek;
  } else if (v < 0x40) {
    TypeOneStatus(d, d.Track == 0);
    d.LastCommand = kWdStep;
  } else if (v < 0x50) {
    TypeOneStatus(d, d.Track == 0);
    d.LastCommand = kWdStepIn;
  } else if (v < 0x60) {
    // This range updates the track register, while 0x40 to 0x4F leaves it as it is. 255 wraps to
    // 0.
    d.Track = static_cast<uint8_t>(d.Track + 1);
    TypeOneStatus(d, d.Track == 0);
    d.LastCommand = kWdStepIn;
  } else if (v < 0x70) {
    TypeOneStatus(d, d.Track == 0);
    d.LastCommand = kWdStepOut;
  } else if (v < 0x80) {
    // The guard keeps track 0 from wrapping to 255.
    if (d.Track != 0) --d.Track;
    TypeOneStatus(d, d.Track == 0);
    d.LastCommand = kWdStepOut;
  } else if (v < 0xA0) {
    StartTransfer(d, kWdReadSector);
    // The whole sector is copied now, so later register writes do not affect the bytes being read.
    // With no disk or an offset of -1 the program still gets a full sector, all zeros.
    const int32_t offset = BetaSectorOffset(d.Track, SelectedSide(d), d.Sector);
    if (d.DiskPresent && offset >= 0) std::memcpy(d.Buffer.data(), d.Image.data() + offset, kDiskSectorSize);
    else d.Buffer.fill(0);
    d.ReadPos = 0;
  } else if (v < 0xC0) {
    StartTransfer(d, kWdWriteSector);
    d.WritePos = 0;
  } else if (v < 0xC8) {
    StartTransfer(d, kWdReadAddress);
    // The sector goes out counted from 1, although d.Sector counts from 0.
    d.Id = {d.Track, static_cast<uint8_t>(SelectedSide(d)), static_cast<uint8_t>(d.Sector + 1), 1, 0, 0};
    d.IdPos = 0;
  } else if (v < 0xE0) {
    d.Status = 0;
    d.LastCommand = kWdForceInterrupt;
  } else if (v < 0xE8) {
    d.Status = 0;
    d.LastCommand = kWdReadTrack;
  } else {
    d.Status = 0;
    d.LastCommand = kWdWriteTrack;
  }
}

uint8_t ReadData(TKvBetaDisk& d) {
  if (d.ReadPos >= 0) {
    const uint8_t v = d.Buffer[static_cast<size_t>(d.ReadPos)];
    d.Polls = 0;
    // The read that returns the last byte also ends the transfer, so the position never indexes
    // past Buffer.
    if (++d.ReadPos >= static_cast<int16_t>(kDiskSectorSize)) EndTransfer(d);
    return v;
  }
  if (d.IdPos >= 0) {
    const uint8_t v = d.Id[static_cast<size_t>(d.IdPos)];
    d.Polls = 0;
    if (++d.IdPos >= static_cast<int16_t>(d.Id.size())) EndTransfer(d);
    return v;
  }
  return 0;
}

// Outside a write transfer the byte is kept in Data, where a later seek takes its target track.
// During one it goes to Buffer and Data is unchanged.
void WriteData(TKvBetaDisk& d, uint8_t v) {
  if (d.WritePos < 0) {
    d.Data = v;
    return;
  }
  d.Buffer[static_cast<size_t>(d.WritePos)] = v;
  d.Polls = 0;
  if (++d.WritePos < static_cast<int16_t>(kDiskSectorSize)) return;
  // The image changes only once the last byte has arrived, so a transfer cut short leaves the
  // sector intact. The address comes from the registers as they are at this moment.
  const int32_t offset = BetaSectorOffset(d.Track, SelectedSide(d), d.Sector);
  if (d.DiskPresent && offset >= 0) std::memcpy(d.Image.data() + offset, d.Buffer.data(), kDiskSectorSize);
  EndTransfer(d);
}

// Ends a transfer the program has stopped serving. Each data byte moved sets Polls back to 0;
// after kBetaPollLimit polls without one, the next poll drops the transfer and reports INTRQ.
uint8_t ReadRequest(TKvBetaDisk& d) {
  if (d.Polls >= kBetaPollLimit) {
    d.Polls = 0;
    const bool pending = d.ReadPos >= 0 || d.WritePos >= 0 || d.IdPos >= 0;
    if (pending && !(d.Request & kIntrq)) {
      EndTransfer(d);
      return kIntrq;
    }
    return d.Request;
  }
  ++d.Polls;
  return d.Request;
}

}  // namespace

// Clears registers and any pending transfer; the inserted disk, Image and DiskPresent, is
// untouched.
void BetaControllerReset(TKvBetaDisk& d) {
  d.System = 0;
  d.Request = kIntrq;
  d.Status = 0;
  d.Track = 0;
  d.Sector = 0;
  d.Data = 0;
  d.LastCommand = kWdNone;
  d.Buffer.fill(0);
  d.Id.fill(0);
  d.ReadPos = -1;
  d.WritePos = -1;
  d.IdPos = -1;
  d.Polls = 0;
  d.Activity = 0;
}

uint8_t BetaPortRead(TKvBetaDisk& d, uint8_t port) {
  switch (port) {
    case 0xFF:
      return ReadRequest(d);
    case 0x1F: {
      const uint8_t v = d.Status;
      d.Request &= static_cast<uint8_t>(~kIntrq);
      // Relies on the numeric order of the kWd constants: those up to kWdStepOut lose the low two
      // status bits after one read. Transfer commands keep theirs until EndTransfer.
      if (d.LastCommand <= kWdStepOut) d.Status &= static_cast<uint8_t>(~0x03);
      return v;
    }
    case 0x3F:
      return d.Track;
    case 0x5F:
      return static_cast<uint8_t>(d.Sector + 1);
    case 0x7F:
      return ReadData(d);
    default: {
      // Other ports give port + 1 rotated left by 3 bits: port 0x20 gives 0x21, which becomes
      // 0x09.
      const uint8_t x = static_cast<uint8_t>(port + 1);
      return static_cast<uint8_t>((x << 3) | (x >> 5));
    }
  }
}

void BetaPortWrite(TKvBetaDisk& d, uint8_t port, uint8_t value) {
  switch (port) {
    case 0xFF:
      d.System = value;
      break;
    case 0x3F:
      d.Track = value;
      break;
    case 0x5F:
      // Programs count sectors from 1, the code from 0. Writing 0 selects index 0 as well and
      // reads back as 1.
      d.Sector = value == 0 ? 0 : static_cast<uint8_t>(value - 1);
      break;
    case 0x7F:
      WriteData(d, value);
      break;
    case 0x1F:
      Command(d, value);
      break;
    default:
      break;
  }
}

uint8_t BetaBusPortRead(void* context, uint8_t port) { return BetaPortRead(*static_cast<TKvBetaDisk*>(context), port); }
void BetaBusPortWrite(void* context, uint8_t port, uint8_t value) {
  BetaPortWrite(*static_cast<TKvBetaDisk*>(context), port, value);
}

// Sides alternate track by track in the image. Track 1, side 0, index 0 is sector 32; track 79,
// side 1, index 15 is 2559, the last one. Track 80 gives -1, which callers must check before
// touching the image.
int32_t BetaSectorOffset(uint8_t track, int side, uint8_t sectorIndex) {
  const int64_t offset = ((static_cast<int64_t>(track) * 2 + side) * kSectorsPerTrack + sectorIndex) *
                         static_cast<int64_t>(kDiskSectorSize);
  if (offset < 0 || offset + static_cast<int64_t>(kDiskSectorSize) > static_cast<int64_t>(kDiskImageSize)) return -1;
  return static_cast<int32_t>(offset);
}

// Checks the size only. Shorter images are accepted from kTrdMinSize up; message is set only on
// failure.
bool CheckTrdImage(ByteView bytes, std::string& message) {
  if (bytes.size() < kTrdMinSize) {
    message = "Invalid TRD image - too small to hold a catalogue.";
    return false;
  }
  if (bytes.size() > kDiskImageSize) {
    message = "TRD image is larger than a standard 80 track double sided disk.";
    return false;
  }
  return true;
}

// All checks come before the first write, so a rejected archive leaves image untouched. The caller
// must provide kDiskImageSize bytes.
bool ConvertSclToTrd(ByteView scl, uint8_t* image, std::string& message) {
  static constexpr char kSignature[8] = {'S', 'I', 'N', 'C', 'L', 'A', 'I', 'R'};
  if (scl.size() < kSclHeaderSize || std::memcmp(scl.data(), kSignature, sizeof kSignature) != 0) {
    message = "Not a valid SCL image (missing the SINCLAIR signature).";
    return false;
  }
  const int files = scl[8];
  if (files > kCatalogueEntries) {
    message = "SCL image lists " + std::to_string(files) + " files; a TR-DOS disk catalogue holds at most " +
              std::to_string(kCatalogueEntries) + ".";
    return false;
  }
  const size_t dataStart = kSclHeaderSize + kSclEntrySize * static_cast<size_t>(files);
  if (scl.size() < dataStart) {
    message = "SCL image is truncated: its file headers are incomplete.";
    return false;
  }
  int sectors = 0;
  // Byte 13 of each header is the file's length in sectors.
  for (int i = 0; i < files; ++i) sectors += scl[kSclHeaderSize + kSclEntrySize * static_cast<size_t>(i) + 13];
  if (sectors > kDataSectors) {
    message = "SCL image holds more data than a standard 80 track double sided disk.";
    return false;
  }
  const size_t dataBytes = static_cast<size_t>(sectors) * kDiskSectorSize;
  if (scl.size() - dataStart < dataBytes) {
    message = "SCL image is truncated: its files need " + std::to_string(dataBytes) + " bytes of data, it holds " +
              std::to_string(scl.size() - dataStart) + ".";
    return false;
  }

  // The whole archive is sound: build the disk.
  std::memset(image, 0, kDiskImageSize);
  // Next free position, starting after the catalogue track. Files are laid end to end: with
  // lengths 20 and 5, the first starts at track 1 sector 0, the second at track 2 sector 4, and
  // the free position ends at track 2 sector 9.
  int sector = 0;
  int track = 1;
  for (int i = 0; i < files; ++i) {
    const uint8_t* header = scl.data() + kSclHeaderSize + kSclEntrySize * static_cast<size_t>(i);
    uint8_t* entry = image + kCatalogueEntrySize * static_cast<size_t>(i);
    // The 14 header bytes match the start of a catalogue entry; only the start sector and track
    // must be added.
    std::memcpy(entry, header, kSclEntrySize);
    entry[14] = static_cast<uint8_t>(sector);
    entry[15] = static_cast<uint8_t>(track);
    sector += header[13];
    track += sector / kSectorsPerTrack;
    sector %= kSectorsPerTrack;
  }
  uint8_t* system = image + kSystemSectorOffset;
  system[0xE1] = static_cast<uint8_t>(sector);
  system[0xE2] = static_cast<uint8_t>(track);
  system[0xE3] = 0x16;  // 80 tracks, two sides
  system[0xE4] = static_cast<uint8_t>(files);
  // Free sectors: 25 used leaves 2544 - 25 = 2519.
  PutU16LE(system + 0xE5, static_cast<uint16_t>(kDataSectors - sectors));
  system[0xE7] = 0x10;  // TR-DOS id
  std::memcpy(system + 0xF5, "scl2trd", 7);

  // The data (and the archive's checksum after it) from track 1 on; nothing
  // past the image.
  const size_t start = kSectorsPerTrack * kDiskSectorSize;
  const size_t copy = std::min(scl.size() - dataStart, kDiskImageSize - start);
  std::memcpy(image + start, scl.data() + dataStart, copy);
  return true;
}

// Adds a catalogue entry named boot that shares the sectors of the first BASIC file, so no file
// data is copied. Returns false, with the image unchanged, when boot already exists, no BASIC file
// precedes the first free entry, or no entry is free.
bool AddBootEntry(uint8_t* image) {
  static constexpr char kBootName[9] = {'b', 'o', 'o', 't', ' ', ' ', ' ', ' ', 'B'};
  int firstBasic = -1;
  for (int i = 0; i < kCatalogueEntries; ++i) {
    uint8_t* entry = image + kCatalogueEntrySize * static_cast<size_t>(i);
    // A zero first byte marks the end of the catalogue, so the scan stops here.
    if (entry[0] == 0) {
      if (firstBasic < 0) return false;
      std::memcpy(entry, image + kCatalogueEntrySize * static_cast<size_t>(firstBasic), kCatalogueEntrySize);
      std::memcpy(entry, kBootName, sizeof kBootName);
      return true;
    }
    if (std::memcmp(entry, kBootName, sizeof kBootName) == 0) return false;
    if (entry[8] == 'B' && firstBasic < 0) firstBasic = i;
  }
  return false;  // a full catalogue gets nothing
}

}  // namespace kvl
