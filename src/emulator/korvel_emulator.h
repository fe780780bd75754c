// The emulated ZX Spectrum 48K/128K of the Korvel console.
//
// There is one machine per process: its hardware (CPU, memory and bus, sound,
// ROM storage, live settings block, FX state) lives in one module-level
// TKvMachineState reached through KvMachine(). TKorvelEmulator is the handle
// every emulator operation is called through; constructing one is the
// power-on of that single machine, and a second object powers the same
// machine on again.
//
// Frame loop: RunFrame runs the Z80 against the bus until the bus reports the
// end of the frame (one frame, two in the double-emulation turbo mode), then
// does the per-frame housekeeping. After each frame the caller reads the
// captured picture (GetPixelBuffer, GetRowAttrBuffer, GetBorderLineTable in
// the FX interface) and drains the sound with ReadAySamples / ReadBeeperWords.
//
// Operations of other roles are members of the same class, defined in their
// own korvel_emulator_<role>.cpp files; each has a marked section below.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "emulator/ay_chip.h"
#include "emulator/beta_disk.h"
#include "emulator/fx_render.h"
#include "emulator/fx_types.h"
#include "emulator/rom_select.h"
#include "emulator/settings_block.h"
#include "emulator/spectrum_bus.h"
#include "emulator/startup_state.h"
#include "emulator/z80.h"
#include "package/kpk_format.h"

namespace kvl {

// Kind of the loaded game; chooses the per-game settings file extension.
enum TKvMediaKind : int32_t {
  kMediaSna = 0,
  kMediaZ80 = 16,
  kMediaTrd = 64,
  kMediaTap = 128,
  kMediaTzx = 256,
  kMediaScl = 512,
};

// The kind a package's game gets from its header's game file type (an
// unknown type counts as a snapshot).
TKvMediaKind MediaKindForGameType(uint8_t type);

struct TKvCaptureTally;  // emulator/screen_probe_memo.h
class TKvPartWorkers;    // common/part_workers.h

// One entry of the loaded tape's block table.
#pragma pack(push, 1)
struct TKvTapeBlock {
  uint8_t kind = 0;               // 0x10 data block, 0 closing entry
  uint32_t lengthWordOffset = 0;  // offset of the block's uint16 length word
  uint32_t dataOffset = 0;        // offset of the flag byte
  uint16_t length = 0;            // flag byte, data and checksum
};
#pragma pack(pop)

// One step of the auto-type queue: half-row masks (clear bit = pressed) held for frames.
struct TKvAutoTypeStep {
  std::array<uint8_t, 8> masks{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  uint32_t frames = 0;
};

// What the loaded package's header block says (its bytes 0, 1 and 52..56),
// and which of the optional blocks the package holds.
struct TKvPackageHeaderInfo {
  uint8_t formatVersion = 0;
  uint8_t machine = 0;
  uint8_t titleImagePresent = 0;
  uint8_t infoImagePresent = 0;
  uint8_t infoTextPresent = 0;
  uint8_t configPresent = 0;
  uint8_t gameFileType = 0;
  bool hasFxManagerBlock = false;
  bool hasPokeBlock = false;
  bool operator==(const TKvPackageHeaderInfo&) const = default;
};

// What the bus's probe watch saw of a timing test program running from 0x7F00
// (start mark) to 0x8244 (end mark).
struct TKvTimingProbe {
  bool EndSeen = false;
  bool StartSeen = false;
  uint32_t EndHits = 0;
  uint32_t StartHits = 0;
  int32_t EndFrame = -1;
  int32_t StartFrame = -1;
  uint64_t EndTotalTStates = 0;
  int32_t EndFrameT = -1;
  int32_t StartFrameT = -1;
  int32_t EndPrevFrameEndT = -1;
  int32_t StartPrevFrameEndT = -1;
  uint16_t EndPc = 0;
  uint16_t StartPc = 0;
  uint16_t EndBc = 0;
  uint16_t StartBc = 0;
  uint16_t EndWord8182 = 0;
  uint16_t StartWord8182 = 0;
  uint8_t EndI = 0;
  uint8_t StartI = 0;
  uint8_t EndR = 0;
  uint8_t StartR = 0;
  uint8_t End7FFD = 0;
  uint8_t Start7FFD = 0;
  int32_t EndScreenBank = -1;
  int32_t StartScreenBank = -1;
  std::array<uint32_t, kProbeCounterCount> Counters{};
};

// The machine's module-level state: one per process.
struct TKvMachineState {
  TKvZ80 Cpu;
  TKvSpectrumBus Bus;
  TKvSoundStreams Sound;

