#pragma once
// Names and types of the snapshot and screenshot command: the base name and
// folder proposed from what is loaded, the numbered file name, and the file
// type a chosen name stands for.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace kvl {

// The four kinds of file, in the order of the save dialog's type list.
enum class TKvCaptureType { Png = 0, Jpeg = 1, Z80 = 2, Sna = 3 };

struct TKvCaptureTypeInfo {
  TKvCaptureType type;
  const char* displayName;
  const char* extension;  // lower case, without the dot
};

inline constexpr std::array<TKvCaptureTypeInfo, 4> kCaptureTypes{{
    {TKvCaptureType::Png, "PNG screenshot - foreground only, 512x384", "png"},
    {TKvCaptureType::Jpeg, "JPEG screenshot - whole screen, 1024x600", "jpg"},
    {TKvCaptureType::Z80, "Z80 snapshot", "z80"},
    {TKvCaptureType::Sna, "SNA snapshot", "sna"},
}};

// Type of a 1-based dialog type index; anything outside 1..4 counts as 1.
TKvCaptureType CaptureTypeOfIndex(int index);
const TKvCaptureTypeInfo& CaptureTypeInfo(TKvCaptureType type);

// A base name that every file system takes: control characters dropped,
// " * / : < > ? \ | made "_", blanks trimmed, trailing full stops and blanks
// removed; "Korvel" when nothing is left.
std::u16string SanitiseCaptureBaseName(std::u16string_view name);

// What the command knows about what is loaded.
struct TKvCaptureSource {
  bool projectLoaded = false;
  bool projectActivated = false;
  std::u16string projectName;
  std::filesystem::path projectPath;   // empty: never saved
  std::filesystem::path lastGameFile;  // empty: none
};

struct TKvCaptureBase {
  std::u16string baseName;        // sanitised
  std::filesystem::path folder;   // an existing folder
};

// First match: the activated project, the last game file, the loaded (not
// activated) project; the folder falls back to fallbackFolder when it is
// empty or not an existing folder.
TKvCaptureBase ChooseCaptureBase(const TKvCaptureSource& source, const std::filesystem::path& fallbackFolder);

// baseName + "_" + a number of at least four digits + "." + extension: one
// past the highest number of the folder's files named that way (prefix and
// extension compared without regard to ASCII case); 1 when there is none or
// the folder is empty or unreadable.
std::u16string MakeNumberedFileName(const std::filesystem::path& folder, std::u16string_view baseName,
                                    std::string_view extension);

// The type and final path of a name chosen in the dialog: a known extension
// (.png .jpg .z80 .sna, any case) wins over the type list; otherwise the
// dialog's type decides and the name's last extension is replaced by (or, when
// it has none, given) the type's extension.
struct TKvCaptureTarget {
  TKvCaptureType type = TKvCaptureType::Png;
  std::filesystem::path path;
  bool renamed = false;  // path differs from the chosen name
};
TKvCaptureTarget ResolveCaptureTarget(const std::filesystem::path& chosen, int dialogTypeIndex);

}  // namespace kvl
