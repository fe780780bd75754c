#pragma once
// Per-user file associations on the XDG desktop: .kpk, .kvlproj and .kvldash
// become MIME types of their own (a shared-mime-info package in the user's
// data folder), get document icons in the user's hicolor theme, and open with
// this program through a .desktop entry set as their default (and added to
// their "Open with" programs) in the user's mimeapps.list. Nothing outside the user's own folders is touched, and
// nothing is ever removed again.
#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "common/bytes.h"

namespace kvl {

struct TKvAssocType {
  const char* extension;    // with its dot
  const char* mimeType;
  const char* description;
  const char* iconName;     // the icon theme name of the type
};

inline constexpr std::array<TKvAssocType, 3> kAssocTypes{{
    {".kpk", "application/x-korvel-kpk", "Korvel game package", "application-x-korvel-kpk"},
    {".kvlproj", "application/x-korvel-kvlproj", "Korvel PC Tool project", "application-x-korvel-kvlproj"},
    {".kvldash", "application/x-korvel-kvldash", "Korvel dashboard project", "application-x-korvel-kvldash"},
}};
inline constexpr std::array<int, 7> kAssocIconSizes{16, 24, 32, 48, 64, 128, 256};
inline constexpr const char* kAssocDesktopId = "korvel-pc-tool.desktop";
inline constexpr const char* kAssocMimePackage = "korvel-pc-tool.xml";

// Where the association files go, and the program they name.
struct TKvAssocPlaces {
  std::filesystem::path dataHome;    // $XDG_DATA_HOME, else ~/.local/share
  std::filesystem::path configHome;  // $XDG_CONFIG_HOME, else ~/.config
  std::filesystem::path executable;  // full path of the program to open the files with
};
TKvAssocPlaces AssociationPlacesFromEnvironment(const std::filesystem::path& executable);

std::filesystem::path MimePackagePath(const TKvAssocPlaces& places);
std::filesystem::path DesktopEntryPath(const TKvAssocPlaces& places);
std::filesystem::path MimeAppsListPath(const TKvAssocPlaces& places);
std::filesystem::path AssocIconPath(const TKvAssocPlaces& places, size_t typeIndex, int size);

// The Exec value of the desktop entry: the executable quoted by the
// desktop-entry rules, then " %f". False with a user message when the path
// cannot be named there (a "%", a control character, not UTF-8, not absolute).
bool AssociationOpenCommand(const std::filesystem::path& executable, std::string& exec, std::string& message);

std::string MimePackageText();
std::string DesktopEntryText(const std::string& exec);
// The user's mimeapps.list with this program as the default of the three
// types and first among their added associations (the other programs there
// stay after it); every other line is kept as it was.
std::string MergeMimeAppsList(std::string_view existing);

// True when the three types open in this copy of the program: the desktop
// entry names exactly this executable, the user's globs still map the three
// extensions to the program's types, and mimeapps.list still makes this
// program their default and one of their added associations. Reads only.
bool AreFileAssociationsCurrent(const TKvAssocPlaces& places);

// PNG bytes of the icon of type typeIndex (0..2) at size x size pixels.
using TKvAssocIconMaker = std::function<ByteBuffer(size_t typeIndex, int size)>;

// Writes the icons, the MIME package (then runs update-mime-database), the
// desktop entry (then runs update-desktop-database where it is installed) and
// mimeapps.list. message is always set to the text to show.
bool RegisterFileAssociations(const TKvAssocPlaces& places, const TKvAssocIconMaker& icons, std::string& message);

// Texts of the result.
inline constexpr const char* kAssocDoneMessage = ".kpk, .kvlproj and .kvldash now open in this tool.";
inline constexpr const char* kAssocFailedPrefix = "Could not register the file types for your account: ";

}  // namespace kvl
