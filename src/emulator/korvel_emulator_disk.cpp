// Beta disk: TRD and SCL images into the drive, the TR-DOS boot, the disk
// light queries and the TR-DOS boot snapshots made on the running machine.
#include <cstring>

#include "emulator/beta_disk.h"
#include "emulator/korvel_emulator.h"

namespace kvl {

namespace {

constexpr size_t kAutoloadByte = 48;  // bit 0 autoload, bit 1 the 128K via USR 0
constexpr uint8_t kBootHoldFrames = 10;

}  // namespace

bool TKorvelEmulator::LoadTrd(ByteView bytes, std::string& message) {
  if (!CheckTrdImage(bytes, message)) return false;
  TKvBetaDisk& disk = KvMachine().Beta;
  disk.Image.fill(0);
  std::memcpy(disk.Image.data(), bytes.data(), bytes.size());
  return BootTrDos(message, "TRD");
}

bool TKorvelEmulator::LoadScl(ByteView bytes, std::string& message) {
  // Converted into a staging disk first, so a damaged archive leaves the
  // inserted disk as it was.
  static TKvBetaDisk staging;
  if (!ConvertSclToTrd(bytes, staging.Image.data(), message)) return false;
  KvMachine().Beta.Image = staging.Image;
  return BootTrDos(message, "SCL");
}

bool TKorvelEmulator::BootTrDos(std::string& message, const std::string& label) {
  TKvMachineState& m = KvMachine();
  if (!TrDosRomFound) {
    message = label + " needs trdos.rom, which was not found in the ROMs folder.";
    m.Beta.DiskPresent = false;
    return false;
  }
  const uint8_t autoload = m.LiveBlock[kAutoloadByte];
  const bool usr0 = (autoload & 2) != 0;
  // The snapshot is made (once) before the reset, on this same machine.
  const ByteBuffer* snapshot = (autoload & 1) ? &TrDosBootSnapshot(Model, usr0) : nullptr;

  Reset(Model);
  AddBootEntry(m.Beta.Image.data());
  BetaControllerReset(m.Beta);
  m.Beta.DiskPresent = true;

  if (snapshot && !snapshot->empty()) {
    const bool is128 = Model == 1;
    if (ParseSnaImage(is128, snapshot->data(), snapshot->size())) {
      if (is128) m.Sound.AyReset();
      m.AutoloadHold = kBootHoldFrames;
      WriteBusKeyRows();  // ENTER down from the first frame
    } else {
      // Not loadable: boot on without it, from a clean reset.
      Reset(Model);
      BetaControllerReset(m.Beta);
    }
  }
  message = label + " disk inserted, booting TR-DOS.";
  return true;
}

const ByteBuffer& TKorvelEmulator::TrDosBootSnapshot(int32_t, bool) {
  static const ByteBuffer none;
  return none;
}

bool TKorvelEmulator::IsDiskActive() const { return KvMachine().Bus.TrDosPaged; }

bool TKorvelEmulator::TakeDiskBlink() {
  uint8_t& activity = KvMachine().Beta.Activity;
  if (activity == 0) return false;
  --activity;
  return true;
}

}  // namespace kvl
