#pragma once
// Writes a KPK package from an export request, blocks in the console's order:
// 0 header, 1 title image, 5 config, 8 FX manager, 2 info image, 3 info text,
// 100.. backgrounds, 7 POK text, 6 game (always last).
#include <string>
#include <vector>

#include "common/bytes.h"

namespace kvl {

struct TKvKpkExportRequest {
  std::u16string title;
  int32_t machine = 0;  // 0 48K, 1 128K
  bool includeGame = false;
  std::u16string gamePath;
  ByteBuffer titleImage;  // empty, or 144x208 RGB565
  std::u16string infoImagePath;
  std::u16string infoTextPath;
  std::u16string pokePath;
  std::vector<std::u16string> backgroundPaths;
  int32_t infoImageBudgetKb = 0;
  std::vector<int32_t> backgroundBudgetsKb;
  ByteBuffer settingsBlock;   // must be 315 bytes
  ByteBuffer fxManagerBlock;  // or empty
};

// Builds the package bytes; false with message on a refusal or a failed step.
// A file of the request that cannot be read or is refused is named with its
// part: "Could not read the background B01 <path>: <reason>".
bool BuildKpkPackage(const TKvKpkExportRequest& request, ByteBuffer& package, std::string& message);

// Builds the package and writes it whole (temporary file and rename), so a
// failure leaves any existing file at path as it was. A package that cannot be
// written gives "<path>: <reason>" in message, for the caller's prefix.
bool ExportKpkPackage(const std::u16string& path, const TKvKpkExportRequest& request, std::string& message);

// One rule for every file of the request: a path that names anything (a
// file, a folder) is there and is read, so a folder or an unreadable file
// fails the export with its name; an empty path or nothing at the path leaves
// that part out.
bool KpkPartFileThere(const std::u16string& path);

// Appends the file at path as block id. An empty path or a missing file
// appends nothing and succeeds; an unreadable, empty or too large file fails
// with the whole-file reader's message (the reason alone).
bool WriteFileAsKpkBlock(const std::u16string& path, uint16_t id, ByteBuffer& out, std::string& message);

}  // namespace kvl
