#pragma once
// Edits of an existing package that touch only its game: the test for a real
// game, putting a game in place, and the bytes of a package without its game.
// Every other block is carried over unchanged and in place.
#include <filesystem>
#include <string>

#include "common/bytes.h"

namespace kvl {

// True when the file was read, has a valid header block and a whole block
// stream; hasGame tells whether the block 6 that plays (KpkPlayingGameEntry,
// the one the loader runs) holds a real game. A stream cut short or damaged
// anywhere gives false with "KPK block stream is truncated.", as the loader
// reports it. Failures name the file: "Cannot open file <path>: <reason>".
bool KpkHasGame(const std::filesystem::path& path, bool& hasGame, std::string& message);

// Replaces every block 6 of the package file by the game file (or appends one)
// and sets header byte 56 from the game's extension. The new package is written
// beside the old one and renamed over it, so a failure leaves the old file.
// A file that cannot be read or is refused is named: "Cannot open file <path>:
// <reason>"; a failed write gives "Could not write the KPK <path>: <reason>".
bool AddGameToKpk(const std::filesystem::path& packagePath, const std::filesystem::path& gamePath,
                  std::string& message);

// The byte half of saving the loaded package without its game: every block 6
// becomes the placeholder tape (appended when there is none), header byte 56 2.
bool BuildKpkWithoutGame(ByteView packageBytes, ByteBuffer& out, std::string& message);

// Builds the package without its game and writes it to path. A failed write
// gives "<path>: <reason>", for the caller's own words before it.
bool SaveKpkBytesWithoutGame(ByteView packageBytes, const std::filesystem::path& path,
                             std::string& message);

}  // namespace kvl
