#pragma once
// The files a game project is made of, each with its role in the words of
// package/file_roles.h, and the refusal of a project file named like one of
// them: saved there, the project's JSON would take the place of its game (or
// image, or text) and the project could no longer run.
#include <filesystem>
#include <string>
#include <vector>

#include "project/game_project.h"

namespace kvl {

struct TKvPartFile {
  std::string role;  // "game file", "background B03", ...
  std::filesystem::path path;
};

// The project's game, POK file, title image, info image, info text and
// backgrounds, those that are set.
std::vector<TKvPartFile> ProjectPartFiles(const TKvGameProject& project);

// For a file that is one of files (the same file by any spelling):
// "<its name> is this project's <role>. Choose a different name."; empty for
// any other file.
std::u16string PartFileRefusal(const std::vector<TKvPartFile>& files, const std::filesystem::path& file);

}  // namespace kvl
