// Writes the FX case of the CPU measurement the way a user prepares a game:
// a 128K project with one background, activated, its effects set (a palette,
// the edge shader, the foreground at 50%, At Start showing the background
// with black transparent), captured, saved and exported as a package. The
// program opens the package from its command line with every effect on.
//
//   kvl_make_fx_package GAME BACKGROUND OUT_STEM
// writes OUT_STEM.kvlproj and OUT_STEM.kpk, then loads the package back and
// checks that it starts with the effects on.
#include <cstdio>
#include <filesystem>
#include <string>

#include "common/text_codec.h"
#include "emulator/korvel_emulator.h"
#include "project/game_project.h"
#include "project/package_commands.h"
#include "project/project_controller.h"

namespace {

int Fail(const std::string& what) {
  std::fprintf(stderr, "kvl_make_fx_package: %s\n", what.c_str());
  return 1;
}

constexpr int32_t kPalettePreset = 1;   // "Soft CRT"
constexpr uint8_t kShaderFlags = 0x82;  // on, standard type, paper and ink
constexpr uint8_t kForegroundHalf = 101;

}  // namespace

int main(int argc, char** argv) {
  using namespace kvl;
  if (argc != 4) return Fail("usage: kvl_make_fx_package GAME BACKGROUND OUT_STEM");
  const std::filesystem::path game = std::filesystem::absolute(argv[1]);
  const std::filesystem::path background = std::filesystem::absolute(argv[2]);
  const std::filesystem::path stem = std::filesystem::absolute(argv[3]);
  const std::filesystem::path projectPath = stem.string() + ".kvlproj";
  const std::filesystem::path packagePath = stem.string() + ".kpk";

  TKorvelEmulator machine;
  TKvProjectController projects(machine);
  TKvGameProject project;
  project.Clear();
  project.projectName = u"FX measurement";
  project.gameFile = PathToU16(game);
  project.machineType = 1;
  project.backgrounds.push_back({PathToU16(background), u"Backdrop", kBackgroundDefaultBudgetKb});
  project.projectPath = PathToU16(projectPath);
  projects.AddOpenProject(project);
  if (!projects.ApplyToMachine()) return Fail("the project did not activate");
  if (machine.GetBackgroundCount() != 1) return Fail("the background could not be prepared");

  // The effects, as the FX windows set them.
  machine.ApplyPalettePreset(kPalettePreset, true, false);
  TKvFxState state{};
  machine.GetFxState(state);
  state.ShaderFlags = kShaderFlags;
  state.Foreground = kForegroundHalf;
  machine.SetFxState(state);
  machine.SetFxSlot(0, state);
  machine.SetFxAtStart(0, 0, -1, 0);  // background 0, black paper transparent, slot 0
  machine.Settings.BackgroundsOn = true;
  machine.Settings.FxManagerOn = true;
  machine.PackSettings();
  machine.ProjectHasFxManagerBlock = true;

  projects.CaptureEmulatorState();
  std::string message;
  if (!projects.WorkingProject.SaveToFile(PathToU16(projectPath), message)) return Fail(message);
  TKvKpkExportRequest request;
  if (!BuildKpkExportRequest(projects.WorkingProject, true, request, message)) return Fail(message);
  if (!ExportKpkPackage(PathToU16(packagePath), request, message)) return Fail(message);

  // Opened as the window opens it, the package must start with every effect on.
  projects.Deactivate();
  projects.SyncBackgroundsToMachine();
  if (!machine.OpenMediaFile(packagePath, message, 1)) return Fail(message);
  if (!machine.IsFxOn() || !machine.IsBackgroundActive() || !machine.IsEdgeShaderOn() ||
      machine.GetForegroundByte() != kForegroundHalf || (machine.GetPaletteFlags() & 1) == 0)
    return Fail("the package does not start with the effects on: " + message);
  std::printf("%s\n%s\n", projectPath.string().c_str(), packagePath.string().c_str());
  return 0;
}
