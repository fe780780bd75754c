#pragma once
// What the File menu's package commands decide, without widgets: unpacking
// the loaded package into a new project, filling the writer's request from a
// project, the names and texts of Send to Console, its temporary package and
// the guard against overwriting the open package.
#include <cstdint>
#include <filesystem>
#include <string>

#include "package/kpk_writer.h"
#include "project/game_project.h"

namespace kvl {

class TKorvelEmulator;

// Writes length bytes to path, replacing the file whole. False (no message)
// for no data, a length of 0 or less, or a failed write.
bool SaveBufferToFile(const std::filesystem::path& path, const uint8_t* data, int32_t length);

// Extension of the unpacked game file for the machine's media kind.
std::string ImportGameExtension(int32_t mediaKind);

// Writes the package loaded in the machine out as files beside projectFile
// (game, title, info image, info text, POK text, backgrounds) and makes the new
// project of them, with the package's title and header bytes and the
// machine's live settings and FX data. Blocks that are missing or fail to
// write leave their field empty. The project is not saved.
void UnpackLoadedPackage(const TKorvelEmulator& machine, const std::filesystem::path& projectFile,
                         TKvGameProject& project);

inline constexpr const char* kActivateBeforeExport = "Activate this project at least once before exporting.";

// The project holds captured state that a package can be made of.
bool ProjectReadyForExport(const TKvGameProject& project);
// The project's game file is set and exists.
bool ProjectGamePresent(const TKvGameProject& project);
// "Include game code (" + file name + ")", or "(no game file set)" without a game.
std::u16string IncludeGameCaption(const TKvGameProject& project);

// Fills the writer's request from the project; false when the title image
// cannot be converted, with message "Could not read the title image <path>:
// <reason>", worded as the writer names the other files.
bool BuildKpkExportRequest(const TKvGameProject& project, bool includeGame, TKvKpkExportRequest& request,
                           std::string& message);

// The console file name from the send dialog's edit: trimmed, ".kpk" added
// unless it already ends so (any case). Empty when nothing is left.
std::u16string ConsoleFileNameFor(std::u16string_view edited);

// "Destination: " line of the send dialog.
std::u16string SendDestinationLine(std::u16string_view host, std::u16string_view remoteDir);

// A new, empty, unpredictably named file "kvl_send_XXXXXX.kpk" in folder,
// created exclusively (no link is followed). Empty path on failure, with
// error naming the file that could not be made.
std::filesystem::path CreateSendTempPackage(const std::filesystem::path& folder, std::string& error);

}  // namespace kvl