  // ROM storage: the four custom ROM buffers survive resets; the folders
  // searched come from the running process unless a test sets its own.
  TKvRomBuffers Roms;
  TKvRomSearchPlaces RomPlaces;
  bool CustomRomActive = false;  // copy of the machine's flag for the tape loader

  // Settings: the live block is the truth; the defaults base is what
  // incomplete and per-game settings are read over.
  TKvSettingsBlock LiveBlock{};
  TKvSettingsBlock DefaultsBase{};

  // FX: the 256-entry pixel colour table (0x00RRGGBB), the FX control byte
  // (bit 7 FX system on) and the run-time transparency colour byte.
  std::array<uint32_t, 256> PixelPalette{};
  uint8_t FxControl = 0x80;
  uint8_t FxTransparency = 0x0F;

  // Beta disk: the drive with its image and the WD1793 (bus hooks point here).
  TKvBetaDisk Beta;

  // Tape: frames for which ENTER stays held after a tape start-up snapshot.
  uint8_t AutoloadHold = 0;
  // Frames in a row in which the ROM read the keyboard; typed keys wait for them.
  uint32_t KeyboardScanFrames = 0;
  // Tape start-up states made from the custom ROMs, one per kind.
  std::array<TKvRomStateCache, kTapeStartupKinds> TapeStartups;
  int32_t TapeStartupFrameBudget = kTapeStartupFrameBudget;

  // Frames run since the last reset; the statistics and the probe use it.
  uint32_t FrameStamp = 0;

