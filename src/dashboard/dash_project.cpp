/*
 * Turns a dashboard project into JSON text and back, and supplies the path key and existence test
 * that tell packages apart and find missing ones. Saving builds the whole text, checks it against
 * the size limit that loading applies, writes it, and only then records the path. Loading goes
 * from bytes through UTF-8 and JSON checks into a separate project, which replaces the current one
 * in the last step.
 */
#include "dashboard/dash_project.h"

#include <set>
#include <string>
#include <string_view>
#include <system_error>

#include "common/file_io.h"
#include "common/json_text.h"
#include "common/text_codec.h"

namespace kvl {

namespace {

constexpr const char* kNl = "\r\n";
constexpr const char* kSaveFailed = "Could not save the project: ";

void Indent(std::string& out, int level) { out.append(static_cast<std::size_t>(level) * 2, ' '); }

// The key goes out unescaped, so it must be plain text without quotes or backslashes; names and
// paths go through AppendJsonString instead.
void Member(std::string& out, int level, const char* key) {
  Indent(out, level);
  out += '"';
  out += key;
  out += "\": ";
}

// A file the program writes (at most 4 MiB, 23 bytes or more a value) holds
// fewer than 190000 values; more is no project of ours.
constexpr std::size_t kMaxDashJsonValues = 1u << 18;

// A missing member counts as true, the same default as in TKvDashboard. A present one is judged by
// its text, so "TRUE" and "1" switch the icon on and other text switches it off.
bool ShowFirstIconFrom(const JsonValue* v) {
  if (!v) return true;
  std::u16string t = AsciiLower(v->AsU16Text());
  return t == u"true" || t == u"1";
}

}  // namespace

std::u16string AsciiLower(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return out;
}

// For comparison only: " /Games/A.KPK " gives "/games/a.kpk", which a case-sensitive disk may not
// find, so files are opened by the stored path.
std::u16string DashPackageKey(std::u16string_view path) { return AsciiLower(TrimU16(path)); }

// A status that cannot be read, as with a broken link, gives false just as an absent file does.
bool DashPackageFileExists(const std::u16string& path) {
  std::error_code ec;
  auto st = std::filesystem::status(PathFromU16(path), ec);  // follows links
  // A folder, pipe or device is no package.
  return !ec && std::filesystem::is_regular_file(st);
}

void TKvDashProject::Clear() {
  projectName.clear();
  filePath.clear();
  dashboards.clear();
}

std::string TKvDashProject::ToFileText() const {
  std::string out = "\xEF\xBB\xBF";
  out += "{";
  out += kNl;
  // LoadFromFile reads neither this member nor "version", so changing them does not affect what it
  // accepts.
  Member(out, 1, "type");
  out += "true,";
  out += kNl;
  Member(out, 1, "version");
  out += "true,";
  out += kNl;
  Member(out, 1, "projectName");
  AppendJsonString(out, projectName);
  out += ",";
  out += kNl;
  Member(out, 1, "dashboards");
  out += "[";
  out += kNl;
  for (std::size_t d = 0; d < dashboards.size(); ++d) {
    const TKvDashboard& db = dashboards[d];
    Indent(out, 2);
    out += "{";
    out += kNl;
    Member(out, 3, "name");
    AppendJsonString(out, db.name);
    out += ",";
    out += kNl;
    Member(out, 3, "showFirstIcon");
    out += db.showFirstIcon ? "true," : "false,";
    out += kNl;
    Member(out, 3, "games");
    out += "[";
    out += kNl;
    for (std::size_t g = 0; g < db.games.size(); ++g) {
      const TKvDashGame& game = db.games[g];
      Indent(out, 4);
      out += "{";
      out += kNl;
      Member(out, 5, "path");
      AppendJsonString(out, game.path);
      // An empty title is left out. The comma after the path is therefore written here, once it is
      // known that another member follows.
      if (!game.title.empty()) {
        out += ",";
        out += kNl;
        Member(out, 5, "title");
        AppendJsonString(out, game.title);
      }
      out += kNl;
      Indent(out, 4);
      // JSON allows no comma after the last element: of three games, g = 0 and 1 end in "}," and g
      // = 2 in "}".
      out += g + 1 < db.games.size() ? "}," : "}";
      out += kNl;
    }
    Indent(out, 3);
    out += "]";
    out += kNl;
    Indent(out, 2);
    out += d + 1 < dashboards.size() ? "}," : "}";
    out += kNl;
  }
  Indent(out, 1);
  out += "]";
  out += kNl;
  out += "}";
  out += kNl;
  return out;
}

bool TKvDashProject::SaveToFile(const std::u16string& path, std::string& errorText) {
  std::string text = ToFileText();
  // Tested before the write, so a refused save leaves an existing file at path as it was.
  if (text.size() > kMaxDashProjectFileBytes) {
    errorText = std::string(kSaveFailed) + "its file would be " + std::to_string(text.size()) +
                " bytes, and at most " + std::to_string(kMaxDashProjectFileBytes) + " can be opened.";
    return false;
  }
  std::string error;
  if (!WriteFileAtomic(PathFromU16(path),
                       ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()), error)) {
    errorText = std::string(kSaveFailed) + FileErrorText({}, PathFromU16(path), error);
    return false;
  }
  // Set only after the write succeeded; a failed save keeps the project tied to its earlier file.
  filePath = path;
  return true;
}

