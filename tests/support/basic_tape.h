#pragma once
// A tape of a BASIC program, made with zmakebas beside it from its source.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace kvl::test {

// Writes the program as tape.bas and builds tape (auto-run from line 10);
// false when zmakebas failed.
inline bool MakeBasicTape(const std::filesystem::path& tape, const std::string& program) {
  std::filesystem::path bas = tape;
  bas.replace_extension(".bas");
  std::ofstream(bas) << program;
  const std::string command =
      "zmakebas -a 10 -n GAME -o '" + tape.string() + "' '" + bas.string() + "' >/dev/null";
  return std::system(command.c_str()) == 0;
}

}  // namespace kvl::test
