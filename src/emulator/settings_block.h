// The console's settings in its own packed form (TKvSettingsBlock, 315 bytes,
// stored in settings files, packages and projects) and the unpacked record
// the tool's code reads (TKvSettings).
//
// The block is the truth. Pack writes the record's fields into the bytes they
// own (with clamps); every other byte, and the unowned bits of the shared
// bytes, are carried untouched, so a block that came from a file, a package or
// a project leaves with the same values. Unpack copies the bytes as they are.
//
// Block layout (factory value after the colon; "carried" bytes have no field):
//   0    picture size, 0 twice / non-zero three times  DisplaySize           : 1
//   1    console value 0..100                           ConsoleLevel1         : 20
//   2    scanlines                                      Scanlines             : 0
//   3    interlaced                                     Interlaced            : 0
//   4    ULA+ palette setting                           UlaPlus               : 0
//   5    console flag                                   ConsoleFlag5          : 1
//   6    side keyboards shown                           SideKeyboards         : 1
//   7    bit 0 soft joystick, bit 1 opposite side       SoftJoystick(+Opposite): 0
//   8    master volume 0..127                           MasterVolume          : 100
//   9    carried                                                              : 100
//   10-12 AY channel A, B, C volume 0..100              AyVolumeA/B/C         : 100 each
//   13   AY noise volume 0..100                         NoiseVolume           : 100
//   14   beeper volume 0..100                           BeeperVolume          : 100
//   15   carried                                                              : 0
//   16-23 keys of Right, Left, Down, Up, Fire 1..4     PhysicalKeys          : 40 41 42 43 44 43 44 45
//   24-39 side-keyboard slot keys, slot = row*4+col     SideKeys              : 20 15 38 2 16 17 6 33
//                                                                               18 19 32 30 24 5 35 35
//   40-43 keys of the stick right, left, down, up       StickKeys             : 1 2 3 4
//   44   stick presses the D-pad controls               StickFollowsDpad      : 1
//   45   stick may press several directions             StickAllDirections    : 1
//   46   stick dead-zone radius 1..50                   StickRadius           : 20
//   47   custom ROMs: exactly 1 = on                    CustomRoms            : 0
//   48   bit 0 autoload tape, bit 1 128K via USR0       AutoloadTape(+Usr0)   : 1
//   49   load the game's settings file on open          LoadGameSettingsOnOpen: 0
//   50   side-light mode 0..3                           SideLightMode         : 0
//   51   side-light brightness 0..100                   SideLightBrightness   : 30
//   52-54 side-light red, green, blue 0..100            SideLightRed/Green/Blue: 100 0 100
//   55-58 CRC-32 of bytes 0..54, little-endian; filled when written to a settings file : 0
//   59   big keyboard                                   BigKeyboard           : 0
//   60   bit 0 hide side section, bit 1 auto hide       HideSideSection(+Auto): 0
//   61-156 48 FX colour words (below)                   carried
//   157  carried                                                              : 255
//   158  palette flags: bit 0 on, bit 1 grey, bits 2-7 preset   PaletteOn (bit 0): 0
//   159  console flag                                   ConsoleFlag159        : 0
//   160  autoload POK file                              AutoloadPok           : 0
//   161  in-game backgrounds on                         BackgroundsOn         : 0
//   162  carried                                                              : 135
//   163  background byte (FX engine)                    carried               : 0
//   164  console flag                                   ConsoleFlag164        : 0
//   165  console value 10..65                           ConsoleLevel165       : 25
//   166  turbo mode 0 off, 1 CPU turbo, 2 double        TurboMode             : 0
//   167  software AY                                    SoftwareAy            : 0
//   168  bit 0 fast load off, 1 auto-stop, 2 tape turbo, 3 console option    : 2
//                                   TapeFastLoadOff, TapeAutoStop, TapeTurbo, TapeOption3
//   169  edge-shader flags: bit 7 on, bits 0-6 FX engine  EdgeShaderOn (bit 7): 2
//   170  carried                                                              : 6
//   171-179, 180-188, 189-197 console identity texts (link host, user, password),
//        carried; the factory block leaves them empty (zero)                 : 0
//   198  FX manager flags: bit 0 on                     FxManagerOn (bit 0)   : 0
//   199  bit 0 console flag, bits 1-3 one-hot choice 1..3  ConsoleFlag199, ConsoleChoice199 : 2
//   200  foreground byte: 0 off, else percent*2+1       ForegroundOn (bit 0)  : 0
//   201-314 carried                                                           : 0
//
// FX colour words: word i = 6*colour + 3*level + component (colour 0..7, level
// 0 bright / 1 normal, component red, green, blue) at bytes 61+2i (low byte:
// edge-shader component) and 62+2i (high byte: palette component). Factory:
// a component the colour has (red bit 1, green bit 2, blue bit 0) is palette
// 255 / shader 221 at level 0 and 224 / 192 at level 1, else 0.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "emulator/ay_chip.h"

