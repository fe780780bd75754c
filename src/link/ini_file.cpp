/*
 * Keeps an INI file as a list of decoded text lines and edits single lines in place, so comments,
 * blank lines and unknown keys survive a save. Load fills the list and remembers the line ending
 * and the UTF-8 mark; UpdateFile joins the lines again with both. Reading, testing and writing a
 * key all go through Find, so they agree on which line counts when names repeat. WriteString
 * changes memory only: call Load before it and UpdateFile after it.
 */
#include "link/ini_file.h"

#include "common/file_io.h"
#include "common/text_codec.h"

namespace kvl {

namespace {

// Settings files are a few lines; anything near this size is not ours.
constexpr uint64_t kMaxIniBytes = 1u << 20;

// Folds A to Z only, so accented letters must match exactly when names are compared.
char16_t LowerAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

bool SameName(std::u16string_view a, std::u16string_view b) {
  // The equal length also keeps b[i] in range in the loop.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

bool HasLineBreakOrNul(std::u16string_view text) {
  // The length 3 is needed because the set contains a NUL; without it the view would end before
  // that character.
  return text.find_first_of(std::u16string_view(u"\r\n\0", 3)) != std::u16string_view::npos;
}

bool InMatchingQuotes(std::u16string_view value) {
  // At least two characters, so that a lone quote is not taken as its own partner.
  return value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front();
}

// The reader drops blanks around a value and one pair of matching quotes;
// a value that would lose either is written in double quotes.
bool NeedsQuotes(std::u16string_view value) {
  // The value "a" with its quotes is written as ""a"", and the reader takes off the outer pair
  // only.
  return TrimmedView(value).size() != value.size() || InMatchingQuotes(value);
}

// The section name of a header line, or false when the line is no header.
bool SectionName(std::u16string_view line, std::u16string& name) {
  // Blanks before the bracket and inside it are dropped and text after it is ignored: " [ Console
  // ] x" gives "Console". Without a closing bracket the rest of the line is the name.
  std::u16string trimmed = TrimU16(line);
  if (trimmed.empty() || trimmed[0] != u'[') return false;
  std::size_t close = trimmed.find(u']');
  name = TrimU16(std::u16string_view(trimmed).substr(1, close == std::u16string::npos ? std::u16string::npos
                                                                                        : close - 1));
  return true;
}

std::u16string DecodeFile(const ByteBuffer& bytes, bool& utf8Bom) {
  utf8Bom = false;
  // FF FE marks UTF-16 with the low byte first: 41 00 becomes "A". An odd last byte is dropped.
  // utf8Bom stays false, so the next save turns the file into UTF-8 without a mark.
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
    std::u16string text;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
      text.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
    return text;
  }
  std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (view.size() >= 3 && view.substr(0, 3) == "\xEF\xBB\xBF") {
    utf8Bom = true;
    view.remove_prefix(3);
  }
  // A file written by the Windows tool is in the ANSI code page.
  if (IsValidUtf8(view)) return Utf8ToUtf16(view);
  // bytes still holds the mark that was removed from view, so it is skipped again here.
  return Win1252ToUtf16(ByteView(bytes).subspan(utf8Bom ? 3 : 0));
}

}  // namespace

TIniFile::TIniFile(std::filesystem::path path) : path_(std::move(path)) {}

bool TIniFile::Load(std::string& error) {
  error.clear();
  lines_.clear();
  crlf_ = false;
  utf8Bom_ = false;
  ByteBuffer bytes;
  ReadStatus status = ReadWholeFile(path_, kMaxIniBytes, bytes, error);
  // Leaves no lines and no error, so a later UpdateFile creates the file.
  if (status == ReadStatus::NotFound) {
    error.clear();
    return true;
  }
  if (status != ReadStatus::Ok) return false;
  std::u16string text = DecodeFile(bytes, utf8Bom_);
  std::size_t start = 0;
  // A final line break adds no empty line: "a\nb\n" and "a\nb" both give two lines. UpdateFile
  // ends each line, so the second form gains a break when saved.
  while (start < text.size()) {
    std::size_t end = text.find(u'\n', start);
    if (end == std::u16string::npos) end = text.size();
    std::u16string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == u'\r') {
      line.pop_back();
      // One CR LF in the file is enough to have all lines written with CR LF.
      crlf_ = true;
    }
    lines_.push_back(std::move(line));
    start = end + 1;
  }
  return true;
}

