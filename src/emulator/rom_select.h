// ROM selection: the built-in "SE ROM" image or the user's ROM files.
//
// With custom ROMs on, the four files 48.rom, 128-0.rom, 128-1.rom and
// trdos.rom (exactly 16384 bytes each, raw contents) are looked for in the
// ROMS folders around the program and the current folder, first folder that
// holds a file of the right size wins:
//   exe/ROMS, exe/../Release/ROMS, exe/../Debug/ROMS, exe/../../ROMS,
//   exe/../../../ROMS, cur/ROMS, cur/KVL_PC_TOOL/ROMS,
//   cur/KVL_PC_TOOL/Win32/Release/ROMS, cur/KVL_PC_TOOL/Win32/Debug/ROMS
// A 48K uses 48.rom for both ROM pages; a 128K needs both 128K files, else
// both pages fall back to the built-in image. trdos.rom feeds the Beta disk.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kvl {

inline constexpr std::size_t kRomSize = 16384;
using TKvRomImage = std::array<uint8_t, kRomSize>;

// Status texts of the last selection (shown after " | ROM: ").
inline constexpr std::string_view kRomStatusBuiltin = "SE ROM embedded";
inline constexpr std::string_view kRomStatus48 = "Custom ROM: 48.rom";
inline constexpr std::string_view kRomStatus48Missing = "Custom ROM missing 48.rom, using SE";
inline constexpr std::string_view kRomStatus128 = "Custom ROMs: 128-0.rom + 128-1.rom";
inline constexpr std::string_view kRomStatus128Missing = "Custom ROMs missing 128-0.rom or 128-1.rom, using SE";

// The two places the search starts from. The machine takes them from the
// running process (DefaultRomSearchPlaces); tests put their own folders here.
struct TKvRomSearchPlaces {
  std::filesystem::path exeFolder;      // folder of the running program
  std::filesystem::path currentFolder;  // the process's current folder
};
TKvRomSearchPlaces DefaultRomSearchPlaces();

// Appends folder, made absolute with ".." resolved and ending in a separator,
// unless the list already holds it (compared ignoring ASCII case).
void AddRomSearchFolder(std::vector<std::filesystem::path>& folders, const std::filesystem::path& folder);
// The nine search folders in order, duplicates removed.
std::vector<std::filesystem::path> RomSearchFolders(const TKvRomSearchPlaces& places);

// The first folder's file of that name that is exactly 16384 bytes; empty
// when there is none (or its size cannot be read).
std::filesystem::path FindRomFile(const std::vector<std::filesystem::path>& folders, std::string_view fileName);

// Finds fileName in the folders and reads it into dest. A file of another size
// is passed over; a file of the right size ends the search: true when all
// 16384 bytes were read. On false dest is unchanged.
bool LoadRomFromFolders(const std::vector<std::filesystem::path>& folders, std::string_view fileName,
                        std::span<uint8_t, kRomSize> dest);

// The four ROM buffers; they keep their contents until they are read again
// (a machine reset leaves them alone).
struct TKvRomBuffers {
  TKvRomImage rom48{};
  TKvRomImage rom128_0{};
  TKvRomImage rom128_1{};
  TKvRomImage trdos{};

  void Clear() { *this = TKvRomBuffers{}; }
};

// Result of a selection: what the two ROM pages show (the built-in image or
// one of the buffers; never null) and the status.
struct TKvRomSelection {
  const uint8_t* page0 = nullptr;  // paged at address 0 after a reset
  const uint8_t* page1 = nullptr;  // the 128K's second ROM (port 7FFD bit 4)
  bool customRomActive = false;
  std::string status;
};

// Chooses the ROM pages for model (1 = 128K, anything else 48K). With
// customRoms off nothing is read and trDosRomFound is false; otherwise all
// four files are read into their buffers and trDosRomFound tells whether
// trdos.rom was read, also when a missing 48K or 128K file leaves the
// built-in ROM serving the machine. The buffers keep what they held.
TKvRomSelection SelectRoms(TKvRomBuffers& buffers, bool customRoms, int32_t model,
                           const TKvRomSearchPlaces& places, bool& trDosRomFound);

}  // namespace kvl
