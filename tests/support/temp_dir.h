#pragma once
// A fresh temporary folder for one test, removed with everything in it.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <system_error>

namespace kvl::test {

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/kvl_test_XXXXXX";
    const char* made = mkdtemp(tmpl);
    if (made) path_ = made;
  }
  ~TempDir() {
    std::error_code ec;
    // Tests may take write access away; give it back so everything goes.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline void WriteStringToFile(const std::filesystem::path& p, const std::string& bytes) {
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

inline std::string ReadFileToString(const std::filesystem::path& p) {
  // One read of the whole file: byte-wise iterators are slow in sanitizer builds.
  std::ifstream in(p, std::ios::binary | std::ios::ate);
  if (!in) return {};
  std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

// Every file, folder and link under folder, each file by its size and a
// hash of its bytes (short enough to read in a failure), each link by where
// it points: what a refused or failed command must leave as it was. A file
// nobody may read counts by its size.
inline std::map<std::string, std::string> FolderContents(const std::filesystem::path& folder) {
  std::map<std::string, std::string> all;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().string();
    std::error_code kind;
    if (it->is_symlink(kind)) {
      all[name + " ->"] = std::filesystem::read_symlink(it->path(), kind).string();
    } else if (it->is_directory(kind)) {
      all[name + "/"] = "";
    } else if (std::ifstream(it->path(), std::ios::binary)) {
      const std::string bytes = ReadFileToString(it->path());
      all[name] = std::to_string(bytes.size()) + " bytes, hash " + std::to_string(std::hash<std::string>{}(bytes));
    } else {
      all[name] = "unreadable, " + std::to_string(it->file_size(kind)) + " bytes";
    }
  }
  return all;
}

}  // namespace kvl::test
