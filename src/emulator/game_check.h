#pragma once
// The checks that opening a game file or a package runs on its bytes before
// anything in the machine changes. Only the bytes decide: what this PC lacks
// to run a game (a TR-DOS ROM) is no fault of the file.
#include <filesystem>
#include <string>

#include "common/bytes.h"
#include "common/game_file_type.h"

namespace kvl {

// A game of the type (SNA, TAP, TRD, Z80, SCL), with the loader's refusal.
bool CheckGameBytes(TKvGameFileType type, ByteView bytes, std::string& refusal);

// A package as the package loader takes it: its blocks, then its game when it
// holds a real one.
bool CheckKpkBytes(ByteView bytes, std::string& refusal);

// The package file read as opening reads it, then checked. The refusal is the
// reason alone; the caller names the file.
bool CheckKpkFile(const std::filesystem::path& path, std::string& refusal);

}  // namespace kvl
