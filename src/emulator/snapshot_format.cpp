/*
 * Checks SNA files, decodes Z80 files into a staging image, and writes both formats from a
 * processor and bus it only reads. Decoding reads the header first, since the model found there
 * decides which bank each memory page fills, and hands the image over only once the whole file has
 * passed. Both writers start from CpuAsSaved, so a pending return is resolved before registers are
 * stored. Size sums, page numbers and bank order must agree between the checking, reading and
 * writing sides, or a saved file will not load again.
 */
#include "emulator/snapshot_format.h"

#include <cstdio>
#include <cstring>

namespace kvl {

namespace {

constexpr size_t kBank = static_cast<size_t>(kBankSize);

// Banks after the first 49183 bytes of a 128K SNA with bank n at 0xC000.
int Sna128ExtraBanks(uint8_t port7ffd) {
  // Banks 5 and 2 are in the first 48 KB whatever n is. With n = 3 that leaves 0, 1, 4, 6 and 7,
  // so 5; with n = 5 the third block repeats bank 5 and 6 are left.
  const int n = port7ffd & 7;
  int count = n != 0 ? 1 : 0;  // bank 0, moved out of the third 16 KB
  for (int bank : {1, 3, 4, 6, 7})
    if (bank != n) ++count;
  return count;
}

// Z80 page number to RAM bank for the model, -1 for pages that are skipped.
int Z80PageBank(int32_t model, uint8_t page) {
  // Pages 3 to 10 are banks 0 to 7 in order, so page 8 is bank 5 on both models.
  if (model == 1) return (page >= 3 && page <= 10) ? page - 3 : -1;
  switch (page) {
    case 4: return 2;
    case 5: return 0;
    case 8: return 5;
    default: return -1;
  }
}

// A compressed page: exactly 16384 bytes out, no run or literal past the end.
bool DecompressZ80Page(const uint8_t* in, size_t length, uint8_t* out) {
  if (length == 0) return false;
  size_t o = 0;
  size_t i = 0;
  while (i < length) {
    // ED ED count value is a run: ED ED 05 00 gives five zeros. A lone ED, or a pair with fewer
    // than four bytes left, is copied as literals.
    if (length - i >= 4 && in[i] == 0xED && in[i + 1] == 0xED) {
      const size_t count = in[i + 2];
      // o never exceeds kBank, so the subtraction cannot wrap. A count of 0 passes and writes
      // nothing.
      if (count > kBank - o) return false;
      std::memset(out + o, in[i + 3], count);
      o += count;
      i += 4;
    } else {
      if (o >= kBank) return false;
      out[o++] = in[i++];
    }
  }
  return o == kBank;
}

// Low byte first, the order PutU16LE also gives, so F lands before A at f[21].
void PutRegisterPair(uint8_t* p, uint8_t high, uint8_t low) {
  p[0] = low;
  p[1] = high;
}

// The processor as a file keeps it. After a 48K SNA the machine has yet to
// take the return that pops PC (PC still 0): a file saved before that fetch
// holds the state after it, or it would open at address 0 with the stack a
// word too deep. The machine itself keeps its return and its timing.
TKvZ80 CpuAsSaved(const TKvZ80& cpu, const TKvSpectrumBus& bus) {
  TKvZ80 c = cpu;
  if (bus.ForceRet) {
    // With 34 12 at SP = 0xFF00 this gives PC = 0x1234 and SP = 0xFF02. PC must be read before SP
    // moves; the casts wrap both addresses at 64 KB.
    c.PC = static_cast<uint16_t>(BusPeek(bus, c.SP) | BusPeek(bus, static_cast<uint16_t>(c.SP + 1)) << 8);
    c.SP = static_cast<uint16_t>(c.SP + 2);
  }
  return c;
}

}  // namespace

size_t Sna128RequiredSize(uint8_t port7ffd) {
  // The 4 covers PC, the paging byte and one more byte. Port value 0 gives 49183 + 5 * 16384 =
  // 131103; value 5 gives 147487.
  return kSna48Size + 4 + kBank * static_cast<size_t>(Sna128ExtraBanks(port7ffd));
}

bool CheckSnaFile(ByteView bytes, bool& is128, std::string& message) {
  const size_t size = bytes.size();
  if (size < kSna48Size) {
    message = "Invalid SNA snapshot - too small to be a 48K snapshot.";
    return false;
  }
  if (size != kSna48Size && size < kSna128MinSize) {
    message = "Unrecognised SNA snapshot size (" + std::to_string(size) + " bytes).";
    return false;
  }
  is128 = size != kSna48Size;
  // The size test above already puts the paging byte at offset 49181 inside the file. Longer files
  // pass; is128 is already set even when this fails.
  if (is128 && size < Sna128RequiredSize(bytes[kSna48Size + 2])) {
    message = "Could not read the SNA snapshot.";
    return false;
  }
  return true;
}

bool DecodeZ80File(ByteView bytes, TKvZ80Image& image, std::string& message) {
  const size_t size = bytes.size();
  // At least 30 bytes means the basic header can be read without further checks.
  if (size < kZ80MinSize || size > kZ80MaxSize) {
    message = "Invalid Z80 snapshot size.";
    return false;
  }
  const uint8_t* b = bytes.data();
  TKvZ80Image z;
  const uint16_t headerPc = GetU16LE(b + 6);
  size_t extLength = 0;
  // A zero PC here marks the extended header, whose real PC is at offset 32.
  if (headerPc == 0) {
    // The last fixed field, the sound registers, ends at offset 54, so 55 bytes cover every header
    // read below.
    if (size <= 54) {
      message = "Extended Z80 header is truncated.";
      return false;
    }
    extLength = GetU16LE(b + 30);
    const uint8_t hardware = b[34];
    if (extLength == 23) {
      z.model = hardware <= 1 ? 0 : 1;
    } else if (extLength == 54 || extLength == 55) {
      // Hardware 3 means 48K with this longer header but 128K with the 23-byte one, so the length
      // must be tested first.
      z.model = (hardware <= 1 || hardware == 3) ? 0 : 1;
    } else {
      message = "Unsupported Z80 snapshot header.";
      return false;
    }
  }

  z.A = b[0];
  z.F = b[1];
  z.C = b[2];
  z.B = b[3];
  z.L = b[4];
  z.H = b[5];
  z.SP = GetU16LE(b + 8);
  z.I = b[10];
  const uint8_t flags12 = b[12];
  // Bit 7 of R is kept apart, in bit 0 of byte 12: 0x05 with that bit set becomes 0x85.
  z.R = static_cast<uint8_t>((b[11] & 0x7F) | ((flags12 & 1) << 7));
  z.border = (flags12 >> 1) & 7;
  z.E = b[13];
  z.D = b[14];
  z.AltC = b[15];
  z.AltB = b[16];
  z.AltE = b[17];
  z.AltD = b[18];
  z.AltL = b[19];
  z.AltH = b[20];
  z.AltA = b[21];
  z.AltF = b[22];
  z.IY = GetU16LE(b + 23);
  z.IX = GetU16LE(b + 25);
  z.IFF1 = b[27] != 0 ? 1 : 0;
  z.IFF2 = b[28] != 0 ? 1 : 0;
  z.IM = SnapshotInterruptMode(b[29] & 3);
  z.banks.assign(kBank * kRamBanks, 0);

  if (headerPc != 0) {
    z.PC = headerPc;
    ByteBuffer ram(3 * kBank, 0);
    if (flags12 & 0x20) {
      size_t o = 0;
      size_t i = 30;
      while (i < size) {
        // The end marker has to be tested before runs and literals, or its first 00 would be
        // stored as data. Input that stops early leaves the rest of ram zero.
        if (size - i >= 4 && b[i] == 0x00 && b[i + 1] == 0xED && b[i + 2] == 0xED && b[i + 3] == 0x00) break;
        if (size - i >= 4 && b[i] == 0xED && b[i + 1] == 0xED) {
          const size_t count = b[i + 2];
          if (count > ram.size() - o) {
            message = "Z80 v1 compressed RAM is invalid.";
            return false;
          }
          std::memset(ram.data() + o, b[i + 3], count);
          o += count;
          i += 4;
        } else {
          if (o >= ram.size()) {
            message = "Z80 v1 compressed RAM is invalid.";
            return false;
          }
          ram[o++] = b[i++];
        }
      }
    } else {
      if (size < 30 + ram.size()) {
        message = "Z80 v1 RAM dump is truncated.";
        return false;
      }
      std::memcpy(ram.data(), b + 30, ram.size());
    }
    // The dump is in address order from 0x4000, which is banks 5, 2 and 0.
    std::memcpy(z.banks.data() + 5 * kBank, ram.data(), kBank);
    std::memcpy(z.banks.data() + 2 * kBank, ram.data() + kBank, kBank);
    std::memcpy(z.banks.data() + 0 * kBank, ram.data() + 2 * kBank, kBank);
  } else {
    z.PC = GetU16LE(b + 32);
    if (z.model == 1) {
      z.port7ffd = b[35];
      z.ayIndex = b[38] & 0x0F;
      std::memcpy(z.ayRegs.data(), b + 39, 16);
    }
    size_t offset = 32 + extLength;
    // An extension longer than the file puts offset past size; testing that first keeps the
    // subtraction from wrapping. One or two trailing bytes are ignored.
    while (offset <= size && size - offset >= 3) {
      const uint16_t length = GetU16LE(b + offset);
      const int bank = Z80PageBank(z.model, b[offset + 2]);
      offset += 3;
      // 0xFFFF is not a length but marks 16384 raw bytes.
      if (length == 0xFFFF) {
        if (size - offset < kBank) {
          message = "Z80 uncompressed memory page is truncated.";
          return false;
        }
        if (bank >= 0) std::memcpy(z.banks.data() + bank * kBank, b + offset, kBank);
        offset += kBank;
      } else {
        if (size - offset < length) {
          message = "Z80 compressed memory page is truncated.";
          return false;
        }
        // Pages without a bank are stepped over undecoded. If a page occurs twice, the later one
        // wins, as each fills its whole bank.
        if (bank >= 0 && !DecompressZ80Page(b + offset, length, z.banks.data() + bank * kBank)) {
          message = "Z80 compressed memory page is invalid.";
          return false;
        }
        offset += length;
      }
    }
  }
  // Every failure returns before this, so the caller's image is then unchanged.
  image = std::move(z);
  return true;
}

bool BuildSnaImage(const TKvZ80& live, const TKvSpectrumBus& bus, int32_t model, ByteBuffer& out,
                   std::string& message) {
  const TKvZ80 cpu = CpuAsSaved(live, bus);
  const bool is128 = model == 1;
  uint16_t sp = cpu.SP;
  if (!is128) {
    const uint16_t low = static_cast<uint16_t>(sp - 2);
    const uint16_t high = static_cast<uint16_t>(sp - 1);
    // Both bytes of the pushed PC need RAM. SP = 0x4001 fails because its low byte falls on
    // 0x3FFF, while SP = 0 wraps to 0xFFFE and is accepted. Passing also guarantees that sp + 1
    // does not exceed 0xFFFF, which keeps the two stack writes below inside the file.
    if (low < 0x4000 || high < 0x4000) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(sp));
      message = std::string("Cannot save a 48K .sna with the stack pointer in ROM (SP=$") + hex +
                "). Try again a moment later, or save as .z80 instead.";
      return false;
    }
    sp = low;
  }
  ByteBuffer f(kSnaHeaderSize, 0);
  f[0] = cpu.I;
  PutRegisterPair(&f[1], cpu.AltH, cpu.AltL);
  PutRegisterPair(&f[3], cpu.AltD, cpu.AltE);
  PutRegisterPair(&f[5], cpu.AltB, cpu.AltC);
  PutRegisterPair(&f[7], cpu.AltA, cpu.AltF);
  PutRegisterPair(&f[9], cpu.H, cpu.L);
  PutRegisterPair(&f[11], cpu.D, cpu.E);
  PutRegisterPair(&f[13], cpu.B, cpu.C);
  PutU16LE(&f[15], cpu.IY);
  PutU16LE(&f[17], cpu.IX);
  f[19] = static_cast<uint8_t>(cpu.IFF2 ? 4 : 0);
  f[20] = cpu.R;
  PutRegisterPair(&f[21], cpu.A, cpu.F);
  // For 48K this is already lowered by two, so the loader's return finds PC there.
  PutU16LE(&f[23], sp);
  f[25] = cpu.IM;
  f[26] = bus.BorderByte & 7;

  auto appendBank = [&](int bank) { f.insert(f.end(), bus.Ram[bank], bus.Ram[bank] + kBank); };
  if (!is128) {
    f.reserve(kSna48Size);
    // Banks in address order, so address a sits at kSnaHeaderSize + a - 0x4000.
    appendBank(5);
    appendBank(2);
    appendBank(0);
    // The 48K format keeps PC on the stack; only the file gets it.
    f[kSnaHeaderSize + (sp - 0x4000)] = static_cast<uint8_t>(cpu.PC);
    f[kSnaHeaderSize + (sp + 1 - 0x4000)] = static_cast<uint8_t>(cpu.PC >> 8);
  } else {
    const uint8_t port = bus.Last7FFD;
    const int n = port & 7;
    f.reserve(Sna128RequiredSize(port));
    appendBank(5);
    appendBank(2);
    appendBank(n);
    AppendU16LE(f, cpu.PC);
    // Following PC, this lands at offset 49181, where CheckSnaFile looks for it.
    f.push_back(port);
    f.push_back(0);
    // Skips just the bank already stored third, matching the count in Sna128ExtraBanks; with n = 2
    // or 5 all six follow.
    for (int bank : {0, 1, 3, 4, 6, 7})
      if (bank != n) appendBank(bank);
  }
  out = std::move(f);
  return true;
}