bool TKvDashProject::LoadFromFile(const std::u16string& path, std::string& errorText) {
  // Every refusal names the file once, after the same words.
  auto refuse = [&](std::string_view reason) {
    errorText = "Could not open the project: " + FileErrorText({}, PathFromU16(path), reason);
    return false;
  };
  ByteBuffer bytes;
  std::string error;
  if (ReadWholeFile(PathFromU16(path), kMaxDashProjectFileBytes, bytes, error) != ReadStatus::Ok)
    return refuse(error);
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // The byte-order mark is optional on reading, and is removed so that the parser starts at the
  // JSON itself.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  if (!IsValidUtf8(text)) return refuse("The file is not valid UTF-8 text.");
  JsonValue root;
  if (!ParseJson(text, root, error, kMaxDashJsonValues) || !root.IsObject())
    return refuse(error == kJsonTooManyValues ? error : "This does not look like a dashboard project file.");

  TKvDashProject loaded;
  loaded.projectName = root.MemberU16Text("projectName");
  // A missing or mistyped list gives a project without dashboards, not a refusal; list items that
  // are not objects are passed over in the same way.
  if (const JsonValue* list = root.Find("dashboards"); list && list->IsArray()) {
    for (const JsonValue& item : list->items) {
      if (!item.IsObject()) continue;
      TKvDashboard db;
      db.name = item.MemberU16Text("name");
      db.showFirstIcon = ShowFirstIconFrom(item.Find("showFirstIcon"));
      if (const JsonValue* games = item.Find("games"); games && games->IsArray()) {
        for (const JsonValue& g : games->items) {
          if (!g.IsObject()) continue;
          TKvDashGame game{g.MemberU16Text("path"), g.MemberU16Text("title")};
          // Keeps the rule that a loaded game has a path. A dashboard whose games all drop out
          // still stays in the list.
          if (!game.path.empty()) db.games.push_back(std::move(game));
        }
      }
      loaded.dashboards.push_back(std::move(db));
    }
  }
  loaded.filePath = path;
  *this = std::move(loaded);
  return true;
}

// Existence is tested before the key is recorded, and the order matters: with A.kpk present and
// a.kpk absent on a case-sensitive disk, recording first would let A.kpk take the shared key and
// hide the missing one.
void TKvDashProject::FindMissingGames(std::vector<std::u16string>& missing) const {
  missing.clear();
  std::set<std::u16string> keys;
  for (const TKvDashboard& db : dashboards)
    for (const TKvDashGame& g : db.games)
      if (!DashPackageFileExists(g.path) && keys.insert(DashPackageKey(g.path)).second) missing.push_back(g.path);
}

}  // namespace kvl
