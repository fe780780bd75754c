/*
 * Keeps the list of open projects and edits the current one through a working copy. Adding,
 * switching or reloading runs capture, then store-back, then sets the new index and working copy;
 * that order keeps the outgoing project's edits in its own entry. The caller must then run
 * ApplyToMachine before anything captures again, because ProjectActivated is left as it was and
 * the machine still holds the earlier state. Background JPEGs reach the machine through a cache
 * keyed on the source file and budget.
 */
#include "project/project_controller.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "common/text_codec.h"
#include "emulator/korvel_emulator.h"
#include "package/jpeg_prep.h"

namespace kvl {

void TKvProjectController::StoreBack() {
  if (CurrentProjectIndex >= 0 && CurrentProjectIndex < static_cast<int32_t>(OpenProjects.size()))
    OpenProjects[static_cast<size_t>(CurrentProjectIndex)].Assign(WorkingProject);
}

// While the project is inactive the machine may be running something else, whose settings must not
// end up in the project.
void TKvProjectController::CaptureEmulatorState() {
  if (!ProjectActivated) return;
  TKvGameProject& p = WorkingProject;
  p.settingsBlob.assign(static_cast<size_t>(TKorvelEmulator::SettingsBlockSize()), 0);
  machine_.GetSettingsBlock(p.settingsBlob.data());
  TKvFxState state{};
  machine_.GetFxState(state);
  static_assert(sizeof(TKvFxState) == kFxStateBytes);
  std::memcpy(p.fxStateBlob.data(), &state, kFxStateBytes);
  p.fxManagerBlob.assign(static_cast<size_t>(FxManagerBlockSize()), 0);
  machine_.GetFxManagerBlock(p.fxManagerBlob.data());
  p.hasCapturedState = true;
}

void TKvProjectController::AddOpenProject(const TKvGameProject& project) {
  // One file, one open project: a project saved over the file of an open
  // one takes its place, so no stale copy can be saved over it later.
  const int32_t same = FindOpenProject(project.projectPath);
  // A project without a path matches no open one and is appended.
  if (same >= 0) {
    ReloadOpenProject(same, project);
    return;
  }
  CaptureEmulatorState();
  StoreBack();
  OpenProjects.push_back(project);
  CurrentProjectIndex = static_cast<int32_t>(OpenProjects.size()) - 1;
  WorkingProject.Assign(project);
  ProjectOpen = true;
}

bool TKvProjectController::SwitchToProject(int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(OpenProjects.size())) return false;
  if (index == CurrentProjectIndex) return !ProjectActivated;
  CaptureEmulatorState();
  StoreBack();
  CurrentProjectIndex = index;
  WorkingProject.Assign(OpenProjects[static_cast<size_t>(index)]);
  ProjectOpen = true;
  return true;
}

// When index is the current project, the entry just stored back is overwritten by loaded, so its
// unsaved edits are given up.
bool TKvProjectController::ReloadOpenProject(int32_t index, const TKvGameProject& loaded) {
  if (index < 0 || index >= static_cast<int32_t>(OpenProjects.size())) return false;
  CaptureEmulatorState();
  StoreBack();
  CurrentProjectIndex = -1;
  OpenProjects[static_cast<size_t>(index)].Assign(loaded);
  WorkingProject.Assign(loaded);
  CurrentProjectIndex = index;
  ProjectOpen = true;
  return true;
}

// Nothing is captured or stored back, so unsaved changes go with the entry.
bool TKvProjectController::CloseCurrentProject() {
  if (!ProjectOpen) return false;
  const int32_t c = CurrentProjectIndex;
  if (c >= 0 && c < static_cast<int32_t>(OpenProjects.size())) OpenProjects.erase(OpenProjects.begin() + c);
  CurrentProjectIndex = -1;
  if (OpenProjects.empty()) {
    ProjectOpen = false;
    ProjectActivated = false;
    WorkingProject.Clear();
    return false;
  }
  // The project that followed moves into the freed place: closing 0 of three makes the old 1
  // current, while closing 2 clamps to 1.
  const int32_t next = std::clamp(c, 0, static_cast<int32_t>(OpenProjects.size()) - 1);
  WorkingProject.Assign(OpenProjects[static_cast<size_t>(next)]);
  CurrentProjectIndex = next;
  ProjectOpen = true;
  return true;
}

namespace {
// Two spellings of one file (a relative path, "./", a link) name one project;
// names that differ only in case are two files.
bool SameProjectFile(const std::u16string& a, const std::u16string& b) {
  if (a == b) return true;
  std::error_code ea, eb;
  const std::filesystem::path ca = std::filesystem::canonical(PathFromU16(a), ea);
  const std::filesystem::path cb = std::filesystem::canonical(PathFromU16(b), eb);
  // canonical fails for a file that does not exist, so two spellings of a missing file count as
  // different; identical text has matched above.
  return !ea && !eb && ca == cb;
}
}  // namespace

