/*
 * Lays out one dashboard as a fixed-size byte image, a header followed by one slot per game, and
 * writes it to disk in a single atomic write. Names that do not fit are cut without an error, so
 * callers pass package names through MakeConsoleFileName first and store the copies under the same
 * result.
 */
#include "dashboard/dsh_writer.h"

#include <algorithm>
#include <filesystem>

#include "common/file_io.h"
#include "common/text_codec.h"

namespace kvl {

namespace {
constexpr std::size_t kHeaderSize = 256;
constexpr std::size_t kSlotSize = 256;
constexpr std::size_t kNameOffset = 51;
// Name bytes end at offset 51 + 49 - 1 = 99 at the latest, which leaves offset 100 for the closing
// zero.
constexpr std::size_t kMaxNameBytes = 49;
}  // namespace

bool BuildDashboardFile(const TKvDshDashboard& dashboard, std::vector<uint8_t>& bytes, std::string& errorText) {
  const std::size_t n = dashboard.fileNames.size();
  if (n > static_cast<std::size_t>(kDshMaxGames)) {
    errorText = "A dashboard holds at most " + std::to_string(kDshMaxGames) + " games; this one has " +
                std::to_string(n) + ".";
    return false;
  }
  bytes.assign(kDshFileSize, 0x00);
  std::fill(bytes.begin(), bytes.begin() + kHeaderSize, 0xFF);
  // Each used entry holds its own slot number: three games give 00 01 02, and the entries after
  // them keep the 0xFF fill.
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i);
  bytes[50] = dashboard.showFirstIcon ? 0xFF : 0x00;

  ByteBuffer name = Utf16ToWin1252(dashboard.name);
  // An empty name leaves the 0xFF fill in place, without a closing zero.
  if (!name.empty()) {
    std::size_t len = std::min(name.size(), kMaxNameBytes);
    std::copy_n(name.begin(), len, bytes.begin() + kNameOffset);
    bytes[kNameOffset + len] = 0x00;
  }
  // Slot i starts at 256 + 256 * i, so the third name is at 768. The zero fill from above follows
  // a shorter name.
  for (std::size_t i = 0; i < n; ++i) {
    ByteBuffer file = Utf16ToWin1252(dashboard.fileNames[i]);
    std::size_t len = std::min(file.size(), kDshMaxFileNameBytes);
    std::copy_n(file.begin(), len, bytes.begin() + kHeaderSize + kSlotSize * i);
  }
  return true;
}

bool WriteDashboardFile(const std::u16string& path, const TKvDshDashboard& dashboard, std::string& errorText) {
  std::vector<uint8_t> bytes;
  if (!BuildDashboardFile(dashboard, bytes, errorText)) return false;
  std::filesystem::path p = PathFromU16(path);
  std::string error;
  if (!WriteFileAtomic(p, bytes, error)) {
    errorText = FileErrorText("Could not write", p, error);
    return false;
  }
  return true;
}

// Replacing comes first, so that the length counts final characters. Trailing dots and spaces come
// last, because a cut can expose new ones; they are replaced, not dropped, so "Game.." becomes
// "Game__" and the length holds.
std::u16string MakeConsoleFileName(std::u16string_view fileName) {
  std::u16string out;
  out.reserve(fileName.size());
  for (std::size_t i = 0; i < fileName.size(); ++i) {
    char16_t c = fileName[i];
    bool pair = c >= 0xD800 && c <= 0xDBFF && i + 1 < fileName.size() && fileName[i + 1] >= 0xDC00 &&
                fileName[i + 1] <= 0xDFFF;
    // Both halves of a surrogate pair are consumed here and yield one underscore, not two.
    if (pair) ++i;
    // The card is FAT: it holds none of " * : < > ? | in a name.
    bool bad = pair || c < 0x20 || c == u'/' || c == u'\\' || c == 0x7F || c == u'"' || c == u'*' || c == u':' ||
               c == u'<' || c == u'>' || c == u'?' || c == u'|' ||
               !IsWin1252Representable(std::u16string_view(&c, 1));
    out.push_back(bad ? u'_' : c);
  }
  // One Windows-1252 byte per character from here on.
  if (out.size() > kDshMaxFileNameBytes) {
    std::size_t dot = out.rfind(u'.');
    std::u16string ext = dot == std::u16string::npos ? u"" : out.substr(dot);
    if (ext.size() >= kDshMaxFileNameBytes) {
      out.resize(kDshMaxFileNameBytes);  // no room for the extension: a plain cut
    } else {
      // The base gives up the excess, so the extension survives whole.
      out = out.substr(0, kDshMaxFileNameBytes - ext.size()) + ext;
    }
  }
  // FAT drops trailing dots and spaces, so the card would hold another name.
  for (std::size_t i = out.size(); i > 0 && (out[i - 1] == u'.' || out[i - 1] == u' '); --i) out[i - 1] = u'_';
  if (out.empty()) out = u"_";
  return out;
}

}  // namespace kvl
