/*
 * Converts a project record to and from its JSON file and supplies the text by which changes are
 * noticed. ToJson writes the members in a fixed order, and savedJson keeps that text from the last
 * save or load; IsModified compares the two, so one function serves both storing and change
 * detection. LoadFromFile fills a fresh record, set up by Clear, and replaces the current one only
 * after its checks have passed. SaveToFile applies the size and background limits of the reader
 * before it writes.
 */
#include "project/game_project.h"

#include <charconv>
#include <limits>
#include <string_view>

#include "common/base64.h"
#include "common/file_io.h"
#include "common/json_text.h"
#include "common/text_codec.h"
#include "common/text_file.h"

namespace kvl {

namespace {

// The comma depends on out holding just the opening brace before the first member, so both the
// project and a background entry must start with exactly one character.
void Key(std::string& out, const char* key) {
  if (out.size() > 1) out += ',';
  out += '"';
  out += key;
  out += "\":";
}

void StringMember(std::string& out, const char* key, const std::u16string& value) {
  Key(out, key);
  AppendJsonString(out, value, true);
}

void NumberMember(std::string& out, const char* key, long long value) {
  Key(out, key);
  out += std::to_string(value);
}

// Does no escaping. It is used for Base64 text, which has no character that JSON would need
// escaped.
void AsciiString(std::string& out, const std::string& ascii) {
  out += '"';
  out += ascii;
  out += '"';
}

// An optional sign and decimal digits that fit 32 bits; anything else gives def.
int32_t ToInt32(const std::string& text, int32_t def) {
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return def;
  long long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return def;
    v = v * 10 + (c - '0');
    // 2147483648 must pass here, since the sign is applied later: with a minus it is the lowest
    // 32-bit value, without one the test below sends it to def. Leaving the loop early also keeps
    // v from overflowing on long input.
    if (v > 2147483648LL) return def;
  }
  if (negative) v = -v;
  if (v > std::numeric_limits<int32_t>::max()) return def;
  return static_cast<int32_t>(v);
}

int32_t NumberOf(const JsonValue& root, const char* key, int32_t def) {
  const JsonValue* v = root.Find(key);
  return v ? ToInt32(v->AsText(), def) : def;
}

// Values a project file can hold: its keys, 100 backgrounds and the
// descriptions fit many times over; a bigger tree is no project of ours.
constexpr std::size_t kMaxProjectJsonValues = 65536;

std::u16string TextOf(const JsonValue& v, const char* key) { return v.MemberU16Text(key); }

std::string TooManyBackgrounds(std::size_t count) {
  return "The project lists " + std::to_string(count) + " backgrounds; a package holds at most " +
         std::to_string(kMaxProjectBackgrounds) + ".";
}

// Takes the word in any mix of ASCII upper and lower case; other text, such as 1 or yes, counts as
// false.
bool EqualsTrueIgnoringCase(const std::string& s) {
  if (s.size() != 4) return false;
  const char* t = "true";
  for (int i = 0; i < 4; ++i) {
    char c = s[static_cast<std::size_t>(i)];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != t[i]) return false;
  }
  return true;
}

// Fills the slots that list already has and does not resize it: extra items in the file are
// ignored, and slots without an item keep their text. The list must therefore have its size before
// the call.
void ReadDescriptions(const JsonValue& root, const char* key, std::vector<std::u16string>& list) {
  const JsonValue* v = root.Find(key);
  if (!v || !v->IsArray()) return;
  for (std::size_t i = 0; i < list.size() && i < v->items.size(); ++i) list[i] = v->items[i].AsU16Text();
}

}  // namespace

void TKvGameProject::Clear() {
  *this = TKvGameProject{};
  machineType = 1;
  kpkFileVer = 1;
  // The fixed sizes matter to ReadDescriptions, which would read nothing into the empty lists of a
  // default-constructed record.
  markerDescriptions.assign(kProjectMarkerCount, std::u16string());
  slotDescriptions.assign(kProjectSlotCount, std::u16string());
  infoImageBudgetKb = kInfoImageDefaultBudgetKb;
}

