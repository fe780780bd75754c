#pragma once
// The console's dashboard file (.dsh): exactly 13056 bytes.
//
//   offset        size  content
//   0             50    slot order: byte i = i for each game, 0xFF after the last
//   50            1     first-icon flag: 0xFF shown, 0x00 hidden
//   51            205   name (at most 49 bytes) and a 0x00 terminator; 0xFF elsewhere;
//                       an empty name writes no terminator
//   256 + 256*i   256   slot i: file name of game i (at most 255 bytes), 0x00 padded
//
// Text is Windows-1252.
#include <string>
#include <vector>

namespace kvl {

inline constexpr int kDshMaxGames = 50;
inline constexpr std::size_t kDshFileSize = 13056;
inline constexpr std::size_t kDshMaxFileNameBytes = 255;

struct TKvDshDashboard {
  std::u16string name;
  bool showFirstIcon = true;
  std::vector<std::u16string> fileNames;  // bare library file names, tile order
};

// The 13056 file bytes; false (with errorText) for more than 50 games.
bool BuildDashboardFile(const TKvDshDashboard& dashboard, std::vector<uint8_t>& bytes, std::string& errorText);
bool WriteDashboardFile(const std::u16string& path, const TKvDshDashboard& dashboard, std::string& errorText);

// A library file name that a .dsh slot stores exactly and the console's FAT
// card holds as it is: characters that Windows-1252 lacks, control
// characters, / \ " * : < > ? | and trailing dots and spaces become '_', and
// the base is cut so the whole name fits the slot (the extension is kept).
// The export names its library copies with this, so the name in the slot and
// the file on the card are the same bytes.
std::u16string MakeConsoleFileName(std::u16string_view fileName);

}  // namespace kvl
