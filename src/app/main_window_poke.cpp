// The main window's POKE tool: opening it and pointing it at the machine and
// the active project's POK file again when what is loaded changes.
#include <QString>

#include "app/main_window.h"
#include "tools/poke_tool_window.h"
#include "widgets/qt_text.h"

namespace kvl {

QString TForm4::PokeToolPath() const {
  // Only an activated project's trainers belong to what runs.
  if (!ProjectOpen || !ProjectActivated) return {};
  return Q(WorkingProject.pokeFile);
}

void TForm4::PokeToolClick() {
  if (!displaySim_) return;
  ShowPokeTool(this, displaySim_.get(), PokeToolPath());
}

void TForm4::RetargetPokeTool() {
  if (!displaySim_) return;
  kvl::RetargetPokeTool(displaySim_.get(), PokeToolPath());
}

}  // namespace kvl
