// SCL archives converted into TRD disks, and the boot entry of the catalogue.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "emulator/beta_disk.h"

namespace kvl {
namespace {

// Checks the conversion of SCL archives into disk images, the size check for TRD images and the
// adding of a boot entry to a catalogue. Archives are built in memory from a list of file
// descriptions, converted into a prefilled buffer, and compared with catalogue entries and a
// system sector worked out separately from the same descriptions. Damaged archives must give an
// exact message and leave the buffer alone. The boot entry tests skip the conversion and write
// 16-byte catalogue entries straight into a zeroed image.
struct SclFile {
  std::string name;  // up to 8 characters, padded with blanks
  char type;
  uint16_t start;
  uint16_t length;
  uint8_t sectors;
};

// An SCL archive; each file's data is its sectors filled with a byte naming
// the file and the sector. The 4-byte checksum is appended (its value is not
// checked by the conversion).
ByteBuffer MakeScl(const std::vector<SclFile>& files) {
  // The file count is the byte at offset 8, right after the signature; the damaged cases patch it
  // there.
  ByteBuffer out = {'S', 'I', 'N', 'C', 'L', 'A', 'I', 'R', static_cast<uint8_t>(files.size())};
  for (const SclFile& f : files) {
    std::string name = f.name;
    // Pads short names with blanks, and would also cut a name longer than 8 characters.
    name.resize(8, ' ');
    out.insert(out.end(), name.begin(), name.end());
    out.push_back(static_cast<uint8_t>(f.type));
    AppendU16LE(out, f.start);
    AppendU16LE(out, f.length);
    // Ends a header of 14 bytes: 8 name, 1 type, 2 start, 2 length, 1 sector count. File data
    // therefore begins at 9 + 14 * the number of files.
    out.push_back(f.sectors);
  }
  for (size_t i = 0; i < files.size(); ++i) {
    // File 1, sector 2 is filled with 0x12. With more than 16 sectors the values run into those of
    // the next file, and the cast wraps them at 256.
    for (int s = 0; s < files[i].sectors; ++s) out.insert(out.end(), kDiskSectorSize, static_cast<uint8_t>(i * 16 + s));
  }
  // Stored low byte first, so the tests look for EF BE AD DE.
  AppendU32LE(out, 0xDEADBEEF);
  return out;
}

std::vector<uint8_t> Entry(const SclFile& f, uint8_t firstSector, uint8_t firstTrack) {
  std::string name = f.name;
  name.resize(8, ' ');
  // A catalogue entry is the 14-byte archive header followed by the place of the file, its first
  // sector and then its track. A length of 3000 (0x0BB8) is stored as B8 0B.
  std::vector<uint8_t> e(name.begin(), name.end());
  e.push_back(static_cast<uint8_t>(f.type));
  e.push_back(static_cast<uint8_t>(f.start));
  e.push_back(static_cast<uint8_t>(f.start >> 8));
  e.push_back(static_cast<uint8_t>(f.length));
  e.push_back(static_cast<uint8_t>(f.length >> 8));
  e.push_back(f.sectors);
  e.push_back(firstSector);
  e.push_back(firstTrack);
  return e;
}

// The expected system sector: first free sector and track, file count, free
// sectors (2544 on an empty 80-track double-sided disk).
std::vector<uint8_t> SystemSector(uint8_t freeSector, uint8_t freeTrack, uint8_t files, uint16_t freeSectors) {
  // Bytes not set below are expected to be zero, since the whole sector is compared.
  std::vector<uint8_t> s(kDiskSectorSize, 0);
  s[0xE1] = freeSector;
  s[0xE2] = freeTrack;
  s[0xE3] = 0x16;
  s[0xE4] = files;
  // 2544 is 159 logical tracks of 16 sectors, as logical track 0 holds the catalogue. With 18
  // sectors used, 2526 is 0x09DE, stored as DE 09.
  s[0xE5] = static_cast<uint8_t>(freeSectors);
  s[0xE6] = static_cast<uint8_t>(freeSectors >> 8);
  s[0xE7] = 0x10;
  std::memcpy(&s[0xF5], "scl2trd", 7);
  return s;
}

class SclConversion : public ::testing::Test {
 protected:
  void SetUp() override { image = std::make_unique<uint8_t[]>(kDiskImageSize); }
  bool Convert(const ByteBuffer& scl) {
    std::memset(image.get(), 0xA5, kDiskImageSize);  // nothing of this may survive
    return ConvertSclToTrd(scl, image.get(), message);
  }
  std::vector<uint8_t> Bytes(size_t offset, size_t count) {
    return std::vector<uint8_t>(image.get() + offset, image.get() + offset + count);
  }
  // The range is half open: the byte at the upper bound is not looked at.
  bool AllZero(size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
      if (image[i] != 0) return false;
    }
    return true;
  }

