/*
 * Checks how a game project record is turned into JSON text, saved, loaded and compared with its
 * last saved state. Most tests write a file into a temporary folder, load it into a fresh record
 * and compare fields or the bytes of a second save. Whether a record is modified depends on its
 * current JSON against the text remembered at the last successful save or load, so a failed save
 * or load must leave both the record and that memory as they were. The limits on file size and
 * background count are tested from both sides, so that whatever can be saved can also be opened
 * again.
 */
#include "project/game_project.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/file_io.h"
#include "common/text_codec.h"
#include "support/temp_dir.h"

using namespace kvl;
namespace fs = std::filesystem;

namespace {

struct ProjectFiles : ::testing::Test {
  kvl::test::TempDir tmp;
  // Initialised from tmp, so it must stay declared after it.
  const fs::path dir = tmp.path();
  std::u16string P(const std::string& name) const { return Utf8ToUtf16((dir / name).string()); }
  void Write(const std::string& name, const std::string& bytes) const { kvl::test::WriteStringToFile(dir / name, bytes); }
  std::string Read(const std::string& name) const { return kvl::test::ReadFileToString(dir / name); }
  // Writes json as a project file and loads it into a new record. Each call overwrites the same
  // t.kvlproj. A failed load is reported but does not stop the test, and the record is returned
  // all the same.
  TKvGameProject Load(const std::string& json) {
    Write("t.kvlproj", json);
    TKvGameProject p;
    std::string msg;
    EXPECT_TRUE(p.LoadFromFile(P("t.kvlproj"), msg)) << json << msg;
    return p;
  }
};

// The exact text of a cleared record, key order included. The state blob is 99 zero bytes, which
// Base64 writes as 99 / 3 * 4 = 132 letters A. settingsBlob and fxManagerBlob have no key at all
// here, while RichProject's text has both.
std::string ClearedJson() {
  std::string markers, slots;
  for (int i = 0; i < 50; ++i) markers += i ? ",\"\"" : "\"\"";
  for (int i = 0; i < 10; ++i) slots += i ? ",\"\"" : "\"\"";
  return "{\"formatVersion\":1,\"projectName\":\"\",\"gameFile\":\"\",\"pokeFile\":\"\",\"titleImage\":\"\","
         "\"infoImage\":\"\",\"infoTextFile\":\"\",\"gameTitle\":\"\",\"machineType\":1,\"kpkFileVer\":1,"
         "\"titleImageFileType\":0,\"infoImageFileType\":0,\"textType\":0,\"kpkConfigType\":0,\"gameFileType\":0,"
         "\"backgrounds\":[],\"hasCapturedState\":false,\"fxStateBlob\":\"" +
         std::string(132, 'A') + "\",\"markerDescriptions\":[" + markers + "],\"slotDescriptions\":[" + slots +
         "],\"atStartDescription\":\"\",\"infoImageBudgetKb\":200}";
}

// A record with awkward values in many fields: quotes, control characters, a character outside the
// 16-bit range, both kinds of slash, an empty background name and a negative budget.
TKvGameProject RichProject() {
  TKvGameProject p;
  p.Clear();
  p.projectName = u"J\u00f6rg's \"Game\" \u20ac \U0001F600";
  p.gameFile = u"/home/u/games/game.tap";
  p.pokeFile = u"C:\\pokes\\g.pok";
  p.gameTitle = u"Title\twith\ncontrols\x01";
  p.machineType = 0;
  p.kpkFileVer = 3;
  p.gameFileType = 2;
  p.backgrounds = {{u"/bg/one.jpg", u"One", 120}, {u"/bg/two.jpg", u"", -5}};
  p.hasCapturedState = true;
  p.settingsBlob = ByteBuffer(315, 0x5A);
  // The cast keeps the low byte, so the values vary along the blob (index 37 gives 259, stored as
  // 3) and a shifted or reordered byte would show.
  for (std::size_t i = 0; i < p.fxStateBlob.size(); ++i) p.fxStateBlob[i] = static_cast<uint8_t>(i * 7);
  p.fxManagerBlob = ByteBuffer(3034, 0xFF);
  p.markerDescriptions[3] = u"marker three";
  p.slotDescriptions[9] = u"last slot";
  p.atStartDescription = u"at start";
  p.infoImageBudgetKb = 150;
  return p;
}

}  // namespace

