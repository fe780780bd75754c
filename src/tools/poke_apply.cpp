/*
 * Loads trainer lists, reads typed numbers and writes pokes into banked memory. A list comes from
 * the first candidate path that is an existing file, or else from the poke block of the loaded
 * package. Both ways of poking parse the typed text with ParsePokeNumber, test its range, write
 * through TKvPokeMemory and read the byte back at once, so the message tells what the memory
 * really holds. Failures are reported as text in the results, not thrown.
 */
#include "tools/poke_apply.h"

#include <system_error>

#include "common/text_codec.h"
#include "emulator/korvel_emulator.h"

namespace kvl {

void TKvMachinePokeMemory::PokeBankByte(int32_t bank, int32_t address, int32_t value) {
  // A negative bank becomes a huge one, which the machine leaves alone.
  machine_.PokeBankByte(static_cast<uint32_t>(bank), static_cast<uint16_t>(address), static_cast<uint8_t>(value));
}

// Narrows bank and address as the write does, so that the read-back looks at the same place.
int32_t TKvMachinePokeMemory::PeekBankByte(int32_t bank, int32_t address) {
  return machine_.PeekBankByte(static_cast<uint32_t>(bank), static_cast<uint16_t>(address));
}

namespace {

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

}  // namespace

// Takes off blanks, sign and prefix in that order, so "-$10" is read but "$-10" is not. A typed
// "-1" gives the same result as text that is no number; callers need not tell them apart, as both
// fail the range tests.
int32_t ParsePokeNumber(std::u16string_view text) {
  constexpr int32_t kNone = -1;
  // s is a view into this string, which therefore has to stay alive until the digits are read.
  const std::u16string trimmed = TrimU16(text);
  std::u16string_view s = trimmed;
  bool negative = false;
  if (!s.empty() && (s[0] == u'+' || s[0] == u'-')) {
    negative = s[0] == u'-';
    s.remove_prefix(1);
  }
  bool hex = false;
  if (!s.empty() && s[0] == u'$') {
    hex = true;
    s.remove_prefix(1);
  } else if (s.size() >= 2 && s[0] == u'0' && (s[1] == u'x' || s[1] == u'X')) {
    hex = true;
    s.remove_prefix(2);
  } else if (!s.empty() && (s[0] == u'x' || s[0] == u'X')) {
    hex = true;
    s.remove_prefix(1);
  }
  // A sign or prefix with nothing behind it, such as "-" or "0x", is not a number.
  if (s.empty()) return kNone;
  int64_t magnitude = 0;
  for (char16_t c : s) {
    const int d = hex ? HexDigit(c) : (c >= u'0' && c <= u'9' ? c - u'0' : -1);
    if (d < 0) return kNone;
    magnitude = magnitude * (hex ? 16 : 10) + d;
    // Tested after each digit, so that a very long text cannot overflow the 64-bit sum.
    if (magnitude > 0xFFFFFFFFLL) return kNone;
  }
  if (hex) {
    const auto bits = static_cast<uint32_t>(magnitude);
    // Negating as unsigned wraps without signed overflow: "-$1" becomes 0xFFFFFFFF and so -1, and
    // "$FFFFFFFF" gives -1 too.
    return static_cast<int32_t>(negative ? 0u - bits : bits);
  }
  // The range is tested after the sign is applied, which lets -2147483648 through while 2147483648
  // is refused.
  const int64_t value = negative ? -magnitude : magnitude;
  if (value < INT32_MIN || value > INT32_MAX) return kNone;
  return static_cast<int32_t>(value);
}

bool IsExistingPokeFile(std::u16string_view text) {
  if (text.empty()) return false;
  std::error_code ec;
  // With the error code overload a path that cannot be examined counts as not existing instead of
  // throwing.
  return std::filesystem::is_regular_file(PathFromU16(text), ec);
}

TKvPokeListLoad LoadPokeListFromFile(std::u16string_view path) {
  TKvPokeListLoad load;
  load.sourceText = std::u16string(path);
  // A failed load may leave some trainers behind; they are cleared so that none can be applied,
  // while status keeps the reason.
  if (!LoadPokeFile(PathFromU16(path), load.trainers, load.status)) load.trainers.clear();
  return load;
}

TKvPokeListLoad LoadPokeListFromPackage(const TKorvelEmulator* machine) {
  TKvPokeListLoad load;
  const uint8_t* data = nullptr;
  int32_t length = 0;
  if (machine && machine->FindKpkPokeBlock(data, length) && data && length > 0) {
    const std::u16string text = PokeTextFromBlock(ByteView(data, static_cast<std::size_t>(length)));
    // When the block does not parse, the source text is still set, so the window shows where the
    // status comes from.
    if (!ParsePokeText(text, load.trainers, load.status)) load.trainers.clear();
    load.sourceText = Utf8ToUtf16(kPokeBlockSourceText);
  } else {
    load.status = kNoPokeSourceText;
  }
  return load;
}

TKvPokeListLoad LoadPokeListFromFirst(const std::vector<std::u16string>& candidates, const TKorvelEmulator* machine) {
  for (const std::u16string& path : candidates) {
    // The search ends at the first existing file, even if it then fails to load; later candidates
    // and the package are not tried.
    if (IsExistingPokeFile(path)) return LoadPokeListFromFile(path);
  }
  return LoadPokeListFromPackage(machine);
}

std::string PokeReportText(int32_t applied, int32_t verified, int32_t skipped, int32_t notTaken) {
  std::string text = "Applied " + std::to_string(applied) + " poke(s), " + std::to_string(verified) +
                     " byte(s) written and verified.";
  if (skipped > 0) text += "  " + std::to_string(skipped) + " skipped (ROM or bad bank).";
  if (notTaken > 0) text += "  " + std::to_string(notTaken) + " did NOT take - the byte read back differently.";
  return text;
}

TKvApplyTickedResult ApplyTickedPokes(TKvPokeMemory& memory, std::vector<TKvPokeTrainer>& trainers,
                                      const std::vector<bool>& ticked,
                                      const std::vector<std::u16string>& valueTexts) {
  TKvApplyTickedResult r;
  for (std::size_t i = 0; i < trainers.size(); ++i) {
    if (i >= ticked.size() || !ticked[i]) continue;
    TKvPokeTrainer& t = trainers[i];
    if (t.asksValue) {
      const int32_t typed = ParsePokeNumber(i < valueTexts.size() ? std::u16string_view(valueTexts[i]) : u"");
      // Refused before any poke of this trainer is written, so a trainer is never applied with a
      // bad typed value.
      if (!IsPokeByte(typed)) {
        r.valueRefused = true;
        r.message = "\"" + Utf16ToUtf8(t.name) + "\" needs a value between 0 and 255.";
        return r;
      }
      t.userValue = typed;
    }
    for (const TKvPoke& p : t.pokes) {
      // A stored value over 255 stands for the user's value: 256 with a userValue of 99 writes 99.
      const int32_t value = p.value > 255 ? t.userValue : p.value;
      // Bank 8 below 0x4000 is ROM; other banks outside 0..8 are no memory.
      const bool writable = (p.bank >= 0 && p.bank <= 7) || (p.bank == 8 && (p.address & 0xC000) != 0);
      if (!writable) {
        ++r.skipped;
        continue;
      }
      // Each byte is verified before the next write, so a later poke to the same address cannot
      // spoil the count of an earlier one.
      memory.PokeBankByte(p.bank, p.address, value);
      if (memory.PeekBankByte(p.bank, p.address) == (value & 0xFF)) ++r.verified;
      else ++r.notTaken;
    }
    // Counts trainers, not bytes, and includes one whose pokes were all skipped.
    ++r.applied;
  }
  r.message = PokeReportText(r.applied, r.verified, r.skipped, r.notTaken);
  return r;
}

bool ApplyCustomPoke(TKvPokeMemory& memory, int32_t bank, std::u16string_view addressText,
                     std::u16string_view valueText, std::string& message) {
  const int32_t address = ParsePokeNumber(addressText);
  const int32_t value = ParsePokeNumber(valueText);
  if (!IsPokeAddress(address)) {
    message = "Address must be between 0 and 65535.";
    return false;
  }
  if (!IsPokeByte(value)) {
    message = "Value must be between 0 and 255.";
    return false;
  }
  // The address is known to be within 0 to 65535 here. 16383 is refused and 16384, the first
  // address above the ROM, is allowed.
  if (bank == 8 && address <= 16383) {
    message =
        "Addresses below 16384 are ROM, and the console refuses to poke them when the bank is \"as paged in\"."
        "\r\n\r\nPick a RAM page 0-7 if you really mean to write there.";
    return false;
  }
  memory.PokeBankByte(bank, address, value);
  const int32_t read = memory.PeekBankByte(bank, address);
  const std::string where = "bank " + std::to_string(bank) + ", address " + std::to_string(address);
  // No mask is needed, as value has passed the byte test. A mismatch changes only the text; the
  // result is still true because the write was made.
  if (read == value) message = "Poked " + where + " with " + std::to_string(value) + " (verified).";
  else message = "Wrote " + where + " but it reads back as " + std::to_string(read) + ".";
  return true;
}

}  // namespace kvl