namespace kvl {

inline constexpr std::size_t kSettingsBlockSize = 315;
using TKvSettingsBlock = std::array<uint8_t, kSettingsBlockSize>;

// Byte offsets that other parts of the machine read directly.
namespace settings_offset {
inline constexpr std::size_t kUlaPlus = 4;
inline constexpr std::size_t kAyVolumeA = 10;
inline constexpr std::size_t kNoiseVolume = 13;
inline constexpr std::size_t kCustomRoms = 47;
inline constexpr std::size_t kAutoload = 48;     // bit 0 autoload tape, bit 1 the 128K via USR 0
inline constexpr std::size_t kLoadGameSettingsOnOpen = 49;
inline constexpr std::size_t kCrc = 55;          // 4 bytes, CRC-32 of bytes 0..54
inline constexpr std::size_t kCrcCovered = 55;   // bytes 0..54
inline constexpr std::size_t kFxColourWords = 61;
inline constexpr std::size_t kFxColourWordCount = 48;
inline constexpr std::size_t kPaletteFlags = 158;
inline constexpr std::size_t kBackgroundsOn = 161;
inline constexpr std::size_t kBackgroundByte = 163;
inline constexpr std::size_t kTurboMode = 166;
inline constexpr std::size_t kTapeOptions = 168;
inline constexpr std::size_t kShaderFlags = 169;
inline constexpr std::size_t kIdentityTexts = 171;  // three texts of 9 bytes
inline constexpr std::size_t kIdentityTextSize = 9;
inline constexpr std::size_t kFxManagerFlags = 198;
inline constexpr std::size_t kForeground = 200;
}  // namespace settings_offset

// Number of key indices (TKvKeyIndex = half-row * 5 + bit); a key field that
// is 46 or more (255 by convention) is unmapped. Unpacked records may hold any
// byte value, so users of the key fields check IsMappedKey before indexing.
inline constexpr int32_t kKeyIndexCount = 46;
inline constexpr int32_t kUnmappedKey = 255;
inline constexpr bool IsMappedKey(int32_t key) { return key >= 0 && key < kKeyIndexCount; }

// The unpacked record (220 bytes), fields in the console's order. Pack clamps
// the ranges given here; unpack does not.
struct TKvSettings {
  int32_t DisplaySize = 1;            // 0 twice, 1 three times
  int32_t ConsoleLevel1 = 20;         // 0..100
  bool ConsoleFlag5 = true;
  bool SideKeyboards = true;
  bool SoftJoystick = false;
  bool SoftJoystickOpposite = false;
  bool BigKeyboard = false;
  bool HideSideSection = false;
  bool AutoHideSideSection = false;
  bool ConsoleFlag159 = false;
  bool BackgroundsOn = false;
  bool EdgeShaderOn = false;
  bool PaletteOn = false;
  bool ConsoleFlag199 = false;
  int32_t ConsoleChoice199 = 1;       // 1..3
  bool ForegroundOn = false;
  int32_t MasterVolume = 100;         // 0..127
  int32_t AyVolumeA = 100;            // 0..100
  int32_t AyVolumeB = 100;
  int32_t AyVolumeC = 100;
  int32_t NoiseVolume = 100;          // 0..100
  int32_t BeeperVolume = 100;         // 0..100
  bool SoftwareAy = true;
  std::array<int32_t, 8> PhysicalKeys{40, 41, 42, 43, 44, 43, 44, 45};
  std::array<int32_t, 16> SideKeys{20, 15, 38, 2, 16, 17, 6, 33, 18, 19, 32, 30, 24, 5, 35, 35};
  std::array<int32_t, 4> StickKeys{1, 2, 3, 4};
  bool StickFollowsDpad = true;
  bool StickAllDirections = true;
  int32_t StickRadius = 20;           // 1..50
  int32_t SideLightMode = 0;          // 0..3
  int32_t SideLightBrightness = 30;   // 0..100
  int32_t SideLightRed = 100;         // 0..100
  int32_t SideLightGreen = 0;
  int32_t SideLightBlue = 100;
  bool TapeOption3 = false;
  bool CustomRoms = false;
  bool AutoloadTape = true;
  bool AutoloadUsr0 = false;
  bool LoadGameSettingsOnOpen = false;
  bool AutoloadPok = false;
  bool ConsoleFlag164 = false;
  int32_t ConsoleLevel165 = 25;       // 10..65
  bool TapeFastLoadOff = false;
  bool TapeAutoStop = true;
  bool TapeTurbo = false;
  bool UlaPlus = false;
  bool Scanlines = false;
  bool Interlaced = false;
  bool FxManagerOn = false;
  int32_t TurboMode = 0;              // 0 off, 1 CPU turbo, 2 double emulation

