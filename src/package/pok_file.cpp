/*
 * Turns the text of a POK file into a list of trainers with their pokes. ParsePokeText goes line
 * by line and has two states: outside a trainer it takes an N line, inside one it takes M and Z
 * lines, and Z closes the trainer and puts it in the list. LoadPokeFile puts the reading and
 * decoding of a file in front of that parser.
 */
#include "package/pok_file.h"

#include <limits>

#include "common/file_io.h"
#include "common/game_file_type.h"
#include "common/text_codec.h"
#include "common/text_file.h"

namespace kvl {

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// Reads [blanks] ["-"] digits at pos. False on a missing digit or a number
// outside 32 bits.
bool ReadNumber(std::u16string_view line, std::size_t& pos, int32_t& out) {
  while (pos < line.size() && IsBlank(line[pos])) ++pos;
  bool negative = false;
  if (pos < line.size() && line[pos] == u'-') {
    negative = true;
    ++pos;
  }
  if (pos >= line.size() || line[pos] < u'0' || line[pos] > u'9') return false;
  // Magnitude up to 2^31 so that -2147483648 still fits.
  const int64_t limit = static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + (negative ? 1 : 0);
  int64_t value = 0;
  while (pos < line.size() && line[pos] >= u'0' && line[pos] <= u'9') {
    value = value * 10 + (line[pos] - u'0');
    // Checking after each digit keeps value far below the 64-bit limit however long the run of
    // digits is: it is at most 2^31 before the next multiplication by ten.
    if (value > limit) return false;
    ++pos;
  }
  out = static_cast<int32_t>(negative ? -value : value);
  return true;
}

std::string LinePrefix(std::size_t n) { return "Line " + std::to_string(n) + ": "; }

}  // namespace

bool ParsePokeText(std::u16string_view text, std::vector<TKvPokeTrainer>& trainers,
                   std::string& message) {
  trainers.clear();
  TKvPokeTrainer working;
  bool open = false;
  std::size_t lineNo = 0;
  std::size_t pos = 0;
  bool failed = false;

  while (pos < text.size() && !failed) {
    // Split at CR LF, LF or a lone CR.
    std::size_t end = pos;
    while (end < text.size() && text[end] != u'\r' && text[end] != u'\n') ++end;
    std::u16string_view line = text.substr(pos, end - pos);
    pos = end;
    if (pos < text.size()) {
      if (text[pos] == u'\r' && pos + 1 < text.size() && text[pos + 1] == u'\n') ++pos;
      ++pos;
    }
    // Blank lines are counted too, so the number in a message matches the line shown by a text
    // editor.
    ++lineNo;

    while (!line.empty() && (IsBlank(line.back()) || line.back() == u'\r')) line.remove_suffix(1);
    if (line.empty()) continue;
    // The marker has to be the very first character. Blanks are trimmed at the end of a line only,
    // so an indented M line is refused.
    const char16_t kind = line[0];
    const std::u16string_view rest = line.substr(1);

    // Y ends the parse in either state, and what follows it is not looked at.
    if (kind == u'Y') break;
    if (!open) {
      if (kind != u'N') {
        message = LinePrefix(lineNo) + "expected a trainer (N) or the end marker (Y).";
        failed = true;
        break;
      }
      working = TKvPokeTrainer{};
      working.name = TrimU16(rest);
      open = true;
      continue;
    }
    if (kind != u'M' && kind != u'Z') {
      message = LinePrefix(lineNo) + "expected a poke line (M or Z).";
      failed = true;
      break;
    }
    TKvPoke poke;
    // ReadNumber moves p on past what it read, so "M 8 35000 0 201" gives bank 8, address 35000,
    // value 0 and original 201. Text after the fourth number is ignored.
    std::size_t p = 0;
    if (!ReadNumber(rest, p, poke.bank) || !ReadNumber(rest, p, poke.address) ||
        !ReadNumber(rest, p, poke.value) || !ReadNumber(rest, p, poke.original)) {
      message = LinePrefix(lineNo) + "expected bank, address, value and original.";
      failed = true;
      break;
    }
    if (poke.bank < 0 || poke.bank > 8) {
      message = LinePrefix(lineNo) + "the bank must be from 0 to 8.";
      failed = true;
      break;
    }
    if (poke.address < 0 || poke.address > 65535) {
      message = LinePrefix(lineNo) + "the address must be from 0 to 65535.";
      failed = true;
      break;
    }
    working.pokes.push_back(poke);
    if (poke.value > 255) working.asksValue = true;
    if (kind == u'Z') {
      trainers.push_back(working);
      open = false;
    }
  }
  if (failed) return false;

  // A last trainer without its Z line, cut off by Y or the end of the text, is kept if it has
  // pokes. After a bad line this is not reached, so the open trainer is dropped.
  if (open && !working.pokes.empty()) trainers.push_back(std::move(working));
  if (trainers.empty()) {
    message = "No pokes found in this file.";
    return false;
  }
  message = std::to_string(trainers.size()) + " pokes loaded.";
  return true;
}

bool LoadPokeFile(const std::filesystem::path& path, std::vector<TKvPokeTrainer>& trainers,
                  std::string& message) {
  std::u16string text;
  std::string error;
  if (!ReadTextFile(path, kPackageFileLimit, text, error)) {
    message = FileErrorText("Could not read", path, error);
    return false;
  }
  return ParsePokeText(text, trainers, message);
}

std::u16string PokeTextFromBlock(ByteView bytes) { return DecodeTextBytes(bytes); }

}  // namespace kvl
