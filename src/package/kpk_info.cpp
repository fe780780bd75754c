/*
 * Pulls a summary or a single block out of a package file. ReadKpkInfo and ReadKpkBlock both take
 * the file in through ReadKpkFile and walk its blocks from offset 0, so the header is met as an
 * ordinary block of id 0.
 */
#include "package/kpk_info.h"

#include "common/file_io.h"
#include "common/game_file_type.h"
#include "common/text_codec.h"
#include "package/kpk_format.h"

namespace kvl {

bool ReadKpkFile(const std::filesystem::path& path, ByteBuffer& bytes, std::string& message) {
  std::string error;
  // No package can be larger than the loader allows, so neither is read here.
  const ReadStatus status = ReadWholeFile(path, kPackageFileLimit, bytes, error);
  if (status == ReadStatus::TooLarge) error = "File is too large for this PC loader.";
  if (status != ReadStatus::Ok) {
    message = FileErrorText("Could not read", path, error);
    return false;
  }
  // A file of 6 bytes or fewer could hold a block head at most, never a payload.
  if (bytes.size() <= kKpkBlockHeadSize) {
    bytes.clear();
    message = path.string() + " is too small to be a KPK file.";
    return false;
  }
  return true;
}

bool ReadKpkInfo(const std::filesystem::path& path, TKvKpkInfo& info, std::string& message) {
  info = TKvKpkInfo{};
  info.path = path;
  ByteBuffer data;
  if (!ReadKpkFile(path, data, message)) return false;

  bool headerFound = false;
  KpkBlockWalker walker(data);
  KpkBlock block;
  // The loop stops on End and Truncated alike, so a package cut short still gives what its
  // complete blocks held, provided a header was among them.
  while (walker.Next(block) == KpkBlockWalker::Step::Block) {
    const ByteView payload = ByteView(data).subspan(block.payloadOffset, block.length);
    switch (block.id) {
      case kKpkHeaderBlock:
        // Leaves the switch, not the loop: a short header is passed over, and a later one of at
        // least 57 bytes can still count.
        if (block.length < kKpkHeaderSize) break;
        info.title = TrimU16(KpkTitleText(payload.subspan(2, kKpkTitleSize)));
        headerFound = true;
        break;
      case kKpkTitleImageBlock:
        if (block.length == kKpkTitleImageSize) info.titlePixels.assign(payload.begin(), payload.end());
        break;
      case kKpkInfoImageBlock: info.hasInfoImage = block.length > 0; break;
      case kKpkInfoTextBlock: info.hasInfoText = block.length > 0; break;
      default: break;
    }
  }
  if (!headerFound) {
    message = path.string() + " has no KPK header block.";
    return false;
  }
  if (info.title.empty()) info.title = PathToU16(path.stem());
  return true;
}

bool ReadKpkBlock(const std::filesystem::path& path, uint16_t id, ByteBuffer& bytes,
                  std::string& message) {
  bytes.clear();
  ByteBuffer data;
  if (!ReadKpkFile(path, data, message)) return false;
  KpkBlockWalker walker(data);
  KpkBlock block;
  while (walker.Next(block) == KpkBlockWalker::Step::Block) {
    // The first block of the id is taken, and an empty one counts as found, with bytes left empty.
    if (block.id != id) continue;
    const auto begin = data.begin() + static_cast<std::ptrdiff_t>(block.payloadOffset);
    bytes.assign(begin, begin + block.length);
    return true;
  }
  message = path.string() + " has no block " + std::to_string(id) + ".";
  return false;
}

}  // namespace kvl
