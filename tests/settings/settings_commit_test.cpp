/*
 * Checks which host calls CommitSettings and RunSaveLoadAction make, and in what order, without
 * opening a window. A recording host appends one string per action to a list, and the tests
 * compare the whole list, so a missing, extra or reordered call fails. The yes/no queries answer
 * from public flags and leave no entry, so a test sets those flags before the call it checks.
 */
#include "settings/settings_commit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kvl {
namespace {

// Records every step the main window is asked to take.
class RecordingHost : public TKvSettingsHost {
 public:
  std::vector<std::string> steps;
  // All flags start true, so a fresh host has each part and its file operations succeed; a test
  // switches off just what it is about.
  bool displaySim = true, sound = true, viewport = true, focusable = true;
  bool saveOk = true, loadOk = true, gameOk = true;
  // Slot saves and loads both hand back this text, on success and failure alike, which is why a
  // successful save below also reports a load message.
  std::string fileMessage = "default settings loaded";
  TKvSettings applied;

  bool HasDisplaySim() override { return displaySim; }
  // Keeps a copy besides the step, so a test can check the values that arrived.
  void ApplyToDisplaySim(const TKvSettings& s) override { applied = s; steps.push_back("apply"); }
  bool SaveSettingsSlot(int slot, std::string& m) override {
    steps.push_back("save slot " + std::to_string(slot));
    m = fileMessage;
    return saveOk;
  }
  bool LoadSettingsSlot(int slot, std::string& m) override {
    steps.push_back("load slot " + std::to_string(slot));
    m = fileMessage;
    return loadOk;
  }
  void LoadFactorySettings() override { steps.push_back("load factory"); }
  bool SaveGameSettings(std::string& m) override {
    steps.push_back("save game");
    m = gameOk ? "Game settings saved: g.SNC" : "No current game loaded.";
    return gameOk;
  }
  bool LoadGameSettings(std::string& m) override {
    steps.push_back("load game");
    m = gameOk ? "Game settings loaded: g.SNC" : "No current game loaded.";
    return gameOk;
  }
  bool HasSoundOutput() override { return sound; }
  void ResetSoundOutput() override { steps.push_back("sound"); }
  void SetLastOperationMessage(const std::string& m) override { steps.push_back("status=" + m); }
  void RestartFrameClock() override { steps.push_back("clock"); }
  void UpdateStatus() override { steps.push_back("update"); }
  bool HasViewport() override { return viewport; }
  void InvalidateViewport() override { steps.push_back("repaint"); }
  void RefreshFxWindows() override { steps.push_back("fx"); }
  void RetargetPokeTool() override { steps.push_back("poke"); }
  void ShowMessage(const std::string& t) override { steps.push_back("message=" + t); }
  bool CanTakeFocus() override { return focusable; }
  void TakeFocus() override { steps.push_back("focus"); }
};

using Steps = std::vector<std::string>;

TEST(CommitSettings, RunsItsEightStepsInOrderEvenWithoutAChange) {
  RecordingHost h;
  TKvSettings s;
  s.MasterVolume = 99;
  CommitSettings(h, s, "Sound settings updated");
  EXPECT_EQ(h.steps, (Steps{"apply", "sound", "status=Sound settings updated", "clock", "update", "repaint", "focus"}));
  EXPECT_EQ(h.applied.MasterVolume, 99);
}

TEST(CommitSettings, SkipsWhatTheWindowLacks) {
  RecordingHost none;
  // Without a display simulation the commit stops before its first step: no status and no focus,
  // although the other flags are still true.
  none.displaySim = false;
  CommitSettings(none, TKvSettings{}, "x");
  EXPECT_TRUE(none.steps.empty());

  RecordingHost bare;
  // Each flag removes just its own step (sound, repaint, focus); the other four keep their order.
  bare.sound = bare.viewport = bare.focusable = false;
  CommitSettings(bare, TKvSettings{}, "Misc settings updated");
  EXPECT_EQ(bare.steps, (Steps{"apply", "status=Misc settings updated", "clock", "update"}));
}

TEST(SaveLoadAction, LoadsRefreshEverythingSavesOnlyTheStatus) {
  struct Case { int result; Steps want; };
  const std::string loaded = "status=default settings loaded";
  // Results 0, 1000 and 1012 lie outside 1001 to 1011, so they start no action and just return the
  // focus.
  const Case cases[] = {
      {1001, {"save slot 0", loaded, "update", "focus"}},
      {1006, {"load slot 2", loaded, "sound", "clock", "repaint", "fx", "poke", "update", "focus"}},
      {1009, {"load factory", "status=Factory settings loaded", "sound", "clock", "repaint", "fx", "poke", "update",
              "focus"}},
      {1010, {"save game", "status=Game settings saved: g.SNC", "update", "focus"}},
      {1011, {"load game", "status=Game settings loaded: g.SNC", "sound", "clock", "repaint", "fx", "poke", "update",
              "focus"}},
      {0, {"focus"}},
      {1000, {"focus"}},
      {1012, {"focus"}},
  };
  for (const Case& c : cases) {
    RecordingHost h;
    RunSaveLoadAction(h, c.result);
    EXPECT_EQ(h.steps, c.want) << c.result;
  }
}

TEST(SaveLoadAction, AFailureShowsItsMessageAndLeavesTheStatus) {
  RecordingHost h;
  // A failed load skips the status, the refresh and the update, but the focus still comes back.
  h.loadOk = false;
  h.fileMessage = "Settings file not found: /x/SETTINGS/slot2.kvs";
  RunSaveLoadAction(h, 1006);
  EXPECT_EQ(h.steps, (Steps{"load slot 2", "message=Settings file not found: /x/SETTINGS/slot2.kvs", "focus"}));

  RecordingHost quiet;
  quiet.saveOk = false;
  // With an empty failure text no message is shown, so just the attempt and the focus remain.
  quiet.fileMessage.clear();
  RunSaveLoadAction(quiet, 1003);
  EXPECT_EQ(quiet.steps, (Steps{"save slot 1", "focus"}));

  RecordingHost game;
  game.gameOk = false;
  RunSaveLoadAction(game, 1011);
  EXPECT_EQ(game.steps, (Steps{"load game", "message=No current game loaded.", "focus"}));
}

}  // namespace
}  // namespace kvl
