// The settings dialogs as the main window opens them, and the one path by
// which an edited settings record becomes live.
#include <QString>

#include "widgets/kv_dialogs.h"
#include "app/main_window.h"
#include "settings/display_settings_dialog.h"
#include "settings/misc_settings_dialog.h"
#include "settings/save_load_settings_dialog.h"
#include "settings/settings_commit.h"
#include "settings/side_lights_dialog.h"
#include "settings/sound_settings_dialog.h"

namespace kvl {

// The main window as the commit and the Save / Load actions see it.
class TForm4SettingsHost : public TKvSettingsHost {
 public:
  explicit TForm4SettingsHost(TForm4& form) : form_(form) {}
  bool HasDisplaySim() override { return true; }  // made with the window
  void ApplyToDisplaySim(const TKvSettings& settings) override { form_.DisplaySim().ApplySettings(settings); }
  bool SaveSettingsSlot(int slot, std::string& message) override {
    return form_.DisplaySim().SaveSettingsSlot(slot, message);
  }
  bool LoadSettingsSlot(int slot, std::string& message) override {
    return form_.DisplaySim().LoadSettingsSlot(slot, message);
  }
  void LoadFactorySettings() override { form_.DisplaySim().LoadFactorySettings(); }
  bool SaveGameSettings(std::string& message) override { return form_.DisplaySim().SaveGameSettings(message); }
  bool LoadGameSettings(std::string& message) override { return form_.DisplaySim().LoadGameSettings(message); }
  bool HasSoundOutput() override { return true; }  // made with the window; Reset copes with no device
  void ResetSoundOutput() override { form_.SoundOutput().Reset(); }
  void SetLastOperationMessage(const std::string& message) override { form_.LastOperationMessage = message; }
  void RestartFrameClock() override { form_.RestartFrameClock(); }
  void UpdateStatus() override { form_.UpdateStatus(); }
  bool HasViewport() override { return form_.Viewport() != nullptr; }
  void InvalidateViewport() override { form_.Viewport()->update(); }
  void RefreshFxWindows() override { form_.RefreshFxWindows(); }
  void RetargetPokeTool() override { form_.RetargetPokeTool(); }
  void ShowMessage(const std::string& text) override { KvShowMessage(text); }
  bool CanTakeFocus() override { return form_.isVisible() && form_.isEnabled(); }
  void TakeFocus() override {
    // Keys reach the machine through the viewport (and the window behind it).
    if (QWidget* v = form_.Viewport()) v->setFocus();
    else form_.setFocus();
  }

 private:
  TForm4& form_;
};

void TForm4::ApplySettings(const TKvSettings& settings, const std::string& message) {
  TForm4SettingsHost host(*this);
  CommitSettings(host, settings, message);
}

void TForm4::ShowDisplaySettings() {
  TKvSettings copy = DisplaySim().Machine.Settings;
  if (EditDisplaySettings(this, copy)) ApplySettings(copy, "Display settings updated");
}

void TForm4::ShowSoundSettings() {
  TKvSettings copy = DisplaySim().Machine.Settings;
  if (EditSoundSettings(this, copy)) ApplySettings(copy, "Sound settings updated");
}

void TForm4::ShowSideLights() {
  TKvSettings copy = DisplaySim().Machine.Settings;
  if (EditSideLights(this, copy)) ApplySettings(copy, "Side lights updated");
}

void TForm4::ShowMiscSettings() {
  TKvSettings copy = DisplaySim().Machine.Settings;
  if (EditMiscSettings(this, copy)) ApplySettings(copy, "Misc settings updated");
}

void TForm4::ShowSaveLoadSettings() {
  const int result = RunSaveLoadSettingsDialog(this);  // the window is gone before the action runs
  TForm4SettingsHost host(*this);
  RunSaveLoadAction(host, result);
}

}  // namespace kvl
