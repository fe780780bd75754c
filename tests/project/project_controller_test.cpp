// The open projects, their activation and capture against the real machine,
// and the cache of prepared backgrounds.
#include "project/project_controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "common/text_codec.h"
#include "emulator/fx_manager.h"
#include "emulator/korvel_emulator.h"
#include "emulator/settings_block.h"
#include "package/jpeg_test_support.h"
#include "package/kpk_format.h"
#include "support/temp_dir.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;

class ProjectControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KvResetProcessStateForTests();
    machine = std::make_unique<TKorvelEmulator>();
    projects = std::make_unique<TKvProjectController>(*machine);
  }
  TKvGameProject Project(const std::u16string& name, int32_t machineType = 0) {
    TKvGameProject p;
    p.Clear();
    p.projectName = name;
    p.machineType = machineType;
    return p;
  }
  // A background JPEG of the console's smallest size on disk.
  fs::path Background(const std::string& name, uint8_t shade) {
    const fs::path path = dir.path() / name;
    jpegtest::WriteBytes(path, jpegtest::MakeJpegOf(jpegtest::Solid(256, 192, shade, 40, 90)));
    return path;
  }
  ByteBuffer LiveFxManager() {
    ByteBuffer fx(static_cast<size_t>(FxManagerBlockSize()));
    machine->GetFxManagerBlock(fx.data());
    return fx;
  }
  void AddAndActivate(const TKvGameProject& p) {
    projects->AddOpenProject(p);
    ASSERT_TRUE(projects->ApplyToMachine());
  }

  test::TempDir dir;
  std::unique_ptr<TKorvelEmulator> machine;
  std::unique_ptr<TKvProjectController> projects;
};

TEST_F(ProjectControllerTest, OpenedProjectIsNotModifiedUntilTheMachineChanges) {
  TKvGameProject saved = Project(u"Saved");
  const std::u16string path = PathToU16(dir.path() / "saved.kvlproj");
  std::string message;
  ASSERT_TRUE(saved.SaveToFile(path, message)) << message;
  TKvGameProject loaded;
  ASSERT_TRUE(loaded.LoadFromFile(path, message)) << message;

  AddAndActivate(loaded);
  projects->ResetProjectModified();
  EXPECT_FALSE(projects->IsCurrentModified());
  EXPECT_TRUE(projects->WorkingProject.hasCapturedState);  // activation gave it blobs
  EXPECT_EQ(projects->WorkingProject.settingsBlob.size(), 315u);
  EXPECT_EQ(projects->WorkingProject.fxManagerBlob.size(), 3034u);
  EXPECT_EQ(projects->OpenProjects[0].savedJson, projects->WorkingProject.savedJson);  // stored back

  machine->SetForegroundByte(120);
  EXPECT_FALSE(projects->IsCurrentModified());  // nothing captured yet
  projects->CaptureEmulatorState();
  EXPECT_TRUE(projects->IsCurrentModified());
  EXPECT_EQ(projects->WorkingProject.settingsBlob[200], 120);
}

TEST_F(ProjectControllerTest, InactiveProjectKeepsItsCapturedStateWhileAPlainGameRuns) {
  AddAndActivate(Project(u"P"));
  projects->CaptureEmulatorState();
  const TKvGameProject before = projects->WorkingProject;

  // What opening a game outside the project does to it.
  projects->Deactivate();
  machine->ProjectHasFxManagerBlock = false;
  projects->SyncBackgroundsToMachine();
  machine->SetForegroundByte(77);
  machine->SetFxAtStart(3, 1, 2, 4);
  projects->CaptureEmulatorState();
  EXPECT_EQ(projects->WorkingProject.settingsBlob, before.settingsBlob);
  EXPECT_EQ(projects->WorkingProject.fxManagerBlob, before.fxManagerBlob);
  EXPECT_EQ(projects->WorkingProject.fxStateBlob, before.fxStateBlob);
  EXPECT_FALSE(projects->StartGameEnabled());
  EXPECT_STREQ(projects->StartGameHint(), "Start Game (project not active)");

  // Switching to it, as the tree and Open Project do, asks for its activation
  // and changes nothing before it; once active, switching to it does nothing.
  projects->WorkingProject.gameTitle = u"unsaved edit";
  EXPECT_TRUE(projects->SwitchToProject(0));
  EXPECT_EQ(projects->CurrentProjectIndex, 0);
  EXPECT_EQ(projects->WorkingProject.gameTitle, u"unsaved edit");
  EXPECT_EQ(projects->WorkingProject.settingsBlob, before.settingsBlob);
  EXPECT_FALSE(projects->ProjectActivated);

  // Activating it again puts its own state back.
  ASSERT_TRUE(projects->ApplyToMachine());
  EXPECT_FALSE(projects->SwitchToProject(0));
  EXPECT_EQ(machine->GetForegroundByte(), before.settingsBlob[200]);
  EXPECT_STREQ(projects->StartGameHint(), "Start Game");
}

