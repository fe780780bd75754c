#pragma once
// What the POKE tool decides, without widgets: where its trainers come from,
// how typed numbers are read, and how ticked trainers and the custom line are
// written into the machine and verified by reading each byte back.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "package/pok_file.h"

namespace kvl {

class TKorvelEmulator;

// The banked memory the pokes go to. Bank 0..7 a RAM page (offset address AND
// 0x3FFF), 8 the current memory map (ROM below 0x4000 ignored, reads -1);
// any other bank is no memory (nothing written, reads -1).
class TKvPokeMemory {
 public:
  virtual ~TKvPokeMemory() = default;
  virtual void PokeBankByte(int32_t bank, int32_t address, int32_t value) = 0;
  virtual int32_t PeekBankByte(int32_t bank, int32_t address) = 0;
};

// The running machine as poke memory.
class TKvMachinePokeMemory : public TKvPokeMemory {
 public:
  explicit TKvMachinePokeMemory(TKorvelEmulator& machine) : machine_(machine) {}
  void PokeBankByte(int32_t bank, int32_t address, int32_t value) override;
  int32_t PeekBankByte(int32_t bank, int32_t address) override;

 private:
  TKorvelEmulator& machine_;
};

// A number typed by the user, -1 when the text is not one. Blanks and control
// characters around it are ignored; an optional sign, then decimal digits or a
// hexadecimal number behind "$", "0x" or "x" (any case), as users of the tool
// have always been able to type ("$FF", "0xff", "xFF"). A decimal outside 32
// bits, or a hexadecimal number over 8 digits' worth, is not a number; a
// hexadecimal number from $80000000 to $FFFFFFFF wraps to a negative value.
int32_t ParsePokeNumber(std::u16string_view text);

// Range tests as unsigned comparisons, so -1 (no number) fails both.
inline bool IsPokeByte(int32_t n) { return static_cast<uint32_t>(n) < 256u; }
inline bool IsPokeAddress(int32_t n) { return static_cast<uint32_t>(n) < 65536u; }

// Where the trainers of the window come from.
struct TKvPokeListLoad {
  std::vector<TKvPokeTrainer> trainers;  // empty on any failure
  std::u16string sourceText;             // what the "Poke file:" box shows
  std::string status;                    // the status line (UTF-8)
};

inline constexpr char kPokeBlockSourceText[] = "(poke block inside the loaded KPK)";
inline constexpr char kNoPokeSourceText[] =
    "No poke file for what is loaded. Use Browse to open a .pok, or set one on the project.";

// True when text is not empty and names an existing regular file (links followed).
bool IsExistingPokeFile(std::u16string_view text);
TKvPokeListLoad LoadPokeListFromFile(std::u16string_view path);
// The poke block of the package loaded in machine (none when machine is null).
TKvPokeListLoad LoadPokeListFromPackage(const TKorvelEmulator* machine);
// The first of the candidate paths that names an existing file, else the
// package: the window's open and retarget (the caller's path) and its Reload
// (the shown file, then the caller's path).
TKvPokeListLoad LoadPokeListFromFirst(const std::vector<std::u16string>& candidates, const TKorvelEmulator* machine);

// One "Apply ticked pokes" click.
struct TKvApplyTickedResult {
  bool valueRefused = false;  // a trainer's value was refused: stop, ticks and status stay
  std::string message;        // the refusal (message box) or the report (status line)
  int32_t applied = 0;
  int32_t verified = 0;
  int32_t skipped = 0;
  int32_t notTaken = 0;
};

// Writes the pokes of the ticked trainers in order. ticked and valueTexts run
// parallel to trainers (missing entries count as unticked / empty). A trainer
// that asks a value takes it from its value text into userValue first; a
// refused value ends the run with what was written above it kept.
TKvApplyTickedResult ApplyTickedPokes(TKvPokeMemory& memory, std::vector<TKvPokeTrainer>& trainers,
                                      const std::vector<bool>& ticked,
                                      const std::vector<std::u16string>& valueTexts);

std::string PokeReportText(int32_t applied, int32_t verified, int32_t skipped, int32_t notTaken);

// One "Apply custom POKE" click: bank is the combo's item index (8 "as
// paged in"). False with the refusal for a message box (nothing written);
// true with the status line once the byte was written and read back.
bool ApplyCustomPoke(TKvPokeMemory& memory, int32_t bank, std::u16string_view addressText,
                     std::u16string_view valueText, std::string& message);

}  // namespace kvl
