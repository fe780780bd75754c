/*
 * Works out what a capture file is called, where it goes and which type it has. ChooseCaptureBase
 * supplies a cleaned base name and a folder, MakeNumberedFileName turns them into a proposal by
 * scanning that folder, and ResolveCaptureTarget settles type and path once the user has chosen a
 * name. The functions keep no state, and the scan creates no file, so a proposed number is not
 * reserved.
 */
#include "tools/capture_names.h"

#include <limits>
#include <system_error>

#include "common/file_io.h"
#include "common/text_codec.h"

namespace kvl {

namespace fs = std::filesystem;

namespace {

char16_t LowerAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }

bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (LowerAscii(text[i]) != LowerAscii(prefix[i])) return false;
  return true;
}

// Widens byte by byte, which is right only for ASCII such as digits and the extensions in the
// table.
std::u16string Ascii16(std::string_view s) { return std::u16string(s.begin(), s.end()); }

}  // namespace

TKvCaptureType CaptureTypeOfIndex(int index) {
  if (index < 1 || index > static_cast<int>(kCaptureTypes.size())) return TKvCaptureType::Png;
  return kCaptureTypes[static_cast<size_t>(index - 1)].type;
}

// Indexes the table by enum value, so kCaptureTypes must stay in the order of TKvCaptureType.
const TKvCaptureTypeInfo& CaptureTypeInfo(TKvCaptureType type) { return kCaptureTypes[static_cast<size_t>(type)]; }

std::u16string SanitiseCaptureBaseName(std::u16string_view name) {
  const std::u16string_view start = name.empty() ? std::u16string_view(u"Korvel") : name;
  std::u16string out;
  for (const char16_t c : start) {
    if (c < 0x20) continue;
    switch (c) {
      case u'"': case u'*': case u'/': case u':': case u'<':
      case u'>': case u'?': case u'\\': case u'|':
        out.push_back(u'_');
        break;
      default:
        out.push_back(c);
    }
  }
  // Trimming comes after the replacements and may use up the whole name. For example " a:b. "
  // becomes " a_b. " and then "a_b", while "..." ends up empty and gets the default name.
  size_t first = out.find_first_not_of(u' ');
  out.erase(0, first == std::u16string::npos ? out.size() : first);
  while (!out.empty() && (out.back() == u' ' || out.back() == u'.')) out.pop_back();
  return out.empty() ? std::u16string(u"Korvel") : out;
}

TKvCaptureBase ChooseCaptureBase(const TKvCaptureSource& s, const fs::path& fallbackFolder) {
  std::u16string base;
  fs::path folder;
  if (s.projectLoaded && s.projectActivated && !s.projectName.empty()) {
    base = s.projectName;
    if (!s.projectPath.empty()) folder = s.projectPath.parent_path();
  } else if (!s.lastGameFile.empty()) {
    base = PathToU16(s.lastGameFile.stem());
    folder = s.lastGameFile.parent_path();
  } else if (s.projectLoaded && !s.projectName.empty()) {
    base = s.projectName;
    if (!s.projectPath.empty()) folder = s.projectPath.parent_path();
  }
  // The error code overload keeps an unreachable folder from throwing; it simply counts as no
  // directory.
  std::error_code ec;
  if (folder.empty() || !fs::is_directory(folder, ec)) folder = fallbackFolder;
  return {SanitiseCaptureBaseName(base), folder};
}

std::u16string MakeNumberedFileName(const fs::path& folder, std::u16string_view baseName, std::string_view extension) {
  const std::u16string prefix = std::u16string(baseName) + u"_";
  const std::string wantedExt = "." + std::string(extension);
  uint64_t highest = 0;
  if (!folder.empty()) {
    std::error_code ec;
    // A failed open or step ends the loop through ec, and the highest number found so far is used.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code fileEc;
      if (!it->is_regular_file(fileEc)) continue;
      const fs::path name = it->path().filename();
      if (LowerExtension(name) != wantedExt) continue;
      const std::u16string stem = PathToU16(name.stem());
      // At least one character must follow the prefix, so "game_.png" does not count.
      if (stem.size() <= prefix.size() || !StartsWithNoCase(stem, prefix)) continue;
      uint64_t value = 0;
      bool counts = true;
      // The whole rest of the stem must be digits: with "game_0007.png" and "GAME_12.png" present
      // the result is "game_0013.png", and "game_20b.png" is passed over.
      for (size_t i = prefix.size(); i < stem.size() && counts; ++i) {
        const char16_t c = stem[i];
        if (c < u'0' || c > u'9') {
          counts = false;
        } else {
          const uint64_t digit = static_cast<uint64_t>(c - u'0');
          // One past the highest must still fit.
          if (value > (std::numeric_limits<uint64_t>::max() - 1 - digit) / 10) counts = false;
          else value = value * 10 + digit;
        }
      }
      if (counts && value > highest) highest = value;
    }
  }
  std::string digits = std::to_string(highest + 1);
  // Four is a minimum width: 8 gives "0008", and 10000 stays as it is.
  if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
  return prefix + Ascii16(digits) + u"." + Ascii16(extension);
}

TKvCaptureTarget ResolveCaptureTarget(const fs::path& chosen, int dialogTypeIndex) {
  TKvCaptureTarget t;
  const std::string ext = LowerExtension(chosen);
  t.type = CaptureTypeOfIndex(dialogTypeIndex);
  for (const TKvCaptureTypeInfo& info : kCaptureTypes)
    if (ext == std::string(".") + info.extension) t.type = info.type;
  t.path = chosen;
  const std::string wanted = std::string(".") + CaptureTypeInfo(t.type).extension;
  // A known extension has already set the type, so it matches here and the path keeps its
  // spelling, as in "shot.PNG". With type index 2, "shot.v2" becomes "shot.jpg".
  if (ext != wanted) {
    t.path.replace_extension(wanted);
    t.renamed = true;
  }
  return t;
}

}  // namespace kvl