TEST_F(ProjectControllerTest, ProjectWithoutFxManagerBlobGetsAnEmptyBlockNotThePackages) {
  // A package's markers and slots in the machine.
  ByteBuffer pkg;
  TKvKpkHeader h;
  const auto hb = h.ToBytes();
  AppendKpkBlock(pkg, 0, ByteView(hb.data(), hb.size()));
  AppendKpkBlock(pkg, kKpkFxManagerBlock, ByteBuffer(3034, 0x21));
  std::string message;
  ASSERT_TRUE(machine->LoadKpkPackage(pkg, "/p.kpk", message)) << message;
  ASSERT_EQ(LiveFxManager()[100], 0x21);

  AddAndActivate(Project(u"Fresh"));
  const ByteBuffer live = LiveFxManager();
  EXPECT_EQ(std::count(live.begin(), live.end(), 0xFF), static_cast<long>(live.size()));
  EXPECT_FALSE(machine->ProjectHasFxManagerBlock);
  projects->CaptureEmulatorState();
  EXPECT_EQ(projects->WorkingProject.fxManagerBlob, live);
}

TEST_F(ProjectControllerTest, ActivationAppliesOnlyBlobsOfTheRightSize) {
  TKvGameProject p = Project(u"Odd", 1);
  p.hasCapturedState = true;
  p.settingsBlob.assign(314, 0x11);  // one byte short: not captured
  p.fxStateBlob.fill(0x22);
  p.fxManagerBlob.assign(3034, 0x33);
  machine->SetForegroundByte(5);
  const TKvSettingsBlock liveBefore = KvMachine().LiveBlock;
  AddAndActivate(p);
  EXPECT_EQ(machine->Model, 1);
  EXPECT_EQ(KvMachine().LiveBlock[61], liveBefore[61]);  // no FX state applied
  EXPECT_EQ(LiveFxManager(), p.fxManagerBlob);
  EXPECT_TRUE(machine->ProjectHasFxManagerBlock);

  // A captured project: settings and FX state come back exactly.
  TKvGameProject q = Project(u"Captured", 0);
  q.hasCapturedState = true;
  q.settingsBlob.assign(liveBefore.begin(), liveBefore.end());
  q.settingsBlob[200] = 42;
  TKvFxState state{};
  machine->GetFxState(state);
  std::memcpy(q.fxStateBlob.data(), &state, sizeof state);
  q.fxStateBlob[98] = 43;  // the foreground byte of the FX state
  q.fxManagerBlob.assign(10, 0);  // wrong size: not the project's block, so none
  AddAndActivate(q);
  EXPECT_EQ(machine->Model, 0);
  EXPECT_EQ(machine->GetForegroundByte(), 43);
  EXPECT_EQ(LiveFxManager(), ByteBuffer(3034, 0xFF));
}

