/*
 * Pairs the files a project names with their roles and finds the role of a given file, so that a
 * project is not saved over one of its own parts.
 */
#include "project/part_files.h"

#include "common/file_io.h"
#include "common/text_codec.h"
#include "package/file_roles.h"

namespace kvl {

std::vector<TKvPartFile> ProjectPartFiles(const TKvGameProject& p) {
  std::vector<TKvPartFile> files;
  const auto add = [&files](std::string role, const std::u16string& path) {
    if (!path.empty()) files.push_back({std::move(role), PathFromU16(path)});
  };
  add(std::string(kGameFileRole), p.gameFile);
  add(std::string(kPokeFileRole), p.pokeFile);
  add(std::string(kTitleImageRole), p.titleImage);
  add(std::string(kInfoImageRole), p.infoImage);
  add(std::string(kInfoTextRole), p.infoTextFile);
  // An unset background is skipped but keeps its number: with the second of three unset, the roles
  // are those of 0 and 2.
  for (std::size_t i = 0; i < p.backgrounds.size(); ++i) add(BackgroundRole(i), p.backgrounds[i].path);
  return files;
}

std::u16string PartFileRefusal(const std::vector<TKvPartFile>& files, const std::filesystem::path& file) {
  for (const TKvPartFile& f : files) {
    if (!IsSameFile(f.path, file)) continue;
    return PathToU16(f.path.filename()) + u" is this project's " + Utf8ToUtf16(f.role) +
           u". Choose a different name.";
  }
  return {};
}

}  // namespace kvl
