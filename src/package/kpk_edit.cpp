/*
 * Rewrites a package with another game in it, and tests whether it has one. AddGameToKpk and
 * BuildKpkWithoutGame both go through RebuildWithGame, the first with a game file's bytes and the
 * second with the placeholder tape. The new package is built in memory and the target file is
 * written as the last step, so a refused input never reaches the disk. SaveKpkBytesWithoutGame
 * adds the writing to BuildKpkWithoutGame.
 */
#include "package/kpk_edit.h"

#include <string_view>

#include "common/file_io.h"
#include "common/game_file_type.h"
#include "package/kpk_format.h"

namespace kvl {

namespace {

// Carries no text, so that the callers can word the same failure differently: AddGameToKpk names
// the file, BuildKpkWithoutGame speaks of the loaded package.
enum class Rebuild { Ok, BadHeader, Truncated };

constexpr const char* kNotKpk = "Not a valid KPK file.";
constexpr const char* kTruncated = "KPK block stream is truncated.";

// A file that cannot be read or whose content is refused, named once.
bool Refuse(const std::filesystem::path& path, std::string_view reason, std::string& message) {
  message = FileErrorText("Cannot open file", path, reason);
  return false;
}

// Copies the header block with byte 56 replaced, then every block with each
// block 6 replaced by game; appends a block 6 when there was none.
Rebuild RebuildWithGame(ByteView data, ByteView game, uint8_t gameType, ByteBuffer& out) {
  uint64_t headerEnd = 0;
  if (!KpkHeaderTestLenient(data, headerEnd)) return Rebuild::BadHeader;

  // Sizes are known before the first copy: at most the package plus one game block.
  ByteBuffer bytes;
  bytes.reserve(data.size() + kKpkBlockHeadSize + game.size());
  bytes.insert(bytes.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(headerEnd));
  // The header block starts at offset 0, so its payload byte 56 is at 6 + 56 = 62. The header test
  // has made sure of at least 57 payload bytes, which keeps this index inside the copy.
  bytes[kKpkBlockHeadSize + 56] = gameType;

  bool hadGame = false;
  KpkBlockWalker walker(data, headerEnd);
  KpkBlock block;
  for (;;) {
    const KpkBlockWalker::Step step = walker.Next(block);
    if (step == KpkBlockWalker::Step::End) break;
    if (step == KpkBlockWalker::Step::Truncated) return Rebuild::Truncated;
    if (block.id == kKpkGameBlock) {
      AppendKpkBlock(bytes, kKpkGameBlock, game);
      hadGame = true;
    } else {
      // Steps back over the 6-byte head, so id, length and payload are copied as one run: a
      // payload at 69 with length 10 copies bytes 63 to 78.
      const auto begin = data.begin() + static_cast<std::ptrdiff_t>(block.payloadOffset - kKpkBlockHeadSize);
      bytes.insert(bytes.end(), begin, data.begin() + static_cast<std::ptrdiff_t>(block.End()));
    }
  }
  if (!hadGame) AppendKpkBlock(bytes, kKpkGameBlock, game);
  // out is assigned only after the whole stream has been walked, so a truncated package leaves it
  // as it was.
  out = std::move(bytes);
  return Rebuild::Ok;
}

}  // namespace

bool KpkHasGame(const std::filesystem::path& path, bool& hasGame, std::string& message) {
  hasGame = false;
  ByteBuffer data;
  std::string reason;
  if (!ReadWholeFileLimited(path, data, reason, kPackageFileLimit)) return Refuse(path, reason, message);
  uint64_t headerEnd = 0;
  if (!KpkHeaderTestLenient(data, headerEnd)) return Refuse(path, kNotKpk, message);
  // The whole stream is indexed: a damaged package is no candidate for
  // having a game written into it, wherever the damage lies.
  std::vector<TKvKpkBlockEntry> index;
  if (!IndexKpkBlocks(data, headerEnd, index)) return Refuse(path, kTruncated, message);
  ByteView game;
  // The result needs no test: without a playing block 6 that has bytes, game stays an empty view,
  // and IsNoRealGame counts that as no game.
  FindKpkPlayingGame(data, index, game);
  hasGame = !IsNoRealGame(game);
  return true;
}

bool AddGameToKpk(const std::filesystem::path& packagePath, const std::filesystem::path& gamePath,
                  std::string& message) {
  ByteBuffer package;
  std::string reason;
  if (!ReadWholeFileLimited(packagePath, package, reason, kPackageFileLimit))
    return Refuse(packagePath, reason, message);
  ByteBuffer game;
  if (!ReadWholeFileLimited(gamePath, game, reason, kGameFileLimit)) return Refuse(gamePath, reason, message);

  ByteBuffer out;
  switch (RebuildWithGame(package, game, GameFileTypeFromPath(gamePath), out)) {
    case Rebuild::BadHeader: return Refuse(packagePath, kNotKpk, message);
    case Rebuild::Truncated: return Refuse(packagePath, kTruncated, message);
    case Rebuild::Ok: break;
  }

  std::string error;
  if (!WriteFileAtomic(packagePath, out, error)) {
    message = FileErrorText("Could not write the KPK", packagePath, error);
    return false;
  }
  message = "Added " + gamePath.filename().string() + " to " + packagePath.filename().string() + ".";
  return true;
}

bool BuildKpkWithoutGame(ByteView packageBytes, ByteBuffer& out, std::string& message) {
  if (packageBytes.empty()) {
    message = "No KPK is open.";
    return false;
  }
  // The type byte must agree with the placeholder, which is a tape, whatever kind of game the
  // package held before.
  switch (RebuildWithGame(packageBytes, PlaceholderGameTap(), kGameFileTap, out)) {
    case Rebuild::BadHeader:
      message = "The loaded KPK is not readable.";
      return false;
    case Rebuild::Truncated:
      message = "The loaded KPK's block stream is truncated.";
      return false;
    case Rebuild::Ok:
      break;
  }
  return true;
}

bool SaveKpkBytesWithoutGame(ByteView packageBytes, const std::filesystem::path& path,
                             std::string& message) {
  ByteBuffer out;
  if (!BuildKpkWithoutGame(packageBytes, out, message)) return false;
  std::string error;
  if (!WriteFileAtomic(path, out, error)) {
    message = FileErrorText("", path, error);
    return false;
  }
  message = "Saved without the game: " + path.filename().string();
  return true;
}

}  // namespace kvl