int32_t TKvProjectController::FindOpenProject(const std::u16string& projectPath) const {
  if (projectPath.empty()) return -1;
  for (size_t i = 0; i < OpenProjects.size(); ++i) {
    const TKvGameProject& p = OpenProjectNow(static_cast<int32_t>(i));
    if (!p.projectPath.empty() && SameProjectFile(p.projectPath, projectPath)) return static_cast<int32_t>(i);
  }
  return -1;
}

// A settings blob of the wrong size counts as no capture, so ApplyToMachine loads default settings
// instead of handing over a block that does not fit.
bool TKvProjectController::IsCaptured() const {
  return WorkingProject.hasCapturedState &&
         WorkingProject.settingsBlob.size() == static_cast<size_t>(TKorvelEmulator::SettingsBlockSize());
}

bool TKvProjectController::ApplyToMachine() {
  if (!ProjectOpen) return false;
  const TKvGameProject& p = WorkingProject;
  const bool captured = IsCaptured();
  if (!captured) {
    // Without a default file that loads, the project starts from the factory
    // settings, as a fresh start does: never from the effects the last
    // project or package left in the machine.
    std::string ignored;
    if (!machine_.LoadDefaultSettings(ignored)) machine_.LoadFactorySettings();
  }
  machine_.Reset(p.machineType != 0 ? 1 : 0);
  // Put in after the reset so that the captured settings and FX state have the last word.
  if (captured) {
    machine_.SetSettingsBlock(p.settingsBlob.data());
    TKvFxState state{};
    std::memcpy(&state, p.fxStateBlob.data(), kFxStateBytes);
    machine_.SetFxState(state);
  }
  if (p.fxManagerBlob.size() == static_cast<size_t>(FxManagerBlockSize())) {
    machine_.SetFxManagerBlock(p.fxManagerBlob.data());
  } else {
    // The project has no FX manager configuration of its own: whatever the
    // last package left in the machine must not be captured into it.
    const ByteBuffer empty(static_cast<size_t>(FxManagerBlockSize()), 0xFF);
    machine_.SetFxManagerBlock(empty.data());
  }
  // Must precede the sync, which would clear the project's backgrounds while the flag is off.
  ProjectActivated = true;
  SyncBackgroundsToMachine();
  return true;
}

// The capture comes before ToJson so that the saved text includes the live machine state, and the
// store-back comes last so that the list entry gets savedJson too.
void TKvProjectController::ResetProjectModified() {
  if (!ProjectOpen || WorkingProject.projectPath.empty()) return;
  CaptureEmulatorState();
  WorkingProject.savedJson = WorkingProject.ToJson();
  StoreBack();
}

void TKvProjectController::SyncBackgroundsToMachine() {
  if (!ProjectActivated) {
    machine_.ProjectHasFxManagerBlock = false;
    machine_.ClearProjectBackgrounds();
    return;
  }
  machine_.ProjectHasFxManagerBlock = !WorkingProject.fxManagerBlob.empty();
  if (WorkingProject.backgrounds.empty()) {
    machine_.ClearProjectBackgrounds();
    return;
  }
  std::vector<ByteBuffer> list(WorkingProject.backgrounds.size());
  // An entry that cannot be prepared leaves an empty buffer, so the positions still match the
  // project's list.
  for (size_t i = 0; i < list.size(); ++i) GetPreparedBackground(WorkingProject.backgrounds[i], list[i]);
  machine_.SetProjectBackgrounds(list);
}

// Failures are not cached, so a missing or unusable file is tried again at the next call. A
// changed time or size misses the old entry, which stays until it is evicted.
void TKvProjectController::GetPreparedBackground(const TKvBackgroundEntry& entry, ByteBuffer& out) {
  out.clear();
  if (entry.path.empty()) return;
  const std::filesystem::path path = PathFromU16(entry.path);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return;
  std::filesystem::file_time_type time = std::filesystem::last_write_time(path, ec);
  if (ec) time = {};
  uint64_t size = std::filesystem::file_size(path, ec);
  if (ec) size = 0;

  for (const TKvPreparedBackground& c : BackgroundCache) {
    if (c.path == entry.path && c.budgetKb == entry.budgetKb && c.fileTime == time && c.fileSize == size) {
      out = c.jpegBytes;
      return;
    }
  }
  ByteBuffer prepared;
  std::string error;
  if (!PrepareBackgroundJpeg(path, entry.budgetKb, prepared, error)) return;
  BackgroundCache.push_back({entry.path, entry.budgetKb, time, size, prepared});
  // With the 401st entry the first 200 are erased and 201 remain, the newest among them.
  if (BackgroundCache.size() > kBackgroundCacheLimit)
    BackgroundCache.erase(BackgroundCache.begin(), BackgroundCache.begin() + kBackgroundCacheEvict);
  out = std::move(prepared);
}

}  // namespace kvl
