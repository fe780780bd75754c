// The key-mapping dialogs as the main window opens them: each edits a copy
// of the live settings and commits it through the settings apply path.
#include "app/main_window.h"
#include "settings/joystick_dialog.h"
#include "settings/physical_keys_dialog.h"
#include "settings/side_keyboards_dialog.h"

namespace kvl {

void TForm4::ShowPhysicalKeys() {
  TKvSettings copy = DisplaySim().Machine.Settings;
  if (EditPhysicalKeys(this, copy)) ApplySettings(copy, "Physical keys updated");
}

void TForm4::ShowSideKeyboards() {
  TKvSettings copy = DisplaySim().Machine.Settings;
  if (EditSideKeyboards(this, copy)) ApplySettings(copy, "Side keyboards updated");
}

void TForm4::ShowJoystickSettings() {
  TKvSettings copy = DisplaySim().Machine.Settings;
  if (EditJoystick(this, copy)) ApplySettings(copy, "Joystick settings updated");
}

}  // namespace kvl
