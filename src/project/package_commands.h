#pragma once
// What the File menu's package commands decide, without widgets: unpacking
// the loaded package into a new project and which of the user's files that
// would replace, filling the writer's request from a project, and the names
// and texts of Send to Console and its temporary package.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "package/kpk_writer.h"
#include "project/game_project.h"
#include "project/part_files.h"

namespace kvl {

class TKorvelEmulator;

// Writes length bytes to path, replacing the file whole. False (no message)
// for no data, a length of 0 or less, or a failed write.
bool SaveBufferToFile(const std::filesystem::path& path, const uint8_t* data, int32_t length);

// Extension of the unpacked game file for the machine's media kind.
std::string ImportGameExtension(int32_t mediaKind);

// One file that importing a package writes beside the new project.
enum class TKvImportPart { Game, TitleImage, InfoImage, InfoText, Poke, Background };
struct TKvImportFile {
  TKvImportPart part = TKvImportPart::Game;
  int32_t background = -1;  // the background's index
  std::filesystem::path path;
  ByteBuffer bytes;  // as written: the title image already a JPEG
};

// The files that importing the package (its bytes) writes beside projectFile,
// in the order they are written: game, title, info image, info text, POK text,
// backgrounds. Blocks that are missing are left out; nothing for a package the
// loader refuses.
std::vector<TKvImportFile> PlanPackageImport(ByteView package, const std::filesystem::path& projectFile);

// The planned files that already exist with other bytes: those the import
// would replace. A folder in the way is left out: no write replaces it.
std::vector<std::filesystem::path> ImportFilesToReplace(const std::vector<TKvImportFile>& plan);

// "These files beside the project already exist and would be replaced:", the
// names one a line, "Replace them?". The game of a package saved without it
// is marked: Yes puts the placeholder in the place of the user's game.
std::u16string ReplaceImportFilesQuestion(const std::vector<TKvImportFile>& plan,
                                          const std::vector<std::filesystem::path>& files);

// Whether the import could write the project file and every planned file,
// checked before anything is loaded: their folder is there and may be
// written, and no folder or read-only file stands in a file's place. False
// with "<path>: <reason>" of the first that could not be written.
bool CheckImportTargets(const std::vector<TKvImportFile>& plan, const std::filesystem::path& projectFile,
                        std::string& failure);

// An import refused before anything was loaded: "Could not import the KPK: "
// and the failure.
std::u16string ImportRefusedText(std::string_view failure);
// An import that failed after the package was loaded: the failure, that no
// project was made, and the files written beside it before the failure.
std::u16string ImportFailedText(std::string_view failure, const std::vector<std::filesystem::path>& written);

// Writes the package loaded in the machine out as files beside projectFile
// (PlanPackageImport of its bytes) and makes the new project of them, with the
// package's title and header bytes and the machine's live settings and FX
// data. Blocks that are missing leave their field empty. A file that cannot
// be written ends it: false with failure "<path>: <reason>". written lists
// the files written, in order. The project is not saved.
bool UnpackLoadedPackage(const TKorvelEmulator& machine, const std::filesystem::path& projectFile,
                         TKvGameProject& project, std::vector<std::filesystem::path>& written, std::string& failure);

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

// The planned files with their roles ("game file", "background B03", ...).
std::vector<TKvPartFile> ImportPartFiles(const std::vector<TKvImportFile>& plan);

// Why the import may not make its project at projectFile, as its save dialog
// says it while it stays open for another name: a project file that is one
// of the files the import writes, by any spelling (PartFileRefusal), or a
// file that could not be written (ImportRefusedText of CheckImportTargets).
// Empty when the import may go on.
std::u16string ImportTargetRefusal(const std::vector<TKvImportFile>& plan, const std::filesystem::path& projectFile);

}  // namespace kvl
