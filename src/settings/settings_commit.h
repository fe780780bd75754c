#pragma once
// The two ways settings reach the running machine from the dialogs: the
// commit of an edited record, and the actions of the Save / Load window.
// Both run against the main window through this interface, so the order of
// their steps is tested without widgets.
#include <string>

#include "emulator/settings_block.h"
#include "settings/settings_rules.h"

namespace kvl {

class TKvSettingsHost {
 public:
  virtual ~TKvSettingsHost() = default;
  virtual bool HasDisplaySim() = 0;
  // The record becomes live (a changed ROM source resets the machine) and the
  // console picture is rendered again.
  virtual void ApplyToDisplaySim(const TKvSettings& settings) = 0;
  virtual bool SaveSettingsSlot(int slot, std::string& message) = 0;
  virtual bool LoadSettingsSlot(int slot, std::string& message) = 0;
  virtual void LoadFactorySettings() = 0;
  virtual bool SaveGameSettings(std::string& message) = 0;
  virtual bool LoadGameSettings(std::string& message) = 0;
  virtual bool HasSoundOutput() = 0;
  virtual void ResetSoundOutput() = 0;  // drops everything queued
  virtual void SetLastOperationMessage(const std::string& message) = 0;
  virtual void RestartFrameClock() = 0;
  virtual void UpdateStatus() = 0;
  virtual bool HasViewport() = 0;
  virtual void InvalidateViewport() = 0;
  // The open FX windows read the machine again; the effects were replaced, so
  // a slot load made before cannot be undone.
  virtual void RefreshFxWindows() = 0;
  virtual void RetargetPokeTool() = 0;  // an open POKE tool reads its trainers again
  virtual void ShowMessage(const std::string& text) = 0;
  virtual bool CanTakeFocus() = 0;
  virtual void TakeFocus() = 0;
};

// Makes the record live and brings sound, timing, status and picture up to
// date; does nothing without a display simulator.
void CommitSettings(TKvSettingsHost& host, const TKvSettings& settings, const std::string& message);

// Carries out what the Save / Load window's modal result asks for; every
// result (Close too) ends with the focus back on the main window.
void RunSaveLoadAction(TKvSettingsHost& host, int modalResult);

}  // namespace kvl
