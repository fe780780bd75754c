#pragma once
// A project's files by their part in a package. Where a message alone must
// say which of several files failed (the export reads a title image, an info
// image and many backgrounds, all JPEGs), it names the file's part and path:
// "Could not read the background B03 /games/b.jpg: Not a valid JPEG file.".
// The readers of these files give the reason alone.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/file_io.h"
#include "common/number_text.h"

namespace kvl {

inline constexpr std::string_view kTitleImageRole = "title image";
inline constexpr std::string_view kInfoImageRole = "info image";
inline constexpr std::string_view kInfoTextRole = "info text";
inline constexpr std::string_view kPokeFileRole = "POK file";
inline constexpr std::string_view kGameFileRole = "game file";
// The kind, as the windows that choose one name it ("Background image"); one
// background in a message is named by its number, as below.
inline constexpr std::string_view kBackgroundImageRole = "background image";

// "background B03": the number the project tree, the backgrounds window and
// the console give background index.
inline std::string BackgroundRole(std::size_t index) {
  return "background B" + PadTwoDigits(static_cast<int>(index));
}

// A role as a window's caption and the first words of its messages:
// "Title image".
inline std::string RoleCaption(std::string_view role) {
  std::string caption(role);
  if (!caption.empty() && caption[0] >= 'a' && caption[0] <= 'z')
    caption[0] = static_cast<char>(caption[0] - 'a' + 'A');
  return caption;
}

// "Could not read the <role> <path>: <reason>".
inline std::string RoleFileErrorText(std::string_view role, const std::filesystem::path& path,
                                     std::string_view reason) {
  return FileErrorText("Could not read the " + std::string(role), path, reason);
}

}  // namespace kvl
