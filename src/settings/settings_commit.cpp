/*
 * Carries settings changes into the running machine through TKvSettingsHost, in a fixed order of
 * steps. One path applies an edited record; the other decodes a Save / Load result and lets the
 * host do the saving or loading. Both then bring sound, frame timing, picture and status up to
 * date and hand the focus back where the host allows it.
 */
#include "settings/settings_commit.h"

namespace kvl {

void CommitSettings(TKvSettingsHost& host, const TKvSettings& settings, const std::string& message) {
  // Leaves before the message, status and focus steps too, so without a display simulator the call
  // has no effect.
  if (!host.HasDisplaySim()) return;
  host.ApplyToDisplaySim(settings);
  // Nothing made with the old settings may still be heard.
  if (host.HasSoundOutput()) host.ResetSoundOutput();
  host.SetLastOperationMessage(message);
  // The time spent in the dialog is not caught up.
  host.RestartFrameClock();
  host.UpdateStatus();
  if (host.HasViewport()) host.InvalidateViewport();
  if (host.CanTakeFocus()) host.TakeFocus();
}

void RunSaveLoadAction(TKvSettingsHost& host, int modalResult) {
  const TKvSaveLoadAction action = SaveLoadActionFor(modalResult);
  // A None action, as from "Close", skips straight to the focus step at the end.
  if (action.kind != TKvSaveLoadKind::None) {
    std::string message;
    bool ok = false;
    switch (action.kind) {
      case TKvSaveLoadKind::SaveSlot: ok = host.SaveSettingsSlot(action.slot, message); break;
      case TKvSaveLoadKind::LoadSlot: ok = host.LoadSettingsSlot(action.slot, message); break;
      case TKvSaveLoadKind::LoadFactory:
        host.LoadFactorySettings();
        ok = true;
        message = "Factory settings loaded";
        break;
      case TKvSaveLoadKind::SaveGame: ok = host.SaveGameSettings(message); break;
      case TKvSaveLoadKind::LoadGame: ok = host.LoadGameSettings(message); break;
      case TKvSaveLoadKind::None: break;
    }
    if (!ok) {
      // A failure without a message stays silent. In either case the last operation message and
      // the status are left as they were.
      if (!message.empty()) host.ShowMessage(message);
    } else {
      host.SetLastOperationMessage(message);
      // A save does not replace the settings in use, so the sound queue, clock, picture and tool
      // windows need no renewal.
      if (action.IsLoad()) {
        if (host.HasSoundOutput()) host.ResetSoundOutput();
        host.RestartFrameClock();
        if (host.HasViewport()) host.InvalidateViewport();
        host.RefreshFxWindows();
        host.RetargetPokeTool();
      }
      host.UpdateStatus();
    }
  }
  if (host.CanTakeFocus()) host.TakeFocus();
}

}  // namespace kvl