TEST_F(ProjectFiles, ClearedRecordGoldenTextAndRoundTrips) {
  TKvGameProject p;
  p.Clear();
  EXPECT_EQ(p.ToJson(), ClearedJson());
  EXPECT_TRUE(p.IsModified());  // never saved
  std::string msg;
  ASSERT_TRUE(p.SaveToFile(P("a.kvlproj"), msg)) << msg;
  EXPECT_EQ(Read("a.kvlproj"), ClearedJson());
  EXPECT_FALSE(p.IsModified());

  // One record that has been saved and one that never was; src stays untouched as the reference
  // for the field checks.
  for (const TKvGameProject& src : {p, RichProject()}) {
    TKvGameProject s = src;
    ASSERT_TRUE(s.SaveToFile(P("b.kvlproj"), msg));
    TKvGameProject q;
    ASSERT_TRUE(q.LoadFromFile(P("b.kvlproj"), msg)) << msg;
    EXPECT_FALSE(q.IsModified());
    ASSERT_TRUE(q.SaveToFile(P("c.kvlproj"), msg));
    // Saving what was loaded must give the same bytes, so that opening and saving a project never
    // alters its file.
    EXPECT_EQ(Read("b.kvlproj"), Read("c.kvlproj"));
    EXPECT_EQ(q.projectName, src.projectName);
    EXPECT_EQ(q.gameTitle, src.gameTitle);
    EXPECT_EQ(q.backgrounds, src.backgrounds);
    EXPECT_EQ(q.settingsBlob, src.settingsBlob);
    EXPECT_EQ(q.fxStateBlob, src.fxStateBlob);
    EXPECT_EQ(q.fxManagerBlob, src.fxManagerBlob);
    EXPECT_EQ(q.markerDescriptions, src.markerDescriptions);
  }
}