// A new member that is left out here is not saved, and a change to it goes unnoticed by
// IsModified.
std::string TKvGameProject::ToJson() const {
  std::string out = "{";
  NumberMember(out, "formatVersion", 1);
  StringMember(out, "projectName", projectName);
  StringMember(out, "gameFile", gameFile);
  StringMember(out, "pokeFile", pokeFile);
  StringMember(out, "titleImage", titleImage);
  StringMember(out, "infoImage", infoImage);
  StringMember(out, "infoTextFile", infoTextFile);
  StringMember(out, "gameTitle", gameTitle);
  NumberMember(out, "machineType", machineType);
  NumberMember(out, "kpkFileVer", kpkFileVer);
  NumberMember(out, "titleImageFileType", titleImageFileType);
  NumberMember(out, "infoImageFileType", infoImageFileType);
  NumberMember(out, "textType", textType);
  NumberMember(out, "kpkConfigType", kpkConfigType);
  NumberMember(out, "gameFileType", gameFileType);
  Key(out, "backgrounds");
  out += '[';
  for (std::size_t i = 0; i < backgrounds.size(); ++i) {
    if (i) out += ',';
    std::string entry = "{";
    StringMember(entry, "path", backgrounds[i].path);
    StringMember(entry, "name", backgrounds[i].name);
    NumberMember(entry, "budgetKb", backgrounds[i].budgetKb);
    out += entry + '}';
  }
  out += ']';
  Key(out, "hasCapturedState");
  out += hasCapturedState ? "true" : "false";
  // An empty settings or FX manager blob is left out, whereas fxStateBlob has a fixed size and is
  // written even when it is all zeros.
  if (!settingsBlob.empty()) {
    Key(out, "settingsBlob");
    AsciiString(out, EncodeBase64(settingsBlob));
  }
  Key(out, "fxStateBlob");
  AsciiString(out, EncodeBase64(fxStateBlob));
  if (!fxManagerBlob.empty()) {
    Key(out, "fxManagerBlob");
    AsciiString(out, EncodeBase64(fxManagerBlob));
  }
  for (const auto& [key, list] : {std::pair{"markerDescriptions", &markerDescriptions},
                                  std::pair{"slotDescriptions", &slotDescriptions}}) {
    Key(out, key);
    out += '[';
    for (std::size_t i = 0; i < list->size(); ++i) {
      if (i) out += ',';
      AppendJsonString(out, (*list)[i], true);
    }
    out += ']';
  }
  StringMember(out, "atStartDescription", atStartDescription);
  NumberMember(out, "infoImageBudgetKb", infoImageBudgetKb);
  out += '}';
  return out;
}

bool TKvGameProject::SaveToFile(const std::u16string& path, std::string& message) {
  // What the reader would refuse is not written: the file must open again.
  if (backgrounds.size() > kMaxProjectBackgrounds) {
    message = TooManyBackgrounds(backgrounds.size());
    return false;
  }
  std::string json = ToJson();
  if (json.size() > kMaxProjectFileBytes) {
    message = "The project is too large to save: its file would be " + std::to_string(json.size()) +
              " bytes, and at most " + std::to_string(kMaxProjectFileBytes) + " can be opened.";
    return false;
  }
  std::string error;
  if (!WriteFileAtomic(PathFromU16(path), ByteView(reinterpret_cast<const uint8_t*>(json.data()), json.size()),
                       error)) {
    message = FileErrorText({}, PathFromU16(path), error);
    return false;
  }
  // Path and saved text change only after the write succeeded, so a failed save does not make a
  // modified project look saved. json may be moved now because the write, which used a view into
  // it, is done.
  projectPath = path;
  savedJson = std::move(json);
  return true;
}

