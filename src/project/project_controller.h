#pragma once
// The open game projects of the main window: the list, the current index, the
// working copy every command edits, the loaded and activated flags, the
// capture of the machine's state into the project and the cache of prepared
// background JPEGs. No widgets: the main window adds the user interface around
// these operations, and tests drive them directly.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "project/game_project.h"

namespace kvl {

class TKorvelEmulator;

// One prepared background: the source file exactly as the project names it,
// its budget and the file's time and size when it was prepared.
struct TKvPreparedBackground {
  std::u16string path;
  int32_t budgetKb = 0;
  std::filesystem::file_time_type fileTime{};
  uint64_t fileSize = 0;
  ByteBuffer jpegBytes;
};

inline constexpr std::size_t kBackgroundCacheLimit = 400;  // at 401 entries...
inline constexpr std::size_t kBackgroundCacheEvict = 200;  // ...the 200 oldest go

class TKvProjectController {
 public:
  explicit TKvProjectController(TKorvelEmulator& machine) : machine_(machine) {}

  std::vector<TKvGameProject> OpenProjects;
  int32_t CurrentProjectIndex = -1;
  TKvGameProject WorkingProject;  // newer than its list entry until a store-back
  bool ProjectOpen = false;       // a current project exists
  bool ProjectActivated = false;  // applied to the machine; captures write into it
  std::vector<TKvPreparedBackground> BackgroundCache;  // oldest first

  // Copies the working copy into its list entry (when the index is valid).
  void StoreBack();
  // While the project is active: the live settings block, FX state and FX
  // manager block into the working copy.
  void CaptureEmulatorState();
  // Capture, store back, append a copy of the project and make it current.
  // A project saved at the file of an open one replaces that entry instead.
  // The caller activates it.
  void AddOpenProject(const TKvGameProject& project);
  // Capture, store back and make entry index current; true when the caller
  // must activate it. The current project is activated again only while it is
  // inactive (a game or package opened over it): true with nothing changed.
  // False (nothing done) for an invalid index or the current, active project.
  bool SwitchToProject(int32_t index);
  // Entry index is replaced by the project read again from disk and becomes
  // current (the working copy of another current project is stored back
  // first). The caller activates it and resets the modified state.
  bool ReloadOpenProject(int32_t index, const TKvGameProject& loaded);
  // Removes the current project; a neighbour becomes current (true, the caller
  // activates it) or, when none is left, no project is open (false).
  bool CloseCurrentProject();
  // Index of the open project saved at path, -1 when none. The same file
  // reached through another spelling is the same project; case counts.
  int32_t FindOpenProject(const std::u16string& projectPath) const;
  // Open project index as it stands now: the working copy for the current one.
  const TKvGameProject& OpenProjectNow(int32_t index) const {
    return index == CurrentProjectIndex ? WorkingProject : OpenProjects[static_cast<std::size_t>(index)];
  }

  // The machine part of activation: default settings (factory settings
  // without a default file that loads) when the project holds no captured
  // settings, reset to its model, its settings, FX state and FX
  // manager block, the activated flag and its backgrounds. False (nothing
  // done) when no project is open.
  bool ApplyToMachine();
  // A game or package opened from outside: the project stays loaded but inactive.
  void Deactivate() { ProjectActivated = false; }
  bool IsCaptured() const;

  // The working copy's JSON becomes its saved JSON (after the capture), so a
  // project just opened does not count as modified.
  void ResetProjectModified();
  bool IsCurrentModified() const { return ProjectOpen && WorkingProject.IsModified(); }

  // Hands the machine the prepared backgrounds of the active project, or
  // returns it to the loaded package's own backgrounds.
  void SyncBackgroundsToMachine();
  // Console-ready bytes of one background, from the cache or prepared afresh;
  // empty when the file is missing or cannot be prepared.
  void GetPreparedBackground(const TKvBackgroundEntry& entry, ByteBuffer& out);

  // Whether Start Game may run, and its toolbar hint.
  bool StartGameEnabled() const { return ProjectOpen && ProjectActivated; }
  const char* StartGameHint() const { return StartGameEnabled() ? "Start Game" : "Start Game (project not active)"; }

  TKorvelEmulator& Machine() { return machine_; }

 private:
  TKorvelEmulator& machine_;
};

}  // namespace kvl