  bool operator==(const TKvSettings&) const = default;
};
static_assert(sizeof(TKvSettings) == 220, "TKvSettings is the console's 220-byte record");

// The record defaults that a new machine starts with (the member initialisers
// above): the factory values except SoftwareAy, which is on.
inline TKvSettings DefaultSettings() { return TKvSettings{}; }

// The built-in factory block; never changes.
const TKvSettingsBlock& FactorySettingsBlock();

// The block a new machine starts with: the factory block with the record
// defaults packed over it. The machine copies it into the live block and the
// defaults base.
TKvSettingsBlock StartupSettingsBlock();

// Writes every field of s into the bytes it owns, with clamps; nothing else of
// the block changes.
void PackSettings(const TKvSettings& s, TKvSettingsBlock& block);

// A record built from the block, values unclamped.
TKvSettings UnpackSettings(const TKvSettingsBlock& block);

// AY mixer weights from the (already clamped) bytes 10..13: channel = byte /
// 100, noise = byte 13 * 0.5 / 100.
TKvAyWeights AyWeightsFromBlock(const TKvSettingsBlock& block);

// Custom ROMs are on only when byte 47 is exactly 1.
inline bool CustomRomsOn(const TKvSettingsBlock& block) { return block[settings_offset::kCustomRoms] == 1; }

// When all 48 edge-shader components (bytes 61, 63, .., 155) are zero, takes
// each from defaultsBase; otherwise changes nothing. Palette components are
// never touched.
void FillEmptyShaderColours(TKvSettingsBlock& block, const TKvSettingsBlock& defaultsBase);

// Bytes that belong to the user's console, never to a game: volume, console
// options, tape options, the identity texts. Packages and per-game settings
// files keep the live values of these.
bool IsConsoleOwnedSettingsByte(std::size_t offset);

// Standard CRC-32 (IEEE 802.3 / zip) of bytes 0..54.
uint32_t SettingsBlockCrc(const TKvSettingsBlock& block);
// Writes SettingsBlockCrc little-endian into bytes 55..58, as a settings file
// stores the block.
void StampSettingsBlockCrc(TKvSettingsBlock& block);

}  // namespace kvl