bool TKvGameProject::LoadFromFile(const std::u16string& path, std::string& message) {
  // Whatever is wrong, the file is named once, for the caller's own words.
  auto refuse = [&](std::string_view reason) {
    message = FileErrorText({}, PathFromU16(path), reason);
    return false;
  };
  std::u16string text;
  std::string error;
  if (!ReadTextFile(PathFromU16(path), kMaxProjectFileBytes, text, error)) return refuse(error);
  JsonValue root;
  if (!ParseJson(Utf16ToUtf8(text), root, error, kMaxProjectJsonValues) || !root.IsObject())
    return refuse(error == kJsonTooManyValues ? "Invalid project file: it holds more entries than a project can."
                                              : "Invalid project file.");
  if (const JsonValue* list = root.Find("backgrounds"); list && list->IsArray()) {
    std::size_t count = 0;
    // Counts objects alone, since the loop that fills the list skips other items: 100 objects and
    // 5 strings are accepted, 101 objects are not.
    for (const JsonValue& item : list->items) count += item.IsObject() ? 1 : 0;
    if (count > kMaxProjectBackgrounds) return refuse(TooManyBackgrounds(count));
  }

  TKvGameProject p;
  p.Clear();
  p.projectName = TextOf(root, "projectName");
  p.gameFile = TextOf(root, "gameFile");
  p.pokeFile = TextOf(root, "pokeFile");
  p.titleImage = TextOf(root, "titleImage");
  p.infoImage = TextOf(root, "infoImage");
  p.infoTextFile = TextOf(root, "infoTextFile");
  p.gameTitle = TextOf(root, "gameTitle");
  p.atStartDescription = TextOf(root, "atStartDescription");
  // A number other than 0 becomes 1, as does a missing or unreadable one.
  p.machineType = NumberOf(root, "machineType", 1) == 0 ? 0 : 1;
  p.kpkFileVer = static_cast<uint8_t>(NumberOf(root, "kpkFileVer", 1));
  p.titleImageFileType = static_cast<uint8_t>(NumberOf(root, "titleImageFileType", 0));
  p.infoImageFileType = static_cast<uint8_t>(NumberOf(root, "infoImageFileType", 0));
  p.textType = static_cast<uint8_t>(NumberOf(root, "textType", 0));
  p.kpkConfigType = static_cast<uint8_t>(NumberOf(root, "kpkConfigType", 0));
  p.gameFileType = static_cast<uint8_t>(NumberOf(root, "gameFileType", 0));
  if (const JsonValue* list = root.Find("backgrounds"); list && list->IsArray()) {
    for (const JsonValue& item : list->items) {
      if (!item.IsObject()) continue;
      p.backgrounds.push_back(
          {TextOf(item, "path"), TextOf(item, "name"), NumberOf(item, "budgetKb", kBackgroundDefaultBudgetKb)});
    }
  }
  p.hasCapturedState = EqualsTrueIgnoringCase(root.MemberText("hasCapturedState"));
  p.settingsBlob = DecodeBase64IgnoringWhitespace(root.MemberText("settingsBlob"));
  p.fxManagerBlob = DecodeBase64IgnoringWhitespace(root.MemberText("fxManagerBlob"));
  ByteBuffer fx = DecodeBase64IgnoringWhitespace(root.MemberText("fxStateBlob"));
  // A blob of another length is ignored and the zeros set by Clear stay. Without the test a longer
  // one would be copied past the end of the array.
  if (fx.size() == kFxStateBytes) std::copy(fx.begin(), fx.end(), p.fxStateBlob.begin());
  ReadDescriptions(root, "markerDescriptions", p.markerDescriptions);
  ReadDescriptions(root, "slotDescriptions", p.slotDescriptions);
  p.infoImageBudgetKb = NumberOf(root, "infoImageBudgetKb", kInfoImageDefaultBudgetKb);
  p.projectPath = path;
  // Taken from the record and not from the file's text. Otherwise a file with extra spaces,
  // another member order or a missing member would count as modified right after opening.
  p.savedJson = p.ToJson();
  *this = std::move(p);
  return true;
}

}  // namespace kvl
