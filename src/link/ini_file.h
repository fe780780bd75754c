#pragma once
// A small INI reader/writer that behaves like the Windows profile functions
// for the settings we keep: the default only for a missing key, blanks around
// a value dropped on reading, a value in matching single or double quotes read
// without them, values cut at 2047 characters, section and key names compared
// without case. Lines it does not touch are written back unchanged.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kvl {

class TIniFile {
 public:
  static constexpr std::size_t kMaxValueLength = 2047;

  explicit TIniFile(std::filesystem::path path);

  // Reads the file. A missing file is not an error (it reads as empty).
  // False with the system's reason when the file exists but cannot be read.
  bool Load(std::string& error);

  std::u16string ReadString(std::u16string_view section, std::u16string_view key,
                            std::u16string_view defaultValue) const;
  bool HasKey(std::u16string_view section, std::u16string_view key) const;

  // Sets key=value in memory; the section and key are added when missing.
  // A value with blanks at either end, or in matching quotes, is written in
  // double quotes so that it reads back as it was. Refuses a value (or name) holding CR, LF or NUL: it would break the line
  // structure and let text become other keys.
  bool WriteString(std::u16string_view section, std::u16string_view key, std::u16string_view value);

  // Writes the whole file through a temporary file and rename. The file is
  // UTF-8 (with a byte-order mark only when the file read had one).
  bool UpdateFile(std::string& error) const;

  const std::filesystem::path& Path() const { return path_; }

 private:
  struct Found {
    std::ptrdiff_t sectionLine = -1;  // index of the section header
    std::ptrdiff_t keyLine = -1;      // index of the key line
    std::ptrdiff_t lastKeyLine = -1;  // last non-blank line of the section
  };
  Found Find(std::u16string_view section, std::u16string_view key) const;

  std::filesystem::path path_;
  std::vector<std::u16string> lines_;
  bool crlf_ = false;
  bool utf8Bom_ = false;
};

}  // namespace kvl
