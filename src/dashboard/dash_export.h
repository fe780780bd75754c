#pragma once
// Export of a dashboard project into the console's folder tree:
//   <dest>/<name>_KVL_SYSTEM/DASHBOARDS/dashboard<k>.dsh
//   <dest>/<name>_KVL_SYSTEM/LIBRARY/<package copies, each package once>
#include <set>
#include <string>
#include <vector>

#include "dashboard/dash_project.h"

namespace kvl {

struct TKvDashExportResult {
  // Empty, all of it, when the export fails.
  std::u16string exportFolder;
  int32_t dashboardCount = 0;
  int32_t gameCount = 0;
  std::vector<std::u16string> renameLines;       // numbered: the name was taken
  std::vector<std::u16string> consoleNameLines;  // letters or a length the console cannot hold
  std::vector<std::u16string> removed;
};

// A package of the project that the export cannot take: missing, or one
// that opening refuses.
struct TKvRefusedPackage {
  std::u16string path;  // as the project stores it
  std::string reason;
};

// Refuses before anything is made a project without dashboards, one with
// packages missing or refused, and a dashboard of more games than the console
// holds. A run that fails part way (a full card) removes what it made and
// puts back what it replaced; the error text names anything it could not.
bool ExportDashboardsAndLibrary(const TKvDashProject& project, const std::u16string& destinationFolder,
                                bool prune, TKvDashExportResult& result, std::string& errorText);

// The project's packages that the export refuses, each package once, in
// dashboard and game order: missing ones, and those that opening refuses,
// read and checked as opening reads and checks them.
void FindRefusedPackages(const TKvDashProject& project, std::vector<TKvRefusedPackage>& refused);

// The refusal that lists them in one list, each with its path and reason.
std::u16string DashRefusedGamesText(const std::vector<TKvRefusedPackage>& refused);

// Deletes the files of folder whose names match mask ("*.ext", compared
// without case) and are not in keep (lower-cased names); folders stay.
// Deleted names are appended to removed. Failed deletes are passed over.
void PruneFolder(const std::u16string& folder, const std::u16string& mask, const std::set<std::u16string>& keep,
                 std::vector<std::u16string>& removed);

// The export folder's name for a project name: trimmed, "Dashboards" when
// empty, characters that would change the path replaced, "_KVL_SYSTEM" added.
std::u16string DashExportFolderName(std::u16string_view projectName);

// The folder the export writes and prunes under the chosen destination.
std::u16string DashExportFolderPath(const std::u16string& destinationFolder, std::u16string_view projectName);

}  // namespace kvl
