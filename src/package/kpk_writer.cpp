/*
 * Turns an export request into the bytes of one KPK package and can write them to a file.
 * BuildKpkPackage checks the request, settles the game data because the header has to state its
 * type, and then appends block after block to one buffer. The presence flags for the info image
 * and info text rest on the same file test, KpkPartFileThere, that decides whether those files are
 * read. ExportKpkPackage opens the target only after the whole package stands in memory.
 */
#include "package/kpk_writer.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "common/file_io.h"
#include "common/game_file_type.h"
#include "common/text_codec.h"
#include "package/file_roles.h"
#include "package/jpeg_prep.h"
#include "package/kpk_format.h"

namespace kvl {

namespace {

constexpr std::size_t kFxManagerFlagByte = 198;

}  // namespace

bool KpkPartFileThere(const std::u16string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::status(PathFromU16(path), ec);
  // A path that cannot be looked at (a folder on the way refuses) is read
  // like one that is there, so its reason is shown rather than the part
  // silently left out.
  return std::filesystem::exists(st) ||
         (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory);
}

// The file is read into its own buffer before anything is appended, so a failed read leaves out as
// it was. True does not mean that a block was added, as a missing part succeeds too.
bool WriteFileAsKpkBlock(const std::u16string& path, uint16_t id, ByteBuffer& out, std::string& message) {
  if (!KpkPartFileThere(path)) return true;
  ByteBuffer bytes;
  if (!ReadWholeFileLimited(PathFromU16(path), bytes, message, kPackageFileLimit)) return false;
  AppendKpkBlock(out, id, bytes);
  return true;
}

namespace {

// The file's block, or a message that says which of the project's files failed.
bool AddFileBlock(const std::u16string& path, std::string_view role, uint16_t id, ByteBuffer& out,
                  std::string& message) {
  std::string reason;
  if (WriteFileAsKpkBlock(path, id, out, reason)) return true;
  message = RoleFileErrorText(role, PathFromU16(path), reason);
  return false;
}

}  // namespace

bool BuildKpkPackage(const TKvKpkExportRequest& request, ByteBuffer& package, std::string& message) {
  package.clear();
  // The exact size also keeps the read of kFxManagerFlagByte further down inside the block, so
  // this check has to stay ahead of it.
  if (request.settingsBlock.size() != kKpkConfigSize) {
    message = "Project has no captured settings to export - activate it at least once first.";
    return false;
  }
  if (request.backgroundPaths.size() > kKpkMaxBackgrounds) {
    message = "Too many backgrounds to export (max 100).";
    return false;
  }
  if (!request.titleImage.empty() && request.titleImage.size() != kKpkTitleImageSize) {
    message = "Title image data is not a valid 144x208 RGB565 bitmap.";
    return false;
  }

  // The game block goes in last but is loaded here, since the header, written first, carries
  // gameType.
  ByteBuffer game;
  uint8_t gameType = kGameFileTap;
  if (request.includeGame && KpkPartFileThere(request.gamePath)) {
    std::string reason;
    if (!ReadWholeFileLimited(PathFromU16(request.gamePath), game, reason, kPackageFileLimit)) {
      message = RoleFileErrorText(kGameFileRole, PathFromU16(request.gamePath), reason);
      return false;
    }
    gameType = GameFileTypeFromPath(PathFromU16(request.gamePath));
  } else {
    // Without a game the package still gets a game block, a placeholder tape, which is why
    // gameType starts as kGameFileTap. A game path that names nothing ends here too and is no
    // failure.
    auto tap = PlaceholderGameTap();
    game.assign(tap.begin(), tap.end());
  }

  TKvKpkHeader header;
  header.formatVersion = 1;
  header.machine = static_cast<uint8_t>(request.machine & 0xFF);
  header.title = KpkTitleBytes(request.title);
  header.titleImagePresent = request.titleImage.empty() ? 0 : 1;
  header.infoImagePresent = KpkPartFileThere(request.infoImagePath) ? 1 : 0;
  header.infoTextPresent = KpkPartFileThere(request.infoTextPath) ? 1 : 0;
  header.configPresent = 1;
  header.gameFileType = gameType;
  const auto headerBytes = header.ToBytes();
  AppendKpkBlock(package, kKpkHeaderBlock, headerBytes);

  if (!request.titleImage.empty()) AppendKpkBlock(package, kKpkTitleImageBlock, request.titleImage);
  AppendKpkBlock(package, kKpkConfigBlock, request.settingsBlock);
  // Both conditions count: the bytes alone are not enough when bit 0 of the flag byte is clear. A
  // flag byte of 3 lets the block in, 2 keeps it out.
  if (!request.fxManagerBlock.empty() && (request.settingsBlock[kFxManagerFlagByte] & 1))
    AppendKpkBlock(package, kKpkFxManagerBlock, request.fxManagerBlock);

  if (header.infoImagePresent) {
    ByteBuffer jpeg;
    std::string error;
    if (!PrepareJpegForConsole(PathFromU16(request.infoImagePath), kInfoImageWidth, kInfoImageHeight,
                               ImageBudgetBytes(request.infoImageBudgetKb, kInfoImageDefaultBudgetKb), jpeg,
                               error)) {
      message = RoleFileErrorText(kInfoImageRole, PathFromU16(request.infoImagePath), error);
      return false;
    }
    if (!jpeg.empty()) AppendKpkBlock(package, kKpkInfoImageBlock, jpeg);
  }

  if (!AddFileBlock(request.infoTextPath, kInfoTextRole, kKpkInfoTextBlock, package, message)) return false;

  for (std::size_t i = 0; i < request.backgroundPaths.size(); ++i) {
    const std::u16string& path = request.backgroundPaths[i];
    // A listed background that is missing fails the export instead of being left out. Nothing has
    // been read yet that could give a reason, so the system's text for ENOENT serves as one.
    if (!KpkPartFileThere(path)) {
      message = RoleFileErrorText(BackgroundRole(i), PathFromU16(path), std::strerror(ENOENT));
      return false;
    }
    // The budget list may be shorter than the background list: with three backgrounds and one
    // budget, the second and third use the default.
    int64_t budgetKb = i < request.backgroundBudgetsKb.size() ? request.backgroundBudgetsKb[i]
                                                               : kBackgroundDefaultBudgetKb;
    ByteBuffer jpeg;
    std::string error;
    if (!PrepareBackgroundJpeg(PathFromU16(path), budgetKb, jpeg, error)) {
      message = RoleFileErrorText(BackgroundRole(i), PathFromU16(path), error);
      return false;
    }
    // The id follows the position in the request, so the third background gets the first id plus 2
    // even when an earlier one gave no bytes.
    if (!jpeg.empty()) AppendKpkBlock(package, static_cast<uint16_t>(kKpkFirstBackgroundBlock + i), jpeg);
  }

  if (!AddFileBlock(request.pokePath, kPokeFileRole, kKpkPokeBlock, package, message)) return false;
  AppendKpkBlock(package, kKpkGameBlock, game);
  return true;
}

bool ExportKpkPackage(const std::u16string& path, const TKvKpkExportRequest& request, std::string& message) {
  ByteBuffer package;
  if (!BuildKpkPackage(request, package, message)) return false;
  std::string error;
  if (!WriteFileAtomic(PathFromU16(path), package, error)) {
    message = FileErrorText({}, PathFromU16(path), error);
    return false;
  }
  message = "Exported: " + Utf16ToUtf8(path);
  return true;
}

}  // namespace kvl
