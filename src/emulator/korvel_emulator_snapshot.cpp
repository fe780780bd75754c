// Snapshots: SNA and Z80 loaders and writers, byte access to the RAM banks.
#include <cstring>

#include "common/file_io.h"
#include "emulator/korvel_emulator.h"
#include "emulator/media_files.h"
#include "emulator/snapshot_format.h"

namespace kvl {

namespace {

constexpr size_t kBank = static_cast<size_t>(kBankSize);

// Memory map after a snapshot: the 128K pages by the port value (lock
// included), the 48K gets its fixed map with paging locked.
void SetSnapshotMemoryMap(int32_t model, uint8_t port7ffd) {
  TKvSpectrumBus& b = KvMachine().Bus;
  if (model == 1) {
    // Restoring the paging is not a port write the watch should count.
    const TKvPort7FFDWatch watch = b.PagingWatch;
    // Drops a paging lock (bit 5) left in the old value, which would make a 128K ignore the write
    // below. port7ffd is a copy, so a caller may pass Last7FFD itself.
    b.Last7FFD = 0;
    BusWrite7FFD(b, port7ffd);
    b.PagingWatch = watch;
  } else {
    BusSetModel(b, 0, b.RomPage0, b.RomPage1, b.TrDosRom, b.NoTrDosRom);
  }
}

}  // namespace

// Expects the machine to be reset already, since the memory map at the end follows Model rather
// than is128. A false return after the first check leaves the registers and banks copied so far in
// place.
bool TKorvelEmulator::ParseSnaImage(bool is128, const uint8_t* data, size_t length) {
  if (!data || length < kSna48Size) return false;
  TKvMachineState& m = KvMachine();
  TKvZ80& c = m.Cpu;
  TKvSpectrumBus& b = m.Bus;
  const uint8_t* h = data;
  c.I = h[0];
  c.SetAltHL(GetU16LE(h + 1));
  c.SetAltDE(GetU16LE(h + 3));
  c.SetAltBC(GetU16LE(h + 5));
  c.SetAltAF(GetU16LE(h + 7));
  c.SetHL(GetU16LE(h + 9));
  c.SetDE(GetU16LE(h + 11));
  c.SetBC(GetU16LE(h + 13));
  c.IY = GetU16LE(h + 15);
  c.IX = GetU16LE(h + 17);
  c.IFF1 = c.IFF2 = h[19] != 0 ? 1 : 0;
  c.EiPending = 0;
  c.R = h[20];
  c.SetAF(GetU16LE(h + 21));
  c.SP = GetU16LE(h + 23);
  c.IM = SnapshotInterruptMode(h[25]);
  b.BorderByte = h[26] & 7;
  const uint8_t* ram = data + kSnaHeaderSize;
  // The three pages lie in address order: bank 5 at 0x4000, bank 2 at 0x8000, then whatever was
  // paged at 0xC000, held in bank 0 for now.
  std::memcpy(BusBankForWrite(b, 5), ram, kBank);
  std::memcpy(BusBankForWrite(b, 2), ram + kBank, kBank);
  std::memcpy(BusBankForWrite(b, 0), ram + 2 * kBank, kBank);

  if (!is128) {
    b.ForceRet = true;  // the 48K format keeps PC on the stack
    c.Halted = 0;
    // A 48K image can also be started on a 128K, as a tape's startup image may be; the paging then
    // stays as the port last had it.
    if (Model == 1) SetSnapshotMemoryMap(1, b.Last7FFD);
    else SetSnapshotMemoryMap(0, 0x20);
    return true;
  }
  if (length < kSna48Size + 4) return false;
  const uint8_t* tail = data + kSna48Size;
  c.PC = GetU16LE(tail);
  c.Halted = 0;
  const uint8_t port = tail[2];
  const int n = port & 7;
  size_t offset = kSna48Size + 4;
  if (n != 0) {
    // The third page belongs to bank n, so it moves there before bank 0 is overwritten with its
    // own data. With port 0x13, n is 3: bank 0 comes next in the file, then 1, 4, 6 and 7, and the
    // file ends at 49183 + 5 * 16384 = 131103 bytes.
    std::memcpy(BusBankForWrite(b, n), b.Ram[0], kBank);
    if (length - offset < kBank) return false;
    std::memcpy(BusBankForWrite(b, 0), data + offset, kBank);
    offset += kBank;
  }
  for (int bank : {1, 3, 4, 6, 7}) {
    if (bank == n) continue;
    // The subtraction cannot wrap: offset starts within length and grows only after a whole bank
    // was found to fit.
    if (length - offset < kBank) return false;
    std::memcpy(BusBankForWrite(b, bank), data + offset, kBank);
    offset += kBank;
  }
  if (Model == 1) SetSnapshotMemoryMap(1, port);
  else SetSnapshotMemoryMap(0, 0x20);
  return true;
}

bool TKorvelEmulator::LoadSna(ByteView bytes, std::string& message) {
  bool is128 = false;
  // Checked before the reset, so a rejected file leaves the running machine untouched.
  if (!CheckSnaFile(bytes, is128, message)) return false;
  Reset(is128 ? 1 : 0);
  if (!ParseSnaImage(is128, bytes.data(), bytes.size())) {
    message = "Could not read the SNA snapshot.";
    return false;
  }
  // The SNA format carries no sound chip registers, so the AY starts from its reset state.
  if (is128) KvMachine().Sound.AyReset();
  message = is128 ? "SNA snapshot loaded (128K)." : "SNA snapshot loaded (48K).";
  return true;
}

bool TKorvelEmulator::LoadZ80(ByteView bytes, std::string& message) {
  TKvZ80Image z;
  // Everything is decoded into z first; a bad file returns here with the machine unchanged. The
  // reset must then come before the copying, or it would undo it.
  if (!DecodeZ80File(bytes, z, message)) return false;
  Reset(z.model);
  TKvMachineState& m = KvMachine();
  TKvZ80& c = m.Cpu;
  TKvSpectrumBus& b = m.Bus;
  c.A = z.A;
  c.F = z.F;
  c.B = z.B;
  c.C = z.C;
  c.D = z.D;
  c.E = z.E;
  c.H = z.H;
  c.L = z.L;
  c.AltA = z.AltA;
  c.AltF = z.AltF;
  c.AltB = z.AltB;
  c.AltC = z.AltC;
  c.AltD = z.AltD;
  c.AltE = z.AltE;
  c.AltH = z.AltH;
  c.AltL = z.AltL;
  c.IX = z.IX;
  c.IY = z.IY;
  c.SP = z.SP;
  c.PC = z.PC;
  c.I = z.I;
  c.R = z.R;
  c.IM = z.IM;
  c.IFF1 = z.IFF1;
  c.IFF2 = z.IFF2;
  c.EiPending = 0;
  c.Halted = 0;
  b.BorderByte = z.border;
  for (int bank = 0; bank < kRamBanks; ++bank)
    std::memcpy(BusBankForWrite(b, bank), z.banks.data() + bank * kBank, kBank);
  if (z.model == 1) {
    m.Sound.mirror.index = z.ayIndex;
    m.Sound.mirror.regs = z.ayRegs;
    SetSnapshotMemoryMap(1, z.port7ffd);
  } else {
    SetSnapshotMemoryMap(0, 0x20);
  }
  message = z.model == 1 ? "Z80 snapshot loaded as 128K." : "Z80 snapshot loaded as 48K.";
  return true;
}

bool TKorvelEmulator::SaveZ80Snapshot(const std::filesystem::path& path, std::string& message) {
  const TKvMachineState& m = KvMachine();
  const ByteBuffer image = BuildZ80Image(m.Cpu, m.Bus, Model, m.Sound.mirror);
  if (!WriteBytesToFile(path, image, message)) return false;
  message = "Snapshot saved: " + path.string();
  return true;
}

bool TKorvelEmulator::SaveSnaSnapshot(const std::filesystem::path& path, std::string& message) {
  const TKvMachineState& m = KvMachine();
  ByteBuffer image;
  // When no SNA can be built, the builder's message is passed on and no file is written.
  if (!BuildSnaImage(m.Cpu, m.Bus, Model, image, message)) return false;
  if (!WriteBytesToFile(path, image, message)) return false;
  message = "Snapshot saved: " + path.string();
  return true;
}

// Banks 0 to 7 address RAM pages directly, whatever is paged in, using the low 14 bits: 0xC005
// becomes offset 5. Bank 8 is the memory as the CPU sees it, where addresses below 0x4000 are
// ignored to keep the ROM intact.
void TKorvelEmulator::PokeBankByte(uint32_t bank, uint16_t address, uint8_t value) {
  TKvSpectrumBus& b = KvMachine().Bus;
  if (bank < 8) {
    BusBankForWrite(b, static_cast<int>(bank))[address & 0x3FFF] = value;
  } else if (bank == 8 && address >= 0x4000) {
    BusPoke(b, address, value);
  }
}

int32_t TKorvelEmulator::PeekBankByte(uint32_t bank, uint16_t address) const {
  const TKvSpectrumBus& b = KvMachine().Bus;
  if (bank < 8) return b.Ram[bank][address & 0x3FFF];
  // The top two address bits pick the slot: 0x8123 reads slot 2 at offset 0x0123.
  if (bank == 8 && address >= 0x4000) return b.MemorySlots[address >> 14][address & 0x3FFF];
  // Outside the byte range 0 to 255, so it cannot be mistaken for memory contents.
  return -1;
}

}  // namespace kvl