ByteBuffer BuildZ80Image(const TKvZ80& live, const TKvSpectrumBus& bus, int32_t model,
                         const TKvAyRegisterMirror& ay) {
  const TKvZ80 cpu = CpuAsSaved(live, bus);
  const bool is128 = model == 1;
  // 30 basic bytes, a 2-byte length and a 23-byte extension. Bytes 6 and 7 stay zero, which tells
  // DecodeZ80File to read the extension.
  ByteBuffer f(55, 0);
  f[0] = cpu.A;
  f[1] = cpu.F;
  f[2] = cpu.C;
  f[3] = cpu.B;
  f[4] = cpu.L;
  f[5] = cpu.H;
  PutU16LE(&f[8], cpu.SP);
  f[10] = cpu.I;
  f[11] = cpu.R & 0x7F;
  f[12] = static_cast<uint8_t>(((cpu.R >> 7) & 1) | ((bus.BorderByte & 7) << 1));
  f[13] = cpu.E;
  f[14] = cpu.D;
  f[15] = cpu.AltC;
  f[16] = cpu.AltB;
  f[17] = cpu.AltE;
  f[18] = cpu.AltD;
  f[19] = cpu.AltL;
  f[20] = cpu.AltH;
  f[21] = cpu.AltA;
  f[22] = cpu.AltF;
  PutU16LE(&f[23], cpu.IY);
  PutU16LE(&f[25], cpu.IX);
  f[27] = cpu.IFF1 ? 1 : 0;
  f[28] = cpu.IFF2 ? 1 : 0;
  f[29] = cpu.IM & 3;
  f[30] = 23;
  PutU16LE(&f[32], cpu.PC);
  // Read together with the extension length 23; 3 would mean 48K beside a length of 54.
  f[34] = is128 ? 3 : 0;
  f[35] = bus.Last7FFD;
  f[37] = is128 ? 4 : 0;
  f[38] = ay.index;
  std::memcpy(&f[39], ay.regs.data(), 16);

  auto appendPage = [&](uint8_t page, int bank) {
    // Two 0xFF bytes form the raw-page length, so nothing is compressed and the file size is fixed
    // per model: 55 + 3 * 16387 = 49216 for 48K.
    f.push_back(0xFF);
    f.push_back(0xFF);
    f.push_back(page);
    f.insert(f.end(), bus.Ram[bank], bus.Ram[bank] + kBank);
  };
  if (is128) {
    f.reserve(kZ80Saved128Size);
    // The inverse of Z80PageBank, as are the three 48K pairs below; change them together.
    for (int bank = 0; bank < 8; ++bank) appendPage(static_cast<uint8_t>(bank + 3), bank);
  } else {
    f.reserve(kZ80Saved48Size);
    appendPage(4, 2);
    appendPage(5, 0);
    appendPage(8, 5);
  }
  return f;
}

}  // namespace kvl