// Finds the lines that reading and writing work on; an index of -1 means not found. A
// commented-out "; Host=x" does not match Host, because its name is "; Host".
TIniFile::Found TIniFile::Find(std::u16string_view section, std::u16string_view key) const {
  Found found;
  bool inSection = false;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    std::u16string name;
    if (SectionName(lines_[i], name)) {
      if (inSection) break;  // the first section of that name is the one used
      if (SameName(name, section)) {
        inSection = true;
        found.sectionLine = static_cast<std::ptrdiff_t>(i);
        found.lastKeyLine = found.sectionLine;
      }
      continue;
    }
    if (!inSection) continue;
    if (!TrimU16(lines_[i]).empty()) found.lastKeyLine = static_cast<std::ptrdiff_t>(i);
    std::size_t eq = lines_[i].find(u'=');
    if (eq == std::u16string::npos) continue;
    // The first of several equal keys wins; later ones are neither read nor changed.
    if (found.keyLine < 0 && SameName(TrimU16(std::u16string_view(lines_[i]).substr(0, eq)), key))
      found.keyLine = static_cast<std::ptrdiff_t>(i);
  }
  return found;
}

bool TIniFile::HasKey(std::u16string_view section, std::u16string_view key) const {
  return Find(section, key).keyLine >= 0;
}

std::u16string TIniFile::ReadString(std::u16string_view section, std::u16string_view key,
                                    std::u16string_view defaultValue) const {
  Found found = Find(section, key);
  if (found.keyLine < 0) return std::u16string(defaultValue);
  const std::u16string& line = lines_[static_cast<std::size_t>(found.keyLine)];
  // Splits at the first equals sign, so the value may contain more of them: "Key=b=c" gives "b=c".
  // Blanks outside quotes go before the quotes do, which keeps the blanks inside.
  std::u16string value = TrimU16(std::u16string_view(line).substr(line.find(u'=') + 1));
  if (InMatchingQuotes(value)) value = value.substr(1, value.size() - 2);
  if (value.size() > kMaxValueLength) {
    std::size_t cut = kMaxValueLength;
    // If the last unit kept, at index 2046, is the first half of a surrogate pair, its partner is
    // already cut off, so it goes too and 2046 units remain.
    if (value[cut - 1] >= 0xD800 && value[cut - 1] <= 0xDBFF) --cut;  // keep pairs whole
    value.resize(cut);
  }
  return value;
}

bool TIniFile::WriteString(std::u16string_view section, std::u16string_view key, std::u16string_view value) {
  if (HasLineBreakOrNul(section) || HasLineBreakOrNul(key) || HasLineBreakOrNul(value)) return false;
  std::u16string line = std::u16string(key) + u"=";
  line += NeedsQuotes(value) ? u"\"" + std::u16string(value) + u"\"" : std::u16string(value);
  Found found = Find(section, key);
  if (found.keyLine >= 0) {
    lines_[static_cast<std::size_t>(found.keyLine)] = std::move(line);
  } else if (found.sectionLine >= 0) {
    // Goes after the last non-blank line, so blank lines before the next section stay where they
    // are. In a section with no other lines that is right below the header.
    lines_.insert(lines_.begin() + found.lastKeyLine + 1, std::move(line));
  } else {
    lines_.push_back(u"[" + std::u16string(section) + u"]");
    lines_.push_back(std::move(line));
  }
  return true;
}

bool TIniFile::UpdateFile(std::string& error) const {
  std::string text = utf8Bom_ ? "\xEF\xBB\xBF" : "";
  const char* eol = crlf_ ? "\r\n" : "\n";
  for (const std::u16string& line : lines_) {
    text += Utf16ToUtf8(line);
    text += eol;
  }
  return WriteFileAtomic(path_, ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()), error);
}

}  // namespace kvl
