#pragma once
// One game project: the paths, title, captured emulator state and FX data a
// package is made from, and its .kvlproj file (compact 7-bit JSON text).
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "package/image_budgets.h"

namespace kvl {

inline constexpr std::size_t kProjectMarkerCount = 50;
inline constexpr std::size_t kProjectSlotCount = 10;
inline constexpr std::size_t kFxStateBytes = 99;
// Largest project file we read; a save that would be larger is refused, so
// every file the program writes opens again.
inline constexpr uint64_t kMaxProjectFileBytes = 4ull * 1024 * 1024;
// A package holds at most this many backgrounds; the reader refuses more.
inline constexpr std::size_t kMaxProjectBackgrounds = 100;

struct TKvBackgroundEntry {
  std::u16string path;
  std::u16string name;
  int32_t budgetKb = kBackgroundDefaultBudgetKb;

  bool operator==(const TKvBackgroundEntry&) const = default;
};

struct TKvGameProject {
  std::u16string projectName;
  std::u16string gameFile;
  std::u16string pokeFile;
  std::u16string titleImage;
  std::u16string infoImage;
  std::u16string infoTextFile;
  std::vector<TKvBackgroundEntry> backgrounds;
  std::u16string projectPath;  // never written to the file
  std::u16string gameTitle;
  int32_t machineType = 0;  // 0 = 48K, 1 = 128K
  uint8_t kpkFileVer = 0;
  uint8_t titleImageFileType = 0;
  uint8_t infoImageFileType = 0;
  uint8_t textType = 0;
  uint8_t kpkConfigType = 0;
  uint8_t gameFileType = 0;
  ByteBuffer settingsBlob;
  std::array<uint8_t, kFxStateBytes> fxStateBlob{};
  ByteBuffer fxManagerBlob;
  std::vector<std::u16string> markerDescriptions;
  std::vector<std::u16string> slotDescriptions;
  std::u16string atStartDescription;
  int32_t infoImageBudgetKb = 0;
  bool hasCapturedState = false;
  std::string savedJson;  // never written to the file

  // A default-constructed record is the empty one; Clear sets the defaults.
  void Clear();
  std::string ToJson() const;
  // A file that cannot be written or read gives "<path>: <reason>" in
  // message, for the caller's prefix.
  bool SaveToFile(const std::u16string& path, std::string& message);
  // On failure the record is unchanged and message is "<path>: <reason>",
  // the reason being the system's or the file's ("Invalid project file.").
  bool LoadFromFile(const std::u16string& path, std::string& message);
  bool IsModified() const { return ToJson() != savedJson; }
  void Assign(const TKvGameProject& source) { *this = source; }
};

}  // namespace kvl