  TKvMachineState();
  TKvMachineState(const TKvMachineState&) = delete;
  TKvMachineState& operator=(const TKvMachineState&) = delete;
};

// The one machine of the process.
TKvMachineState& KvMachine();

// Puts the whole module-level state back as a fresh process has it, including
// what a machine reset keeps (ROM buffers, AY register mirror, ULA+ palette,
// defaults base, FX manager block). Tests use it to start from a clean power-on; construct a
// TKorvelEmulator afterwards.
void KvResetProcessStateForTests();

class TKorvelEmulator {
 public:
  // ---- machine bookkeeping (fields in the console's order) ----
  bool TrDosRomFound = false;
  bool NoRealGame = false;
  int32_t Model = 1;  // 0 48K, 1 128K
  TKvSettings Settings;
  uint32_t FrameCount = 0;
  uint64_t TotalTStates = 0;
  uint32_t TrapStops = 0;
  bool CustomRomActive = false;
  std::string RomStatus;
  std::array<uint8_t, 8> KeyRows{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  std::array<uint8_t, 8> AutoTypeMasks{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  std::vector<TKvAutoTypeStep> AutoTypeQueue;
  int32_t AutoTypeStep = -1;
  int32_t AutoTypeFramesLeft = 0;
  ByteBuffer TapeImage;
  std::vector<TKvTapeBlock> TapeBlocks;
  int32_t TapeBlockIndex = -1;
  std::filesystem::path GamePath;
  TKvMediaKind MediaKind = kMediaSna;
  ByteBuffer PackageBytes;
  std::vector<TKvKpkBlockEntry> PackageBlocks;
  std::u16string GameTitle;
  TKvPackageHeaderInfo PackageHeaderInfo;
  int32_t PackageBackgroundCount = 0;
  int32_t CurrentBackground = 128;  // 128 = none
  std::vector<ByteBuffer> ProjectBackgrounds;
  bool UseProjectBackgrounds = false;
  // Set by the main window while the active game project holds an FX manager
  // block: opening a game then keeps the live block, and project backgrounds
  // keep the FX manager switch.
  bool ProjectHasFxManagerBlock = false;
  TKvTimingProbe TimingProbe;

  // Power-on: a 128K with the factory settings (the record defaults packed over them).
  TKorvelEmulator();
  ~TKorvelEmulator() = default;
  TKorvelEmulator(const TKorvelEmulator&) = delete;
  TKorvelEmulator& operator=(const TKorvelEmulator&) = delete;

  // ---- machine ----
  void Reset(int32_t model);  // the reset sequence with that model (0 48K, 1 128K)
  void ColdReset();           // module-level state back to power-on
  void SetModel(int32_t model);
  void RunFrame();

  // ---- settings ----
  void ApplySettings(const TKvSettings& record);  // resets when CustomRoms changed
  void PackSettings();                            // Settings -> live block, AY weights, colour table
  TKvSettings UnpackSettings() const;
  static constexpr int32_t SettingsBlockSize() { return static_cast<int32_t>(kSettingsBlockSize); }
  void GetSettingsBlock(uint8_t* destination) const;  // 315 bytes
  void SetSettingsBlock(const uint8_t* source);       // 315 bytes; never resets
  TKvSettingsBlock GetSettingsBlock() const;
  void SetSettingsBlock(const TKvSettingsBlock& source) { SetSettingsBlock(source.data()); }

  // ---- ROM selection ----
  void SelectRoms();

  // ---- sound ----
  double GetAySampleRate() const;
  double GetBeeperBitRate() const;
  int32_t ReadAySamples(int16_t* destination, int32_t n);
  int32_t ReadBeeperWords(uint16_t* destination, int32_t n);

  // ---- input ----
  void ReleaseAllKeys();
  void SetKey(uint8_t row, uint8_t bit, bool pressed);  // row 0..7, bit 0..4
  void SetKempston(uint8_t value);

  // ---- probes ----
  int32_t GetScreenBank() const;  // 7 or 5
  void UpdateTimingProbe();

  // ---- Settings files (korvel_emulator_settings_files.cpp) ----
  // Operations return success and hand back one message. The folder of slot
  // files is SETTINGS beside the program (the ROM search's exe folder).
  bool LoadDefaultSettings(std::string& message);
  bool LoadSettingsSlot(int32_t slot, std::string& message);  // slot 0..3
  bool SaveSettingsSlot(int32_t slot, std::string& message);
  void LoadFactorySettings();
  bool SaveGameSettings(std::string& message);
  bool LoadGameSettings(std::string& message);
  bool TryLoadGameSettings(std::string& message, bool report);
  std::filesystem::path SettingsFolder() const;  // ends with a separator
  static std::string SettingsSlotName(int32_t slot);
  std::filesystem::path SettingsSlotPath(int32_t slot) const;
  // Empty when the game path is empty or has 4 characters or fewer.
  static std::filesystem::path GameSettingsFileName(const std::filesystem::path& gamePath, int32_t mediaKind);
  bool WriteSettingsFile(const std::filesystem::path& path, std::string& message);
  // Reads a 319-byte or an old 59-byte settings file into destination; on
  // failure destination is unchanged.
  bool ReadSettingsFile(const std::filesystem::path& path, TKvSettingsBlock& destination,
                        std::string& message) const;

  // ---- Opening media (korvel_emulator_media.cpp) ----
  // Picks the loader by extension; the file is checked whole before anything
  // of the running game changes. flags != 0 resets the display effects; bit 0
  // also loads the game's own settings file when that option is on. A file
  // that cannot be read, or whose content the loader refuses, gives
  // "Cannot open file <path>: <reason>".
  bool OpenMediaFile(const std::filesystem::path& path, std::string& message, uint8_t flags);

  // ---- Game packages (korvel_emulator_package.cpp) ----
  // Loads a whole .kpk file: its settings over the user's, its FX manager
  // block, its backgrounds and its game. A refused package changes nothing;
  // a game that fails to load puts every package, settings and FX value back.
  bool LoadKpkPackage(ByteBuffer bytes, const std::filesystem::path& path, std::string& message);
  // Blocks of the loaded package: the first of the id with a length above 0.
  // data points into PackageBytes and stays valid while the package is loaded.
  bool FindKpkTitleBlock(const uint8_t*& data, int32_t& length) const;
  bool FindKpkInfoImageBlock(const uint8_t*& data, int32_t& length) const;
  bool FindKpkInfoTextBlock(const uint8_t*& data, int32_t& length) const;
  bool FindKpkPokeBlock(const uint8_t*& data, int32_t& length) const;
  // The game: the block 6 that was run, when it is not empty.
  bool FindKpkGameBlock(const uint8_t*& data, int32_t& length) const;
  bool IsPackageLoaded() const { return !PackageBytes.empty(); }
  bool HasFxManagerBlock() const { return PackageHeaderInfo.hasFxManagerBlock; }
  bool HasPokeBlock() const { return PackageHeaderInfo.hasPokeBlock; }

  // ---- Tape loading and automatic start (korvel_emulator_tape.cpp) ----
  // A refused image changes nothing. Block counts and indices are 32-bit.
  bool LoadTap(ByteView bytes, std::string& message);
  bool TapeTrapLoadBlock();               // RunFrame: at a trap stop with a tape inserted
  void QueueAutoType(bool autoloaded);
  // The start-up state of that kind for the ROM pages now selected: made on
  // a private machine the first time, kept until the ROMs' contents change.
  // Empty when the ROMs never wait for a key within the frame budget.
  const ByteBuffer& CustomTapeStartupImage(TKvTapeStartup kind);
  // RunFrame: once per frame, after the frame. The opening pause of the typed
  // keys lasts at least until the ROM has read the keyboard for a few frames.
  void StepAutoType();
  uint32_t TapeBlockCount() const { return TapeBlocks.empty() ? 0 : static_cast<uint32_t>(TapeBlocks.size() - 1); }

  // ---- Beta disk (korvel_emulator_disk.cpp) ----
  // LoadTrd and LoadScl check the whole image first: a refused image leaves
  // the drive and the machine as they were. BootTrDos's label ("TRD" or
  // "SCL") starts its messages.
  bool LoadTrd(ByteView bytes, std::string& message);
  bool LoadScl(ByteView bytes, std::string& message);
  bool BootTrDos(std::string& message, const std::string& label);
  // Why a TRD or SCL disk (label "TRD" or "SCL") cannot boot now, saying what
  // to do about it; empty when it can.
  std::string DiskBootRefusal(const std::string& label) const;
  bool IsDiskActive() const;  // TR-DOS ROM paged in
  bool TakeDiskBlink();       // true while the activity counter runs down
  // The TR-DOS boot snapshot for the model and USR 0 variant, made on the
  // running machine the first time it is needed and kept for the session;
  // empty when it could not be made. Leaves the machine in an undefined state.
  const ByteBuffer& TrDosBootSnapshot(int32_t model, bool usr0);

  // ---- Snapshots (korvel_emulator_snapshot.cpp) ----
  // The loaders check the whole file before the reset: a refused file changes nothing.
  bool LoadSna(ByteView bytes, std::string& message);
  bool LoadZ80(ByteView bytes, std::string& message);
  // An SNA image into the machine as it is: no reset, the model kept.
  bool ParseSnaImage(bool is128, const uint8_t* data, size_t length);
  bool SaveZ80Snapshot(const std::filesystem::path& path, std::string& message);
  bool SaveSnaSnapshot(const std::filesystem::path& path, std::string& message);
  // bank 0..7: that RAM bank; 8: the address as the CPU sees it (RAM only).
  void PokeBankByte(uint32_t bank, uint16_t address, uint8_t value);
  int32_t PeekBankByte(uint32_t bank, uint16_t address) const;  // -1 when none

  // ---- FX interface (korvel_emulator_fx.cpp) ----
  // The FX engine's operations go here. RunFrame calls FxManagerFrame (when
  // FxManagerOn) and ApplyFxRequests at the end of every frame.
  // Index arguments out of range (negatives too) give false, 0 or -1 and
  // change nothing; setters of FX bytes rebuild the colour table at once.

  // Backgrounds of the running game.
  int32_t GetBackgroundCount() const;
  bool IsBackgroundActive() const;
  void SetProjectBackgrounds(const std::vector<ByteBuffer>& backgrounds);
  void ClearProjectBackgrounds();
  bool GetBackgroundJpeg(int32_t index, const uint8_t*& data, int32_t& length) const;
  void SelectBackground(int32_t index);
  bool IsBackgroundsEnabled() const;
  void SetBackgroundsEnabled(uint8_t value);
  bool GetStartWithFirstBackground() const;
  void SetStartWithFirstBackground(bool on);
  void GetTransparentColours(int32_t& colourA, int32_t& colourB) const;
  void SetTransparentColours(int32_t colourA, int32_t colourB);
  void ApplyFxAtStart();

  // Switches, palette, shader and foreground.
  bool IsEdgeShaderOn() const;
  bool IsAnyFxActive() const;
  uint8_t GetFxControlByte() const;
  bool IsFxOn() const;
  void SetFxOn(bool on);
  bool IsUlaPlusOn() const;
  uint8_t GetPaletteFlags() const;
  uint8_t GetPaletteComponent(int32_t colour, int32_t level, int32_t component) const;
  void ApplyPalettePreset(int32_t preset, bool on, bool greyscale);
  uint8_t GetPresetComponent(int32_t preset, int32_t colour, int32_t level, int32_t component) const;
  uint8_t GetForegroundByte() const;
  void SetForegroundByte(uint8_t value);
  void GetFxState(TKvFxState& out) const;
  void SetFxState(const TKvFxState& state);
  void SetPaletteTable(const TKvFxState& state);
  void SetShaderTable(const TKvFxState& state);

  // FX slots, markers, At Start and the whole FX manager block.
  bool GetFxSlot(int32_t slot, TKvFxState& out) const;
  bool SetFxSlot(int32_t slot, const TKvFxState& state);
  bool ApplyFxSlot(int32_t slot);  // false, nothing changed, out of range or for an empty slot
  bool IsFxSlotEmpty(int32_t slot) const;
  bool ClearFxSlot(int32_t slot);
  uint32_t GetFxSlotApplyCount() const;
  void GetFxManagerBlock(uint8_t* destination) const;  // FxManagerBlockSize() bytes
  void SetFxManagerBlock(const uint8_t* source);       // also resets the marker run-time state
  bool GetFxMarker(int32_t index, TKvFxMarkerInfo& out) const;
  bool DefineFxMarker(int32_t index, int32_t column, int32_t row, int32_t shape, int32_t detect,
                      const uint8_t* pixels16, const uint8_t* attributes16);
  bool MoveFxMarker(int32_t index, int32_t column, int32_t row);
  bool SetFxMarkerDetect(int32_t index, int32_t detect);
  bool SetFxMarkerAction(int32_t index, int32_t background, int32_t colourA, int32_t colourB,
                         int32_t slot);
  bool ClearFxMarker(int32_t index);
  bool SwapFxMarkers(int32_t first, int32_t second);
  bool CopyFxMarker(int32_t from, int32_t to);
  void GetFxAtStart(int32_t& background, int32_t& colourA, int32_t& colourB, int32_t& slot) const;
  void SetFxAtStart(int32_t background, int32_t colourA, int32_t colourB, int32_t slot);
  // Opening media: the markers are evaluated afresh (At Start acts again).
  void ResetFxManagerRuntime();
  // A loaded package's game start: with the FX manager block and switch on,
  // the At Start entry posts its requests and applies its slot (when the slot
  // holds data), without capturing the settings; then the requests apply.
  void ApplyPackageFxAtStart();

  // Frame end.
  void FxManagerFrame();
  void ApplyFxRequests();

  // Pixels: the colour table, the shader frame and the captured screen.
  static void BuildPixelPalette(uint32_t* table);  // from the FX control byte and the live block
  // 256 x 192 pixel indices; many changed rows are shared among the workers.
  const uint8_t* RenderFxFrame(bool flashPhase, TKvPartWorkers* workers = nullptr);
  // One stamp per row of that frame, changed whenever the row is drawn again:
  // a row whose stamp is as last seen holds the same pixels as then.
  const uint32_t* GetFxRowStamps() const;
  TKvFxScreenInput GetFxScreenInput() const;       // what that frame is made of
  uint8_t GetForegroundAlpha() const;
  const uint32_t* GetPixelPalette() const;
  const uint8_t* GetPixelBuffer() const;
  const uint8_t* GetRowAttrBuffer() const;
  const uint8_t* GetBorderLineTable() const;
  // Between frames: the captured picture taken again from the screen memory
  // as it is now, the border in its present colour. A stopped machine whose
  // memory changed (a poke, an opened snapshot) shows it without a frame.
  void CaptureScreenNow();
  int32_t GetFirstPaperLine() const;
  uint8_t GetTransparencyColour() const;

  // ---- end of FX interface ----

  // ---- Probe readers (korvel_emulator_probes.cpp) ----
  // Read-only views of the machine for the debug panel: no side effects, no
  // allocation, every value defined in every state (-1 where nothing was seen).
  uint16_t GetPC() const;
  uint16_t GetSP() const;
  uint8_t PeekAtPc(int32_t offset) const;  // through the current memory map, address wraps
  uint8_t GetInterruptMode() const;
  uint8_t GetIff1() const;
  uint8_t GetHaltFlag() const;
  uint8_t GetBorderColour() const;
  uint8_t GetPort7FFD() const;
  uint8_t GetRmByte() const;
  uint32_t GetFrameNumber() const;  // frame steps since the cold reset
  uint32_t GetPixelBufferCrc() const;
  uint32_t GetAttrBufferCrc() const;
  uint32_t GetScreen5Crc() const;
  uint32_t GetScreen7Crc() const;
  int32_t CountBorderChanges() const;
  int32_t CountSetPixels() const;
  int32_t CountColouredPixels() const;
  int32_t CountInkPaperAttrs() const;
  // The captured picture's two checksums and three counts above, at once.
  const TKvCaptureTally& GetCaptureTally() const;
  // The last completed frame's screen-write statistics.
  const TKvScreenWriteStats& GetScreenWriteStats() const;
  // Paging and port records.
  const TKvPort7FFDWatch& GetPort7FFDWatch() const;
  const TKvAttrEverWatch& GetAttrEverWatch() const;
  const TKvIoStats& GetIoLastFrame() const;
  const TKvIoStats& GetIoSinceReset() const;
  // Which RAM page a memory slot (0..3) shows from its start, -1 for anything else.
  int32_t GetSlotPage(int32_t slot) const;
  // The last fast tape load.
  int32_t GetTapeTraceStatus() const;
  int32_t GetTapeTraceBlock() const;
  int32_t GetTapeTraceLength() const;
  int32_t GetTapeTraceLoaded() const;
  uint16_t GetTapeTraceIx() const;
  uint16_t GetTapeTraceDe() const;
  uint8_t GetTapeTraceExpectedFlag() const;
  uint8_t GetTapeTraceFlagByte() const;
  int32_t GetTapeTrapErrors() const;
  int32_t GetTapeTrapLastError() const;
  int32_t GetTapeTrapLastErrorBlock() const;

 private:
  bool FindPackageBlock(uint16_t id, const uint8_t*& data, int32_t& length) const;
  void WriteBusKeyRows();
  void ClearTimingProbe();
};

}  // namespace kvl
