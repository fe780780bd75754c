/*
 * Runs a file's bytes through the parsers and keeps only the verdict and the refusal text, since
 * the decoded results go into locals that are dropped. A path is read into memory, the package
 * scan then finds its game block, and that block goes through the same per-type check as a loose
 * game file.
 */
#include "emulator/game_check.h"

#include <vector>

#include "emulator/beta_disk.h"
#include "emulator/snapshot_format.h"
#include "emulator/tape_format.h"
#include "package/kpk_format.h"

namespace kvl {

bool CheckGameBytes(TKvGameFileType type, ByteView bytes, std::string& refusal) {
  switch (type) {
    case kGameFileSna: {
      bool is128 = false;
      return CheckSnaFile(bytes, is128, refusal);
    }
    case kGameFileZ80: {
      TKvZ80Image image;
      return DecodeZ80File(bytes, image, refusal);
    }
    case kGameFileTrd: return CheckTrdImage(bytes, refusal);
    case kGameFileScl: {
      ByteBuffer staging(kDiskImageSize);
      return ConvertSclToTrd(bytes, staging.data(), refusal);
    }
    // Any type not named above, including an unrecognised value cast from a package header, is
    // checked as a tape.
    default: {
      std::vector<TKvTapeBlock> table;
      return BuildTapeBlockTable(bytes, table, refusal);
    }
  }
}

bool CheckKpkBytes(ByteView bytes, std::string& refusal) {
  TKvKpkScan scan;
  if (!ScanKpkForLoad(bytes, scan, refusal)) return false;
  // This test must come before the lookup, because gameEntry is used as an index only for a real
  // game.
  if (scan.NoRealGame()) return true;
  const TKvKpkBlockEntry& game = scan.blockIndex[static_cast<std::size_t>(scan.gameEntry)];
  return CheckGameBytes(static_cast<TKvGameFileType>(scan.header.gameFileType),
                        bytes.subspan(static_cast<std::size_t>(game.offset), static_cast<std::size_t>(game.length)),
                        refusal);
}

bool CheckKpkFile(const std::filesystem::path& path, std::string& refusal) {
  ByteBuffer bytes;
  return ReadWholeFileLimited(path, bytes, refusal, kPackageFileLimit) && CheckKpkBytes(bytes, refusal);
}

}  // namespace kvl
