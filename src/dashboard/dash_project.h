#pragma once
// The dashboard project: named console dashboards, each an ordered list of
// game packages, and its .kvldash file (indented JSON, UTF-8 with BOM, CR LF).
#include <filesystem>
#include <string>
#include <vector>

namespace kvl {

struct TKvDashGame {
  std::u16string path;   // package path exactly as chosen; never empty when loaded
  std::u16string title;  // optional

  bool operator==(const TKvDashGame&) const = default;
};

struct TKvDashboard {
  std::u16string name;
  bool showFirstIcon = true;
  std::vector<TKvDashGame> games;

  bool operator==(const TKvDashboard&) const = default;
};

// The model sets no limits; the editor and the export keep the console's,
// and the file keeps to what the project tree can show.
class TKvDashProject {
 public:
  std::u16string projectName;
  std::u16string filePath;
  std::vector<TKvDashboard> dashboards;

  void Clear();
  // The file text, byte-order mark included.
  std::string ToFileText() const;
  // A failed write gives "Could not save the project: <path>: <reason>".
  bool SaveToFile(const std::u16string& path, std::string& errorText);
  // On failure the project is left exactly as it was, and errorText is
  // "Could not open the project: <path>: <reason>", the reason being the
  // system's or the file's ("This does not look like a dashboard project file.").
  bool LoadFromFile(const std::u16string& path, std::string& errorText);
  // Stored paths of games whose package file does not exist, each package once.
  void FindMissingGames(std::vector<std::u16string>& missing) const;
};

// Largest .kvldash file we read; a save that would be larger is refused, so
// every file the program writes opens again.
inline constexpr uint64_t kMaxDashProjectFileBytes = 4ull * 1024 * 1024;

// Package key: the path trimmed of characters up to the blank, letters A-Z
// lower-cased. Equal keys mean the same package.
std::u16string DashPackageKey(std::u16string_view path);

// Whether a regular file (links followed) is at a game's stored path.
bool DashPackageFileExists(const std::u16string& path);
// Lower-cases the letters A-Z only.
std::u16string AsciiLower(std::u16string_view text);

}  // namespace kvl