  std::unique_ptr<uint8_t[]> image;
  std::string message;
};

TEST_F(SclConversion, EmptyArchiveGivesAnEmptyDisk) {
  ASSERT_TRUE(Convert(MakeScl({}))) << message;
  EXPECT_TRUE(AllZero(0, kSystemSectorOffset));  // catalogue
  EXPECT_EQ(Bytes(kSystemSectorOffset, kDiskSectorSize), SystemSector(0, 1, 0, 2544));
  EXPECT_TRUE(AllZero(kSystemSectorOffset + kDiskSectorSize, 4096));
  EXPECT_EQ(Bytes(4096, 4), (std::vector<uint8_t>{0xEF, 0xBE, 0xAD, 0xDE}));  // the checksum came along
  EXPECT_TRUE(AllZero(4100, kDiskImageSize));
}

TEST_F(SclConversion, ThreeFilesGetTheirPlacesAndData) {
  const std::vector<SclFile> files = {
      {"boot", 'B', 100, 1200, 5}, {"game", 'C', 24576, 3000, 12}, {"x", '#', 0, 200, 1}};
  ASSERT_TRUE(Convert(MakeScl(files))) << message;
  EXPECT_EQ(Bytes(0, 16), Entry(files[0], 0, 1));
  EXPECT_EQ(Bytes(16, 16), Entry(files[1], 5, 1));
  // The files before it take 5 + 12 = 17 sectors. 17 / 16 = 1 full track past track 1 gives track
  // 2, and the remainder 1 is the sector, counted from 0.
  EXPECT_EQ(Bytes(32, 16), Entry(files[2], 1, 2));
  EXPECT_TRUE(AllZero(48, kSystemSectorOffset));
  EXPECT_EQ(Bytes(kSystemSectorOffset, kDiskSectorSize), SystemSector(2, 2, 3, 2544 - 18));
  EXPECT_TRUE(AllZero(kSystemSectorOffset + kDiskSectorSize, 4096));
  // Data sector after sector from logical track 1 (image offset 4096).
  const std::vector<int> owner = {0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2};
  for (size_t k = 0; k < owner.size(); ++k) {
    // The index of the first data sector of the owning file: 0, 5 or 17.
    const int first = owner[k] == 0 ? 0 : owner[k] == 1 ? 5 : 17;
    // For k = 7 the owner is file 1 starting at 5, so the fill is 16 + 2 = 0x12, the value MakeScl
    // wrote for its third sector.
    const uint8_t fill = static_cast<uint8_t>(owner[k] * 16 + (static_cast<int>(k) - first));
    EXPECT_EQ(Bytes(4096 + k * 256, 256), std::vector<uint8_t>(256, fill)) << "sector " << k;
  }
  EXPECT_EQ(Bytes(4096 + 18 * 256, 4), (std::vector<uint8_t>{0xEF, 0xBE, 0xAD, 0xDE}));
  EXPECT_TRUE(AllZero(4096 + 18 * 256 + 4, kDiskImageSize));
}

TEST_F(SclConversion, A128FileCatalogueIsFullAndTheSystemSectorStaysInPlace) {
  std::vector<SclFile> files;
  for (int i = 0; i < 128; ++i) files.push_back({"f" + std::to_string(i), 'C', 0, 256, 1});
  ASSERT_TRUE(Convert(MakeScl(files))) << message;
  // One sector per file puts the last one at sector 15 of track 8. Its entry ends at byte 2048,
  // and the next free place is sector 0 of track 9.
  EXPECT_EQ(Bytes(127 * 16, 16), Entry(files[127], 127 % 16, 1 + 127 / 16));
  EXPECT_EQ(Bytes(kSystemSectorOffset, kDiskSectorSize), SystemSector(0, 9, 128, 2544 - 128));
}

TEST_F(SclConversion, AFullDiskFitsAndTheChecksumPastTheEndIsDropped) {
  std::vector<SclFile> files;
  int left = 2544;
  for (int i = 0; left > 0; ++i) {
    // The sector count of a file is one byte, so the disk is filled with nine files of 255 sectors
    // and a tenth of 249.
    const int n = left < 255 ? left : 255;
    files.push_back({"part" + std::to_string(i), 'C', 0, 0, static_cast<uint8_t>(n)});
    left -= n;
  }
  ASSERT_TRUE(Convert(MakeScl(files))) << message;
  // Free sector 0 on track 160, one beyond the last logical track 159: 1 + 2544 / 16 = 160. The
  // checksum would fall at 4096 + 2544 * 256 = 655360, the first offset outside the image.
  EXPECT_EQ(Bytes(kSystemSectorOffset + 0xE1, 2), (std::vector<uint8_t>{0, 160}));
  EXPECT_EQ(Bytes(kSystemSectorOffset + 0xE5, 2), (std::vector<uint8_t>{0, 0}));
  const size_t lastFile = files.size() - 1;
  // The last sector of the tenth file is filled with 9 * 16 + 248 = 392, which the cast reduces to
  // 0x88.
  EXPECT_EQ(image[kDiskImageSize - 1], static_cast<uint8_t>(lastFile * 16 + files[lastFile].sectors - 1));
}

struct DamagedScl {
  const char* name;
  ByteBuffer bytes;
  std::string message;
};

std::vector<DamagedScl> DamagedArchives() {
  const std::string signature = "Not a valid SCL image (missing the SINCLAIR signature).";
  std::vector<DamagedScl> cases;
  cases.push_back({"empty", {}, signature});
  // Eight bytes without the file count are reported with the same message as a wrong signature.
  cases.push_back({"signature_only", {'S', 'I', 'N', 'C', 'L', 'A', 'I', 'R'}, signature});
  ByteBuffer wrong = MakeScl({});
  wrong[7] = 'r';
  cases.push_back({"wrong_signature", wrong, signature});
  ByteBuffer tooMany = MakeScl({});
  tooMany[8] = 129;
  // Supplies all 129 headers in full, so that the count and not a truncation is the reason for the
  // refusal.
  tooMany.resize(9 + 14 * 129, 0);
  cases.push_back({"more_files_than_the_catalogue", tooMany,
                   "SCL image lists 129 files; a TR-DOS disk catalogue holds at most 128."});
  ByteBuffer headers = MakeScl({{"a", 'B', 0, 10, 1}, {"b", 'C', 0, 10, 1}});
  headers[8] = 3;
  // Three headers need 9 + 42 = 51 bytes and 47 are left, so the third one is cut.
  headers.resize(9 + 14 * 2 + 10);
  cases.push_back({"headers_cut", headers, "SCL image is truncated: its file headers are incomplete."});
  ByteBuffer data = MakeScl({{"a", 'B', 0, 10, 2}});
  // The single file needs 2 * 256 = 512 bytes; keeping 256 + 100 after the header gives the 356 in
  // the message.
  data.resize(9 + 14 + 256 + 100);
  cases.push_back({"data_cut", data, "SCL image is truncated: its files need 512 bytes of data, it holds 356."});
  std::vector<SclFile> big;
  // 2550 sectors are 6 more than the 2544 available, in an archive that is otherwise complete.
  for (int i = 0; i < 10; ++i) big.push_back({"big" + std::to_string(i), 'C', 0, 0, 255});  // 2550 sectors
  cases.push_back({"more_than_a_disk", MakeScl(big),
                   "SCL image holds more data than a standard 80 track double sided disk."});
  return cases;
}

TEST_F(SclConversion, DamagedArchivesAreRefusedWithoutTouchingTheImage) {
  for (const DamagedScl& c : DamagedArchives()) {
    std::memset(image.get(), 0x5A, kDiskImageSize);
    // Cleared so that the text from the previous case cannot be mistaken for this one.
    message.clear();
    EXPECT_FALSE(ConvertSclToTrd(c.bytes, image.get(), message)) << c.name;
    EXPECT_EQ(message, c.message) << c.name;
    bool untouched = true;
    for (size_t i = 0; i < kDiskImageSize && untouched; ++i) untouched = image[i] == 0x5A;
    EXPECT_TRUE(untouched) << c.name;
  }
}

TEST(TrdImage, SizeLimits) {
  struct Case {
    size_t size;
    const char* message;
  };
  // The lower limit 2304 is 128 entries of 16 bytes plus one 256-byte sector; the upper limit
  // 655360 is 2560 sectors. Both limits themselves are accepted.
  for (const Case& c : {Case{0, "Invalid TRD image - too small to hold a catalogue."},
                        Case{2303, "Invalid TRD image - too small to hold a catalogue."}, Case{2304, nullptr},
                        Case{655360, nullptr},
                        Case{655361, "TRD image is larger than a standard 80 track double sided disk."}}) {
    const ByteBuffer bytes(c.size, 0);
    std::string message;
    EXPECT_EQ(CheckTrdImage(bytes, message), c.message == nullptr) << c.size;
    // A null message in the table marks an accepted size, for which the message must stay empty.
    EXPECT_EQ(message, c.message ? c.message : "") << c.size;
  }
}

// ---- boot entry ----

class BootEntry : public ::testing::Test {
 protected:
  // The array starts out zeroed, so entries that a test does not Put count as free.
  void SetUp() override { image = std::make_unique<uint8_t[]>(kDiskImageSize); }
  void Put(int index, const std::string& name, char type, uint8_t tag) {
    uint8_t* e = image.get() + index * 16;
    std::string padded = name;
    padded.resize(8, ' ');
    std::memcpy(e, padded.data(), 8);
    e[8] = static_cast<uint8_t>(type);
    // Bytes 9 to 15 carry the tag plus their index, so a copied entry shows its source: tag 0x20
    // gives 0x29 to 0x2F.
    for (int i = 9; i < 16; ++i) e[i] = static_cast<uint8_t>(tag + i);
  }
  std::vector<uint8_t> At(int index) { return std::vector<uint8_t>(image.get() + index * 16, image.get() + index * 16 + 16); }
  std::unique_ptr<uint8_t[]> image;
};

TEST_F(BootEntry, CopiesTheFirstBasicFileIntoTheFreeEntry) {
  Put(0, "data", 'C', 0x10);
  Put(1, "loader", 'B', 0x20);
  Put(2, "other", 'B', 0x30);
  const uint8_t systemBefore = image[kSystemSectorOffset + 0xE4] = 3;
  ASSERT_TRUE(AddBootEntry(image.get()));
  std::vector<uint8_t> expected = At(1);
  // Nine bytes replace the padded name and the type; the remaining seven must match the source
  // entry.
  std::memcpy(expected.data(), "boot    B", 9);
  EXPECT_EQ(At(3), expected);  // same start, length and sectors as "loader"
  EXPECT_EQ(At(4), std::vector<uint8_t>(16, 0));
  EXPECT_EQ(image[kSystemSectorOffset + 0xE4], systemBefore);  // the file count is left alone
}

TEST_F(BootEntry, NothingIsAddedWhenNotNeededOrNotPossible) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, char>> files;  // entries from index 0
  };
  const std::vector<Case> cases = {
      {"has_boot", {{"loader", 'B'}, {"boot", 'B'}}},
      {"no_basic_file", {{"code", 'C'}, {"boot", 'C'}}},
      {"empty_catalogue", {}},
  };
  for (const Case& c : cases) {
    std::memset(image.get(), 0, kDiskImageSize);
    for (size_t i = 0; i < c.files.size(); ++i) Put(static_cast<int>(i), c.files[i].first, c.files[i].second, 0x40);
    // The first 4096 bytes are logical track 0, which takes in both the catalogue and the system
    // sector.
    std::vector<uint8_t> before(image.get(), image.get() + 4096);
    EXPECT_FALSE(AddBootEntry(image.get())) << c.name;
    EXPECT_TRUE(std::equal(before.begin(), before.end(), image.get())) << c.name;
  }
  // A full catalogue: 128 entries, none named boot.
  std::memset(image.get(), 0, kDiskImageSize);
  // All entries are BASIC files, so there is a source to copy and the lack of a free entry alone
  // prevents the addition.
  for (int i = 0; i < 128; ++i) Put(i, "f" + std::to_string(i), 'B', 0x50);
  std::vector<uint8_t> before(image.get(), image.get() + 4096);
  EXPECT_FALSE(AddBootEntry(image.get()));
  EXPECT_TRUE(std::equal(before.begin(), before.end(), image.get()));
}

TEST_F(BootEntry, ABootEntryAfterTheEndOfTheCatalogueDoesNotCount) {
  Put(0, "loader", 'B', 0x20);
  Put(2, "boot", 'B', 0x60);  // beyond the free entry 1, so not seen
  ASSERT_TRUE(AddBootEntry(image.get()));
  EXPECT_EQ(std::memcmp(image.get() + 16, "boot    B", 9), 0);
  // Byte 9 is 0x29 in the loader entry but 0x69 in the stray one at index 2, so this shows which
  // of them was copied.
  EXPECT_EQ(image[16 + 9], image[9]);
}

}  // namespace
}  // namespace kvl