TEST_F(ProjectFiles, WriterEscapesToSevenBitAscii) {
  TKvGameProject p = RichProject();
  std::string json = p.ToJson();
  // Control characters must be escaped as well, so the whole JSON is a single line.
  for (char c : json) ASSERT_TRUE(static_cast<unsigned char>(c) < 0x80 && c >= 0x20) << json;
  // The last character, U+1F600, lies above U+FFFF and is written as its two surrogates, D83D and
  // DE00, with upper-case digits.
  EXPECT_NE(json.find(R"("projectName":"J\u00F6rg's \"Game\" \u20AC \uD83D\uDE00")"), std::string::npos);
  EXPECT_NE(json.find(R"("gameFile":"\/home\/u\/games\/game.tap")"), std::string::npos);
  EXPECT_NE(json.find(R"("pokeFile":"C:\\pokes\\g.pok")"), std::string::npos);
  EXPECT_NE(json.find(R"("gameTitle":"Title\twith\ncontrols\u0001")"), std::string::npos);
  EXPECT_NE(json.find(R"("backgrounds":[{"path":"\/bg\/one.jpg","name":"One","budgetKb":120},{"path":"\/bg\/two.jpg","name":"","budgetKb":-5}])"),
            std::string::npos);
  // Three bytes 0x5A split into the six-bit values 22, 37, 41 and 26, the letters W, l, p and a,
  // which then repeat.
  EXPECT_NE(json.find("\"settingsBlob\":\"WlpaWlpa"), std::string::npos);
  EXPECT_NE(json.find(R"("fxManagerBlob":")"), std::string::npos);
}

TEST_F(ProjectFiles, ModifiedFollowsTheSavedText) {
  TKvGameProject p = RichProject();
  std::string msg;
  ASSERT_TRUE(p.SaveToFile(P("m.kvlproj"), msg));
  // The path is not part of the JSON, so a change to it does not count as a modification.
  p.projectPath = u"/elsewhere.kvlproj";
  EXPECT_FALSE(p.IsModified());
  p.gameTitle += u"!";
  EXPECT_TRUE(p.IsModified());
  // Taking the edit back makes the record unmodified again, because texts are compared and no flag
  // is kept that an edit would set for good.
  p.gameTitle.pop_back();
  EXPECT_FALSE(p.IsModified());
}

TEST_F(ProjectFiles, ReaderRules) {
  EXPECT_EQ(Load("{}").ToJson(), ClearedJson());
  // The file holds just {} while the record's own text is the full JSON, so the comparison is made
  // with the text the loaded record would write, not with the file's bytes.
  EXPECT_FALSE(Load("{}").IsModified());
  EXPECT_EQ(Load("{}").projectPath, P("t.kvlproj"));

  struct IntCase { const char* json; int32_t machine; uint8_t ver; };
  // A machineType of 5, -1, 1.5 or beyond 32 bits becomes the default 1, while the string "0" is
  // read as a number. kpkFileVer keeps the low byte of an integer, so 256 gives 0 and -1 gives
  // 255, but 1e2 is not taken as 100 and leaves the default. Of a repeated key the first one
  // counts.
  const IntCase ints[] = {
      {R"({"machineType":5,"kpkFileVer":257})", 1, 1},
      {R"({"machineType":-1,"kpkFileVer":256})", 1, 0},
      {R"({"machineType":"0","kpkFileVer":"7"})", 0, 7},
      {R"({"machineType":1.5,"kpkFileVer":1e2})", 1, 1},
      {R"({"machineType":0,"machineType":1,"MachineType":1})", 0, 1},
      {R"({"machineType":99999999999,"kpkFileVer":-1})", 1, 255},
  };
  for (const IntCase& c : ints) {
    TKvGameProject p = Load(c.json);
    EXPECT_EQ(p.machineType, c.machine) << c.json;
    EXPECT_EQ(p.kpkFileVer, c.ver) << c.json;
  }

  // The word true counts as a string too, whatever the case of its first letter; the number 1 and
  // other words give false.
  struct BoolCase { const char* json; bool captured; };
  for (const BoolCase& c : {BoolCase{R"({"hasCapturedState":"True"})", true}, BoolCase{R"({"hasCapturedState":true})", true},
                            BoolCase{R"({"hasCapturedState":1})", false}, BoolCase{R"({"hasCapturedState":"yes"})", false}})
    EXPECT_EQ(Load(c.json).hasCapturedState, c.captured) << c.json;

  // White space inside Base64 is skipped: three full groups and AAA= make 3 * 3 + 2 = 11 bytes.
  // Each B stands for the value 1, so the first state byte is 000001 followed by 00, which is
  // 0x04. Text that is not Base64 leaves the blob empty.
  TKvGameProject blobs = Load(R"({"fxStateBlob":")" + std::string(132, 'B') + R"(","settingsBlob":"AAAA AAAA\r\nAAAA\tAAA=","fxManagerBlob":"  ***  "})");
  EXPECT_EQ(blobs.fxStateBlob[0], 0x04);
  EXPECT_EQ(blobs.settingsBlob.size(), 11u);
  EXPECT_TRUE(blobs.fxManagerBlob.empty());
  // A state blob that does not decode to exactly 99 bytes is dropped whole, neither padded nor
  // cut. The longer text has 33 full groups and one more byte from Bg==, 100 in all.
  for (int len : {98, 100}) {
    std::string b64 = len == 98 ? std::string(130, 'B') + "==" : std::string(132, 'B') + "Bg==";
    TKvGameProject p = Load(R"({"fxStateBlob":")" + b64 + "\"}");
    EXPECT_EQ(p.fxStateBlob, (std::array<uint8_t, 99>{})) << len;
  }

  std::string many = "[";
  for (int i = 0; i < 60; ++i) many += (i ? ",\"m" : "\"m") + std::to_string(i) + "\"";
  many += "]";
  // Both lists always end up at their fixed lengths: 60 markers are cut to 50, and three slots are
  // filled up to 10 with empty strings. Numbers and null become their text.
  TKvGameProject d = Load(R"({"markerDescriptions":)" + many + R"(,"slotDescriptions":["a",2,null]})");
  ASSERT_EQ(d.markerDescriptions.size(), 50u);
  EXPECT_EQ(d.markerDescriptions[49], u"m49");
  EXPECT_EQ(d.slotDescriptions, (std::vector<std::u16string>{u"a", u"2", u"null", u"", u"", u"", u"", u"", u"", u""}));

  TKvGameProject bg = Load(R"({"backgrounds":[{"path":"a"},7,{"path":"b","budgetKb":"90","name":{}}]})");
  // The 7 is no object and is skipped without leaving a gap. A missing budget becomes 120, a
  // budget given as a string is read, and a name that is an object becomes empty.
  EXPECT_EQ(bg.backgrounds, (std::vector<TKvBackgroundEntry>{{u"a", u"", 120}, {u"b", u"", 90}}));
  EXPECT_EQ(Load(R"({"infoImageBudgetKb":-3})").infoImageBudgetKb, -3);
}

TEST_F(ProjectFiles, EncodingsByByteOrderMark) {
  // The same object as UTF-8 with BOM, UTF-16 LE and BE with BOM, and Windows-1252 without.
  std::u16string name = u"Caf\u00e9";
  std::string utf8 = "{\"projectName\":\"Caf\xC3\xA9\"}";
  std::string le = "\xFF\xFE", be = "\xFE\xFF";
  // Writes each unit in both byte orders, so é is E9 00 in the first string and 00 E9 in the
  // second.
  for (char16_t c : Utf8ToUtf16(utf8)) {
    le += static_cast<char>(c & 0xFF);
    le += static_cast<char>(c >> 8);
    be += static_cast<char>(c >> 8);
    be += static_cast<char>(c & 0xFF);
  }
  for (const std::string& bytes : {"\xEF\xBB\xBF" + utf8, le, be, std::string("{\"projectName\":\"Caf\xE9\"}")})
    EXPECT_EQ(Load(bytes).projectName, name);
}

TEST_F(ProjectFiles, RefusalsLeaveRecordUnchanged) {
  TKvGameProject p = RichProject();
  std::string msg;
  ASSERT_TRUE(p.SaveToFile(P("keep.kvlproj"), msg));
  const std::string before = p.ToJson();
  // Nothing at all, roots that are not objects, plain text, an object cut short, and a mark with
  // no text after it.
  for (const std::string bad : {"", "[1]", "42", "not json", "{\"a\":", "\xEF\xBB\xBF"}) {
    Write("bad.kvlproj", bad);
    EXPECT_FALSE(p.LoadFromFile(P("bad.kvlproj"), msg));
    EXPECT_EQ(msg, (dir / "bad.kvlproj").string() + ": Invalid project file.");  // for the caller's words
    // A load may change the record only once the whole file has been accepted; otherwise a bad
    // file would destroy the project that is open.
    EXPECT_EQ(p.ToJson(), before);
    EXPECT_EQ(p.projectPath, P("keep.kvlproj"));
  }
  msg.clear();
  EXPECT_FALSE(p.LoadFromFile(P("missing.kvlproj"), msg));
  EXPECT_EQ(msg, (dir / "missing.kvlproj").string() + ": No such file or directory");
  EXPECT_EQ(p.ToJson(), before);
}

TEST_F(ProjectFiles, FailedSaveLeavesFileAndStateAlone) {
  TKvGameProject p = RichProject();
  std::string msg;
  ASSERT_TRUE(p.SaveToFile(P("x.kvlproj"), msg));
  const std::string onDisk = Read("x.kvlproj");
  p.gameTitle = u"changed";
  // Makes the step that puts the new file in place fail, after the content has been prepared.
  SetRenameHookForTests([](const fs::path&, const fs::path&) { return false; });
  EXPECT_FALSE(p.SaveToFile(P("x.kvlproj"), msg));
  // The hook outlives this test if it is not removed. The check before it is an EXPECT, so this
  // line is reached even when that check fails.
  SetRenameHookForTests(nullptr);
  EXPECT_FALSE(msg.empty());
  EXPECT_EQ(Read("x.kvlproj"), onDisk);
  // The remembered text may not move on when the save fails, or the user's change would look
  // saved.
  EXPECT_TRUE(p.IsModified());
  EXPECT_FALSE(p.SaveToFile(P("no/such/folder/y.kvlproj"), msg));
  EXPECT_EQ(p.projectPath, P("x.kvlproj"));
  int files = 0;
  for (auto& e : fs::directory_iterator(dir)) (void)e, ++files;
  // Only x.kvlproj may be left; a failed save must not leave a temporary file behind.
  EXPECT_EQ(files, 1);
}

TEST_F(ProjectFiles, LoneSurrogateKeepsItsUnitByteForByte) {
  TKvGameProject p;
  p.Clear();
  // Half of a surrogate pair has no valid UTF-8 form, so it survives only if the writer escapes
  // the single unit and the reader keeps it instead of putting a replacement character there.
  p.gameTitle = std::u16string(u"Title ") + char16_t(0xD83D);  // an emoji cut in half
  p.markerDescriptions[3] = std::u16string(1, char16_t(0xDC00)) + u"x";
  std::string msg;
  ASSERT_TRUE(p.SaveToFile(P("s.kvlproj"), msg)) << msg;
  const std::string written = Read("s.kvlproj");
  EXPECT_NE(written.find(R"("gameTitle":"Title \uD83D")"), std::string::npos) << written;
  TKvGameProject q;
  ASSERT_TRUE(q.LoadFromFile(P("s.kvlproj"), msg)) << msg;
  EXPECT_EQ(q.gameTitle, p.gameTitle);
  EXPECT_EQ(q.markerDescriptions[3], p.markerDescriptions[3]);
  EXPECT_FALSE(q.IsModified());
  ASSERT_TRUE(q.SaveToFile(P("t.kvlproj"), msg)) << msg;
  EXPECT_EQ(Read("t.kvlproj"), written);

  // A file written by hand the same way loads and saves back unchanged.
  std::string hand = ClearedJson();
  // 16 is the length of the key, the colon and the two quotes. The low half comes before the high
  // half here, so the two must not be joined into one character.
  hand.replace(hand.find(R"("projectName":"")"), 16, R"("projectName":"A\uDE00\uD800B")");
  Write("hand.kvlproj", hand);
  ASSERT_TRUE(q.LoadFromFile(P("hand.kvlproj"), msg)) << msg;
  EXPECT_EQ(q.projectName, std::u16string(u"A") + char16_t(0xDE00) + char16_t(0xD800) + u"B");
  ASSERT_TRUE(q.SaveToFile(P("hand2.kvlproj"), msg)) << msg;
  EXPECT_EQ(Read("hand2.kvlproj"), hand);
}

TEST_F(ProjectFiles, EverythingSavedOpensAgainAtTheSizeBound) {
  TKvGameProject p;
  p.Clear();
  const std::size_t base = p.ToJson().size();
  // Each d adds one byte to the JSON, so filling up the difference to the cleared text hits the
  // limit exactly.
  p.atStartDescription = std::u16string(kMaxProjectFileBytes - base, u'd');
  std::string msg;
  ASSERT_TRUE(p.SaveToFile(P("big.kvlproj"), msg)) << msg;
  const std::string written = Read("big.kvlproj");
  ASSERT_EQ(written.size(), kMaxProjectFileBytes);
  TKvGameProject q;
  ASSERT_TRUE(q.LoadFromFile(P("big.kvlproj"), msg)) << msg;
  EXPECT_EQ(q.atStartDescription, p.atStartDescription);
  ASSERT_TRUE(q.SaveToFile(P("big2.kvlproj"), msg)) << msg;
  EXPECT_EQ(Read("big2.kvlproj"), written);

  // One byte more is refused before anything is written.
  q.atStartDescription += u"d";
  EXPECT_FALSE(q.SaveToFile(P("over.kvlproj"), msg));
  EXPECT_EQ(msg, "The project is too large to save: its file would be 4194305 bytes, and at most 4194304 can be opened.");
  EXPECT_FALSE(fs::exists(dir / "over.kvlproj"));
  EXPECT_TRUE(q.IsModified());
  // The refused save leaves the path of the last successful one.
  EXPECT_EQ(q.projectPath, P("big2.kvlproj"));
}

TEST_F(ProjectFiles, BackgroundListBound) {
  // The last count that fits and the first that does not. Writer and reader must agree on it, or a
  // project could be saved that no longer opens.
  for (std::size_t count : {kMaxProjectBackgrounds, kMaxProjectBackgrounds + 1}) {
    SCOPED_TRACE(count);
    TKvGameProject p;
    p.Clear();
    p.backgrounds.assign(count, TKvBackgroundEntry{u"/bg.jpg", u"bg", 120});
    std::string msg;
    const bool fits = count <= kMaxProjectBackgrounds;
    EXPECT_EQ(p.SaveToFile(P("b.kvlproj"), msg), fits) << msg;
    // A hand-made file with the same list.
    std::string json = ClearedJson();
    std::string list;
    for (std::size_t i = 0; i < count; ++i) list += i ? ",{}" : "{}";
    json.replace(json.find(R"("backgrounds":[])"), 16, R"("backgrounds":[)" + list + "]");
    Write("h.kvlproj", json);
    TKvGameProject q;
    q.Clear();
    // A marker value that shows whether a refused load touched the record.
    q.projectName = u"kept";
    EXPECT_EQ(q.LoadFromFile(P("h.kvlproj"), msg), fits);
    if (fits) {
      EXPECT_EQ(q.backgrounds.size(), count);
    } else {
      EXPECT_EQ(msg, (dir / "h.kvlproj").string() + ": The project lists 101 backgrounds; a package holds at most 100.");
      EXPECT_EQ(q.projectName, u"kept");
    }
  }
  // A huge list is refused while parsing, long before it fills the memory.
  std::string json = "{\"backgrounds\":[{}";
  // 200,001 entries take only about 600,000 bytes, far below the file size limit, so it is the
  // number of entries that gets this file refused. The message differs from the one for 101
  // backgrounds because parsing stops before the list can be counted.
  for (int i = 0; i < 200000; ++i) json += ",{}";
  Write("huge.kvlproj", json + "]}");
  TKvGameProject q;
  std::string msg;
  EXPECT_FALSE(q.LoadFromFile(P("huge.kvlproj"), msg));
  EXPECT_EQ(msg, (dir / "huge.kvlproj").string() + ": Invalid project file: it holds more entries than a project can.");
}