// A project without captured settings starts from the default file or, when
// none loads, from the factory settings: never with the effects the last
// project left live, which its capture would then save and export.
TEST_F(ProjectControllerTest, ANewProjectStartsFromTheDefaultFileOrTheFactorySettings) {
  KvMachine().RomPlaces = {dir.path(), dir.path()};  // the settings folder is the test's
  auto fxOf = [](const ByteBuffer& block) {
    TKvFxState s{};
    FxStateFromBlock(block.data(), s);
    return std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(&s), reinterpret_cast<const uint8_t*>(&s) + sizeof s);
  };
  // The effects a user saved as the default.
  machine->ApplyPalettePreset(3, true, false);
  machine->SetForegroundByte(81);
  std::string message;
  ASSERT_TRUE(machine->SaveSettingsSlot(0, message)) << message;
  const fs::path defaultFile = machine->SettingsSlotPath(0);
  const ByteBuffer goodFile = jpegtest::ReadBytes(defaultFile);
  const ByteBuffer savedDefault(goodFile.begin(), goodFile.begin() + 315);  // the block, without the file's CRC
  const ByteBuffer factory(FactorySettingsBlock().begin(), FactorySettingsBlock().end());

  const struct {
    const char* name;
    std::function<void()> arrange;
    ByteBuffer expected;
  } cases[] = {
      {"a default file", [] {}, savedDefault},
      {"no default file", [&] { fs::remove(defaultFile); }, factory},
      {"a damaged default file", [&] { jpegtest::WriteBytes(defaultFile, ByteBuffer(319, 0x5A)); }, factory},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    jpegtest::WriteBytes(defaultFile, goodFile);
    c.arrange();
    // The last project: Green Phosphor, a foreground and the edge shader live.
    AddAndActivate(Project(u"Last"));
    machine->ApplyPalettePreset(10, true, false);
    machine->SetForegroundByte(141);
    TKvFxState live{};
    machine->GetFxState(live);
    live.ShaderFlags = 0x81;
    machine->SetFxState(live);

    AddAndActivate(Project(u"New"));
    EXPECT_EQ(ByteBuffer(KvMachine().LiveBlock.begin(), KvMachine().LiveBlock.end()), c.expected);
    projects->CaptureEmulatorState();  // what its file and package get
    EXPECT_EQ(projects->WorkingProject.settingsBlob, c.expected);
    EXPECT_EQ(ByteBuffer(projects->WorkingProject.fxStateBlob.begin(), projects->WorkingProject.fxStateBlob.end()),
              fxOf(c.expected));
  }
}

TEST_F(ProjectControllerTest, StoreBackSwitchCloseAndReload) {
  EXPECT_FALSE(projects->SwitchToProject(0));
  AddAndActivate(Project(u"A"));
  EXPECT_EQ(projects->CurrentProjectIndex, 0);
  AddAndActivate(Project(u"B"));
  AddAndActivate(Project(u"C"));
  EXPECT_EQ(projects->CurrentProjectIndex, 2);

  projects->WorkingProject.gameTitle = u"edited";
  EXPECT_TRUE(projects->OpenProjects[2].gameTitle.empty());  // stale until a store-back
  EXPECT_FALSE(projects->SwitchToProject(2));
  EXPECT_FALSE(projects->SwitchToProject(3));
  EXPECT_FALSE(projects->SwitchToProject(-1));
  EXPECT_TRUE(projects->SwitchToProject(1));
  EXPECT_EQ(projects->OpenProjects[2].gameTitle, u"edited");
  EXPECT_EQ(projects->WorkingProject.projectName, u"B");

  // Reloading entry 2 keeps the edits of the current project 1 in its entry.
  projects->WorkingProject.gameTitle = u"B edited";
  TKvGameProject fromDisk = Project(u"C");
  EXPECT_TRUE(projects->ReloadOpenProject(2, fromDisk));
  EXPECT_EQ(projects->OpenProjects[1].gameTitle, u"B edited");
  EXPECT_TRUE(projects->WorkingProject.gameTitle.empty());
  EXPECT_EQ(projects->CurrentProjectIndex, 2);

  // Closing: 1 of 3 -> the former 2 is current; the last -> none.
  ASSERT_TRUE(projects->SwitchToProject(1));
  EXPECT_TRUE(projects->CloseCurrentProject());
  EXPECT_EQ(projects->CurrentProjectIndex, 1);
  EXPECT_EQ(projects->WorkingProject.projectName, u"C");
  EXPECT_TRUE(projects->CloseCurrentProject());
  EXPECT_EQ(projects->CurrentProjectIndex, 0);
  EXPECT_EQ(projects->WorkingProject.projectName, u"A");
  EXPECT_FALSE(projects->CloseCurrentProject());
  EXPECT_EQ(projects->CurrentProjectIndex, -1);
  EXPECT_FALSE(projects->ProjectOpen);
  EXPECT_FALSE(projects->ProjectActivated);
  EXPECT_FALSE(projects->ApplyToMachine());
}

TEST_F(ProjectControllerTest, FindOpenProjectComparesPathsExactly) {
  TKvGameProject a = Project(u"A");
  a.projectPath = u"/p/Game.kvlproj";
  projects->AddOpenProject(a);
  projects->AddOpenProject(Project(u"B"));
  EXPECT_EQ(projects->FindOpenProject(u"/p/Game.kvlproj"), 0);
  EXPECT_EQ(projects->FindOpenProject(u"/p/game.kvlproj"), -1);
  EXPECT_EQ(projects->FindOpenProject(u""), -1);
}

