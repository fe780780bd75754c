#pragma once
// Which File commands the File menu offers: the project commands need an open
// project, "Save KPK without Game As..." the bytes of a loaded package.

namespace kvl {

struct TKvFileMenuEnabled {
  bool projectCommands;     // Save, Save As, Close, Export, Send
  bool saveKpkWithoutGame;
};

inline TKvFileMenuEnabled FileMenuEnableRule(bool projectOpen, bool packageLoaded) {
  return {projectOpen, packageLoaded};
}

}  // namespace kvl
