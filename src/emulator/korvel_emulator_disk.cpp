// Beta disk: TRD and SCL images into the drive, the TR-DOS boot, the disk
// light queries and the TR-DOS boot snapshots made on the running machine.
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "emulator/beta_disk.h"
#include "emulator/korvel_emulator.h"
#include "emulator/snapshot_format.h"
#include "emulator/spectrum_keys.h"
#include "emulator/startup_state.h"

namespace kvl {

namespace {

constexpr uint8_t kBootHoldFrames = 10;

// Making the boot snapshots: BASIC's start-up, how long TR-DOS gets to come
// up, and how long to wait for a frame that ends outside the TR-DOS ROM (the
// key timing of the typing is the ROM driver's).
constexpr int kBasicStartFrames = 200;
constexpr int kTrDosStartFrames = 100;
constexpr int kSettleFrames = 20;
constexpr int kCaptureTries = 50;

// Tokens of the edit lines typed.
constexpr char kTokenRandomize = '\xF9';
constexpr char kTokenUsr = '\xC0';
constexpr char kTokenRun = '\xF7';

constexpr TKvKeyPos kKeyL = SpectrumKeyOf('l');
constexpr TKvKeyPos kKeyR = SpectrumKeyOf('r');
constexpr TKvKeyPos kKeyT = SpectrumKeyOf('t');

// One snapshot per model.
TKvRomStateCache gBootSnapshots[2];

uint32_t RomKey(const TKvSpectrumBus& bus, const TKvRomBuffers& roms) {
  return static_cast<uint32_t>(crc32(RomPagesChecksum(bus), roms.trdos.data(), static_cast<uInt>(kRomSize)));
}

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
  ByteBuffer staging(kDiskImageSize);
  if (!ConvertSclToTrd(bytes, staging.data(), message)) return false;
  std::memcpy(KvMachine().Beta.Image.data(), staging.data(), kDiskImageSize);
  return BootTrDos(message, "SCL");
}

bool TKorvelEmulator::BootTrDos(std::string& message, const std::string& label) {
  TKvMachineState& m = KvMachine();
  const std::string refusal = DiskBootRefusal(label);
  if (!refusal.empty()) {
    message = refusal;
    m.Beta.DiskPresent = false;
    return false;
  }
  const uint8_t autoload = m.LiveBlock[settings_offset::kAutoload];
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

std::string TKorvelEmulator::DiskBootRefusal(const std::string& label) const {
  if (TrDosRomFound) return {};
  const TKvMachineState& m = KvMachine();
  const std::vector<std::filesystem::path> folders = RomSearchFolders(m.RomPlaces);
  const std::filesystem::path trdos = FindRomFile(folders, "trdos.rom");
  if (!CustomRomsOn(m.LiveBlock)) {
    if (trdos.empty()) return label + " needs trdos.rom, which was not found in the ROMs folder.";
    return label + " needs the custom ROMs to boot TR-DOS: switch Settings > Misc > ROM to \"Custom ROMs from ROMS\" to use " +
           trdos.string() + ".";
  }
  if (trdos.empty()) {
    std::string searched;
    for (const std::filesystem::path& folder : folders) searched += (searched.empty() ? "" : ", ") + folder.string();
    return label + " needs trdos.rom, which was not found in any of these folders: " + searched + ".";
  }
  // Found now, not at the last reset (copied there since, or unreadable then).
  return label + " needs " + trdos.string() + ", which was not read at the last reset: reset the machine and open the disk again.";
}

// TR-DOS is started the way a user does it, on this machine: BASIC comes
// up (ROM 1 paged on the 128K, as after USR 0), RANDOMIZE USR 15616 is typed,
// and at TR-DOS's command line R puts RUN on the edit line. The machine is
// taken as an SNA image at a frame end outside the TR-DOS ROM, while the
// editor waits for the ENTER that the boot then holds down. Both 128K
// variants are this same machine state. The drive stays empty meanwhile, so
// the image does not depend on the disk.
const ByteBuffer& TKorvelEmulator::TrDosBootSnapshot(int32_t model, bool /*usr0*/) {
  TKvMachineState& m = KvMachine();
  TKvSpectrumBus& bus = m.Bus;
  model = model == 1 ? 1 : 0;
  Reset(model);
  if (model == 1) BusWrite7FFD(bus, 0x10);
  TKvRomStateCache& cache = gBootSnapshots[model];
  if (!cache.Renew(RomKey(bus, m.Roms))) return cache.image;

  const bool diskPresent = m.Beta.DiskPresent;
  m.Beta.DiskPresent = false;
  TKvRomDriver d(m.Cpu, bus);

  // The Spectrum's BASIC takes keywords from single keys (T is RANDOMIZE in
  // K mode); the built-in ROM takes the letters and tokenises the line
  // itself. The first key tells which one runs.
  d.RunFrames(kBasicStartFrames);
  d.Type({kKeyT});
  bool ok = false;
  bool keywords = false;
  if (d.EditLineIs(std::string{kTokenRandomize})) {
    keywords = true;
    d.Type({kKeyCapsShift, kKeySymbolShift});  // extended mode: L is USR
    d.Type({kKeyL});
    d.TypeText("15616");
    ok = d.EditLineIs(std::string{kTokenRandomize, kTokenUsr} + "15616\r");
  } else if (d.EditLineIs("t")) {
    d.Type({kKeyCapsShift, SpectrumKeyOf('0')});  // DELETE
    d.TypeText("randomize usr 15616");
    ok = d.EditLineIs("randomize usr 15616\r");
  }
  if (ok) {
    // While TR-DOS is expected the machine runs instruction by instruction,
    // so even a short visit to the TR-DOS ROM is seen.
    d.singleStep = true;
    d.Type({kKeyEnter});
    d.RunFrames(kTrDosStartFrames);
    d.singleStep = false;
    if (keywords) d.Type({kKeyR});
    else d.TypeText("run");
    d.RunFrames(kSettleFrames);
    for (int i = 0; i < kCaptureTries && (bus.TrDosPaged || m.Cpu.Halted); ++i) d.RunFrame();
    ok = d.trDosSeen && !bus.TrDosPaged && !m.Cpu.Halted &&
         d.EditLineIs(keywords ? std::string{kTokenRun, '\r'} : std::string("run\r"));
  }
  if (ok) {
    std::string message;
    if (!BuildSnaImage(m.Cpu, bus, model, cache.image, message)) cache.image.clear();
  }
  m.Beta.DiskPresent = diskPresent;
  return cache.image;
}

bool TKorvelEmulator::IsDiskActive() const { return KvMachine().Bus.TrDosPaged; }

bool TKorvelEmulator::TakeDiskBlink() {
  uint8_t& activity = KvMachine().Beta.Activity;
  if (activity == 0) return false;
  --activity;
  return true;
}

}  // namespace kvl