TEST_F(ProjectControllerTest, BackgroundCachePreparesOncePerFileBudgetAndTime) {
  const fs::path a = Background("a.jpg", 200);
  TKvBackgroundEntry e{PathToU16(a), u"a", 0};
  ByteBuffer first, again;
  projects->GetPreparedBackground(e, first);
  ASSERT_FALSE(first.empty());
  projects->GetPreparedBackground(e, again);
  EXPECT_EQ(again, first);
  EXPECT_EQ(projects->BackgroundCache.size(), 1u);

  // Another budget is another entry with the same bytes.
  TKvBackgroundEntry budget120 = e;
  budget120.budgetKb = 120;
  projects->GetPreparedBackground(budget120, again);
  EXPECT_EQ(again, first);
  EXPECT_EQ(projects->BackgroundCache.size(), 2u);

  // Touching the file prepares it again; the old entry stays.
  fs::last_write_time(a, fs::last_write_time(a) + std::chrono::seconds(2));
  projects->GetPreparedBackground(e, again);
  EXPECT_EQ(projects->BackgroundCache.size(), 3u);

  // Names differing only in case are two files.
  const fs::path upper = Background("A.jpg", 20);
  TKvBackgroundEntry eu{PathToU16(upper), u"A", 0};
  projects->GetPreparedBackground(eu, again);
  EXPECT_EQ(projects->BackgroundCache.size(), 4u);
  EXPECT_NE(again, first);

  // Missing file or damaged picture: empty, nothing cached.
  TKvBackgroundEntry missing{PathToU16(dir.path() / "none.jpg"), u"x", 0};
  projects->GetPreparedBackground(missing, again);
  EXPECT_TRUE(again.empty());
  jpegtest::WriteBytes(dir.path() / "bad.jpg", ByteBuffer{0xFF, 0xD8, 0x00});
  TKvBackgroundEntry bad{PathToU16(dir.path() / "bad.jpg"), u"x", 0};
  projects->GetPreparedBackground(bad, again);
  EXPECT_TRUE(again.empty());
  EXPECT_EQ(projects->BackgroundCache.size(), 4u);
}

TEST_F(ProjectControllerTest, The401stCacheEntryLeaves201) {
  for (int i = 0; i < 400; ++i)
    projects->BackgroundCache.push_back({u"/old/" + Utf8ToUtf16(std::to_string(i)), 0, {}, 1, ByteBuffer{1}});
  TKvBackgroundEntry e{PathToU16(Background("new.jpg", 90)), u"n", 0};
  ByteBuffer out;
  projects->GetPreparedBackground(e, out);
  ASSERT_EQ(projects->BackgroundCache.size(), 201u);
  EXPECT_EQ(projects->BackgroundCache.front().path, u"/old/200");
  EXPECT_EQ(projects->BackgroundCache.back().path, e.path);
}

TEST_F(ProjectControllerTest, DeletedBackgroundKeepsItsIndexWithNoPicture) {
  TKvGameProject p = Project(u"Bg");
  const fs::path first = Background("one.jpg", 10);
  p.backgrounds = {{PathToU16(first), u"one", 0}, {PathToU16(Background("two.jpg", 250)), u"two", 0}};
  AddAndActivate(p);
  EXPECT_TRUE(machine->UseProjectBackgrounds);
  EXPECT_EQ(machine->GetBackgroundCount(), 2);
  const uint8_t* data = nullptr;
  int32_t length = 0;
  EXPECT_TRUE(machine->GetBackgroundJpeg(0, data, length));

  fs::remove(first);
  projects->SyncBackgroundsToMachine();
  EXPECT_EQ(machine->GetBackgroundCount(), 2);
  EXPECT_FALSE(machine->GetBackgroundJpeg(0, data, length));
  EXPECT_TRUE(machine->GetBackgroundJpeg(1, data, length));

  // Inactive: the package's own backgrounds again.
  projects->Deactivate();
  projects->SyncBackgroundsToMachine();
  EXPECT_FALSE(machine->UseProjectBackgrounds);
  EXPECT_FALSE(machine->ProjectHasFxManagerBlock);
}

}  // namespace
}  // namespace kvl
