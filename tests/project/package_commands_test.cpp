// The package commands' rules: a loaded package unpacked into a new project
// and exported again, the writer's request, the send names and texts, the
// temporary package and the same-file guard.
#include "project/package_commands.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>

#include "common/number_text.h"
#include "common/text_codec.h"
#include "emulator/korvel_emulator.h"
#include "package/jpeg_test_support.h"
#include "package/jpeg_title.h"
#include "package/kpk_format.h"
#include "support/basic_tape.h"
#include "support/temp_dir.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;

std::map<uint16_t, ByteBuffer> BlocksOf(const ByteBuffer& package) {
  TKvKpkScan scan;
  std::string message;
  EXPECT_TRUE(ScanKpkForLoad(ByteView(package.data(), package.size()), scan, message)) << message;
  std::map<uint16_t, ByteBuffer> blocks;
  for (const TKvKpkBlockEntry& e : scan.blockIndex)
    blocks[e.id] = ByteBuffer(package.begin() + e.offset, package.begin() + e.offset + e.length);
  return blocks;
}

std::set<std::string> FilesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

class PackageCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KvResetProcessStateForTests();
    machine = std::make_unique<TKorvelEmulator>();
    fs::create_directories(dir.path() / "in");
    fs::create_directories(dir.path() / "out");
  }
  fs::path In(const std::string& name) { return dir.path() / "in" / name; }
  fs::path Out(const std::string& name) { return dir.path() / "out" / name; }
  fs::path Tape() {
    const fs::path tap = In("game.tap");
    EXPECT_TRUE(test::MakeBasicTape(tap, "10 BORDER 2\n20 GO TO 20\n"));
    return tap;
  }
  fs::path Jpeg(const std::string& name, int w, int h, uint32_t seed) {
    const fs::path p = In(name);
    jpegtest::WriteBytes(p, jpegtest::MakeJpegOf(jpegtest::PhotoLike(w, h, seed, 4), jpegtest::Kind::Baseline, 80));
    return p;
  }
  fs::path Text(const std::string& name, const std::string& text) {
    std::ofstream(In(name), std::ios::binary) << text;
    return In(name);
  }
  // A full package made by the program's own writer.
  TKvKpkExportRequest FullRequest() {
    TKvKpkExportRequest r;
    r.title = u"Fixture Game";
    r.machine = 0;
    r.includeGame = true;
    r.gamePath = PathToU16(Tape());
    RgbImage title = jpegtest::PhotoLike(kTitleImageWidth, kTitleImageHeight, 7, 0);
    r.titleImage = ImageToRgb565Block(title);
    r.infoImagePath = PathToU16(Jpeg("info.jpg", 796, 600, 3));
    r.infoImageBudgetKb = 200;
    r.infoTextPath = PathToU16(Text("info.txt", "A game.\r\nPress fire.\r\n"));
    r.pokePath = PathToU16(Text("game.pok", "NInfinite lives\nZ 8 32768 0 0\nY\n"));
    r.backgroundPaths = {PathToU16(Jpeg("bg0.jpg", 256, 192, 11)), PathToU16(Jpeg("bg1.jpg", 512, 384, 12))};
    r.backgroundBudgetsKb = {120, 120};
    r.settingsBlock.assign(315, 0);
    machine->GetSettingsBlock(r.settingsBlock.data());
    return r;
  }
  void Load(const ByteBuffer& package, const fs::path& path) {
    std::string message;
    ASSERT_TRUE(machine->LoadKpkPackage(package, path, message)) << message;
  }
  // The loaded package unpacked beside projectFile, every file written.
  std::vector<fs::path> Unpack(const fs::path& projectFile, TKvGameProject& p) {
    std::vector<fs::path> written;
    std::string failure;
    EXPECT_TRUE(UnpackLoadedPackage(*machine, projectFile, p, written, failure)) << failure;
    return written;
  }

  test::TempDir dir;
  std::unique_ptr<TKorvelEmulator> machine;
};

TEST_F(PackageCommandsTest, ImportWritesEachBlockAndExportGivesThePackageBack) {
  const TKvKpkExportRequest original = FullRequest();
  ByteBuffer package;
  std::string message;
  ASSERT_TRUE(BuildKpkPackage(original, package, message)) << message;
  Load(package, In("Game.kpk"));

  TKvGameProject p;
  Unpack(Out("Game.kvlproj"), p);
  EXPECT_EQ(FilesIn(dir.path() / "out"),
            (std::set<std::string>{"Game.tap", "Game_Title.jpg", "Game_Info.jpg", "Game_Info.txt", "Game.pok",
                                   "Game_B00.jpg", "Game_B01.jpg"}));
  EXPECT_EQ(p.projectName, u"Game");
  EXPECT_EQ(p.gameTitle, u"Fixture Game");
  EXPECT_EQ(p.machineType, 0);
  EXPECT_EQ(p.gameFile, PathToU16(Out("Game.tap")));
  EXPECT_EQ(p.titleImage, PathToU16(Out("Game_Title.jpg")));
  EXPECT_EQ(p.infoImage, PathToU16(Out("Game_Info.jpg")));
  EXPECT_EQ(p.infoTextFile, PathToU16(Out("Game_Info.txt")));
  EXPECT_EQ(p.pokeFile, PathToU16(Out("Game.pok")));
  ASSERT_EQ(p.backgrounds.size(), 2u);
  EXPECT_EQ(p.backgrounds[1].name, u"B01");
  EXPECT_EQ(p.backgrounds[1].budgetKb, 120);
  EXPECT_TRUE(p.hasCapturedState);
  EXPECT_EQ(p.settingsBlob.size(), 315u);
  EXPECT_EQ(p.fxManagerBlob.size(), static_cast<size_t>(FxManagerBlockSize()));
  EXPECT_EQ(p.infoImageBudgetKb, 200);

  const auto blocks = BlocksOf(package);
  EXPECT_EQ(jpegtest::ReadBytes(Out("Game.tap")), blocks.at(kKpkGameBlock));
  EXPECT_EQ(jpegtest::ReadBytes(Out("Game_Info.jpg")), blocks.at(kKpkInfoImageBlock));
  EXPECT_EQ(jpegtest::ReadBytes(Out("Game_Info.txt")), blocks.at(kKpkInfoTextBlock));
  EXPECT_EQ(jpegtest::ReadBytes(Out("Game.pok")), blocks.at(kKpkPokeBlock));
  EXPECT_EQ(jpegtest::ReadBytes(Out("Game_B00.jpg")), blocks.at(100));
  EXPECT_EQ(jpegtest::ReadBytes(Out("Game_B01.jpg")), blocks.at(101));

  // The imported project exported again: the same blocks.
  TKvKpkExportRequest again;
  ASSERT_TRUE(BuildKpkExportRequest(p, true, again, message)) << message;
  ByteBuffer repacked;
  ASSERT_TRUE(BuildKpkPackage(again, repacked, message)) << message;
  const auto back = BlocksOf(repacked);
  for (uint16_t id : std::initializer_list<uint16_t>{kKpkInfoImageBlock, kKpkInfoTextBlock, kKpkGameBlock, kKpkPokeBlock, 100, 101})
    EXPECT_EQ(back.at(id), blocks.at(id)) << "block " << id;
  // The title went through a JPEG: close, not equal.
  RgbImage a, b;
  ASSERT_TRUE(Rgb565BlockToImage(ByteView(blocks.at(kKpkTitleImageBlock)), a));
  ASSERT_TRUE(Rgb565BlockToImage(ByteView(back.at(kKpkTitleImageBlock)), b));
  double se = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) {
    const double d = double(a.pixels[i]) - double(b.pixels[i]);
    se += d * d;
  }
  const double mse = se / double(a.pixels.size());
  EXPECT_GT(10.0 * std::log10(255.0 * 255.0 / std::max(mse, 1e-9)), 30.0);
}

TEST_F(PackageCommandsTest, ImportEdgeCases) {
  // Backgrounds 100, 101 and 103: background 2 is looked up as 102, missing.
  // The title block is too short; the header's machine byte is 2 (128K).
  TKvKpkHeader h;
  h.machine = 2;
  h.title = KpkTitleBytes(u"Gappy");
  const auto hb = h.ToBytes();
  ByteBuffer pkg;
  AppendKpkBlock(pkg, kKpkHeaderBlock, ByteView(hb.data(), hb.size()));
  const ByteBuffer shortTitle(100, 0x55);
  AppendKpkBlock(pkg, kKpkTitleImageBlock, ByteView(shortTitle));
  const ByteBuffer bg = jpegtest::MakeJpegOf(jpegtest::Solid(256, 192, 1, 2, 3));
  for (uint16_t id : std::initializer_list<uint16_t>{100, 101, 103}) AppendKpkBlock(pkg, id, ByteView(bg));
  Load(pkg, In("Gappy.kpk"));

  TKvGameProject p;
  Unpack(Out("New.kvlproj"), p);
  EXPECT_EQ(FilesIn(dir.path() / "out"), (std::set<std::string>{"New_B00.jpg", "New_B01.jpg"}));
  ASSERT_EQ(p.backgrounds.size(), 2u);
  EXPECT_EQ(p.backgrounds[0].name, u"B00");
  EXPECT_TRUE(p.gameFile.empty());
  EXPECT_TRUE(p.titleImage.empty());
  EXPECT_EQ(p.machineType, 1);
  EXPECT_EQ(p.gameTitle, u"Gappy");
}

// A package with two game blocks gives the project the game that plays, not
// a placeholder in front of it nor a game that an empty block after it hides.
TEST_F(PackageCommandsTest, ImportTakesTheGameThatPlays) {
  const ByteBuffer tape = jpegtest::ReadBytes(Tape());
  const ByteBuffer placeholder(PlaceholderGameTap().begin(), PlaceholderGameTap().end());
  const struct {
    const char* project;
    ByteBuffer first, last;
    bool written;
  } cases[] = {
      {"PlaceholderFirst", placeholder, tape, true},
      {"EmptyLast", tape, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.project);
    TKvKpkHeader h;
    const auto hb = h.ToBytes();
    ByteBuffer pkg;
    AppendKpkBlock(pkg, kKpkHeaderBlock, ByteView(hb.data(), hb.size()));
    AppendKpkBlock(pkg, kKpkGameBlock, c.first);
    AppendKpkBlock(pkg, kKpkGameBlock, c.last);
    Load(pkg, In("Two.kpk"));
    TKvGameProject p;
    Unpack(Out(std::string(c.project) + ".kvlproj"), p);
    const fs::path game = Out(std::string(c.project) + ".tap");
    EXPECT_EQ(fs::exists(game), c.written);
    if (c.written) {
      EXPECT_EQ(p.gameFile, PathToU16(game));
      EXPECT_EQ(jpegtest::ReadBytes(game), tape);
    } else {
      EXPECT_TRUE(p.gameFile.empty());
    }
  }
}

TEST_F(PackageCommandsTest, GameExtensionFollowsTheMediaKind) {
  EXPECT_EQ(ImportGameExtension(kMediaSna), ".sna");
  EXPECT_EQ(ImportGameExtension(kMediaZ80), ".z80");
  EXPECT_EQ(ImportGameExtension(kMediaTrd), ".trd");
  EXPECT_EQ(ImportGameExtension(kMediaScl), ".scl");
  EXPECT_EQ(ImportGameExtension(kMediaTap), ".tap");
  EXPECT_EQ(ImportGameExtension(kMediaTzx), ".tap");
}

// The files the import is planned to write, known before the package is
// loaded, are exactly the files the import writes.
TEST_F(PackageCommandsTest, ImportPlanIsWhatTheImportWrites) {
  ByteBuffer package;
  std::string message;
  ASSERT_TRUE(BuildKpkPackage(FullRequest(), package, message)) << message;
  const std::vector<TKvImportFile> plan = PlanPackageImport(package, Out("Game.kvlproj"));
  std::vector<std::string> names;
  for (const TKvImportFile& f : plan) names.push_back(f.path.filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"Game.tap", "Game_Title.jpg", "Game_Info.jpg", "Game_Info.txt",
                                             "Game.pok", "Game_B00.jpg", "Game_B01.jpg"}));
  EXPECT_TRUE(fs::is_empty(dir.path() / "out"));  // planning writes nothing

  Load(package, In("Game.kpk"));
  TKvGameProject p;
  const std::vector<fs::path> written = Unpack(Out("Game.kvlproj"), p);
  EXPECT_EQ(FilesIn(dir.path() / "out").size(), plan.size());
  ASSERT_EQ(written.size(), plan.size());
  for (std::size_t i = 0; i < plan.size(); ++i) EXPECT_EQ(written[i], plan[i].path);
  for (const TKvImportFile& f : plan) EXPECT_EQ(jpegtest::ReadBytes(f.path), f.bytes) << f.path;
  // The title is the JPEG the title conversion writes.
  std::string error;
  ASSERT_TRUE(Rgb565ToJpegFile(BlocksOf(package).at(kKpkTitleImageBlock), Out("title.jpg"), error)) << error;
  EXPECT_EQ(jpegtest::ReadBytes(Out("title.jpg")), jpegtest::ReadBytes(Out("Game_Title.jpg")));

  EXPECT_TRUE(PlanPackageImport(ByteBuffer{1, 2, 3}, Out("Bad.kvlproj")).empty());
}

// The game's extension is known from the header before the load: the one the
// loader's media kind gives, for every header game type.
TEST_F(PackageCommandsTest, PlannedGameExtensionIsTheLoadedOnes) {
  const ByteBuffer placeholder(PlaceholderGameTap().begin(), PlaceholderGameTap().end());
  for (int type = 0; type <= 8; ++type) {
    SCOPED_TRACE(type);
    TKvKpkHeader h;
    h.gameFileType = static_cast<uint8_t>(type);
    const auto hb = h.ToBytes();
    ByteBuffer pkg;
    AppendKpkBlock(pkg, kKpkHeaderBlock, ByteView(hb.data(), hb.size()));
    AppendKpkBlock(pkg, kKpkGameBlock, placeholder);
    Load(pkg, In("Typed.kpk"));
    const std::vector<TKvImportFile> plan = PlanPackageImport(pkg, Out("T.kvlproj"));
    ASSERT_EQ(plan.size(), 1u);
    EXPECT_EQ(plan[0].path, Out("T" + ImportGameExtension(machine->MediaKind)));
  }
}

// Which files beside the project the import would replace: those there with
// other bytes, read through a link; not the same bytes, not a folder in the
// way.
TEST_F(PackageCommandsTest, FilesTheImportWouldReplace) {
  ByteBuffer package;
  std::string message;
  ASSERT_TRUE(BuildKpkPackage(FullRequest(), package, message)) << message;
  const std::vector<TKvImportFile> plan = PlanPackageImport(package, Out("Game.kvlproj"));
  EXPECT_TRUE(ImportFilesToReplace(plan).empty());  // nothing there yet

  auto bytesOf = [&](const std::string& name) {
    for (const TKvImportFile& f : plan)
      if (f.path.filename() == name) return f.bytes;
    ADD_FAILURE() << name;
    return ByteBuffer{};
  };
  ByteBuffer longer = bytesOf("Game.tap");
  longer.push_back(0);
  jpegtest::WriteBytes(Out("Game.tap"), longer);
  jpegtest::WriteBytes(Out("Game.pok"), bytesOf("Game.pok"));                         // the same bytes
  ByteBuffer info = bytesOf("Game_Info.txt");
  info.back() ^= 1;
  jpegtest::WriteBytes(Out("Game_Info.txt"), info);  // same length, other bytes
  fs::create_directory(Out("Game_Info.jpg"));
  jpegtest::WriteBytes(In("elsewhere.jpg"), ByteBuffer{1, 2});
  fs::create_symlink(In("elsewhere.jpg"), Out("Game_B01.jpg"));
  jpegtest::WriteBytes(Out("Game_Title.jpg"), {});  // empty
  EXPECT_EQ(ImportFilesToReplace(plan),
            (std::vector<fs::path>{Out("Game.tap"), Out("Game_Title.jpg"), Out("Game_Info.txt"), Out("Game_B01.jpg")}));
}

// A project file that is one of the files the import writes would take its
// place: refused with the role, by any spelling of the file; a name the
// import may use is not. What cannot be written is refused with its reason.
TEST_F(PackageCommandsTest, ImportRefusesAProjectFileItWouldWriteItself) {
  ByteBuffer package;
  std::string message;
  ASSERT_TRUE(BuildKpkPackage(FullRequest(), package, message)) << message;
  jpegtest::WriteBytes(Out("mine.txt"), ByteBuffer{1, 2, 3});
  fs::create_symlink(Out("mine.txt"), Out("Mine.kvlproj"));
  const fs::path dotted = dir.path() / "out" / "." / "Game.tap";
  const struct {
    fs::path projectFile;
    std::u16string refusal;
  } cases[] = {
      {Out("Game.tap"), u"Game.tap is this project's game file. Choose a different name."},
      {dotted, u"Game.tap is this project's game file. Choose a different name."},
      {Out("Game.pok"), u"Game.pok is this project's POK file. Choose a different name."},
      {Out("Mine.kvlproj"), u""},  // a link to a file the import does not write
      {Out("GAME.TAP"), u""},  // another file here
      {dir.path() / "gmaes" / "Game.kvlproj",
       u"Could not import the KPK: " + PathToU16(dir.path() / "gmaes" / "Game.kvlproj") +
           u": No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.projectFile);
    EXPECT_EQ(Utf16ToUtf8(ImportTargetRefusal(PlanPackageImport(package, c.projectFile), c.projectFile)),
              Utf16ToUtf8(c.refusal));
  }
  EXPECT_TRUE(ImportTargetRefusal({}, Out("Game.tap")).empty());  // a package that cannot be read plans nothing

  // The roles of the planned files, in the words of every other message.
  std::vector<std::string> roles;
  for (const TKvPartFile& f : ImportPartFiles(PlanPackageImport(package, Out("Game.kvlproj")))) roles.push_back(f.role);
  EXPECT_EQ(roles, (std::vector<std::string>{"game file", "title image", "info image", "info text", "POK file",
                                             "background B00", "background B01"}));
}

// The question names the files; the game of a package saved without it says
// that Yes puts the placeholder in the user's game's place.
TEST(PackageCommandRules, ReplaceQuestionNamesTheFiles) {
  const ByteBuffer placeholder(PlaceholderGameTap().begin(), PlaceholderGameTap().end());
  ByteBuffer game = placeholder;
  game.push_back(0);  // a real game, however alike
  const std::u16string marked = u" (the package holds no game: a 64-byte placeholder would take its place)";
  const struct {
    const char* name;
    ByteBuffer packed;  // the package's game
    std::u16string note;
  } cases[] = {{"a game", game, u""}, {"the placeholder", placeholder, marked}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<TKvImportFile> plan = {{TKvImportPart::Game, -1, "/games/jump.tap", c.packed},
                                             {TKvImportPart::Poke, -1, "/games/jump.pok", placeholder}};
    EXPECT_EQ(ReplaceImportFilesQuestion(plan, {"/games/jump.tap", "/games/jump.pok"}),
              u"These files beside the project already exist and would be replaced:\r\n"
              u"    jump.tap" + c.note + u"\r\n    jump.pok\r\n\r\nReplace them?");
    // Only the game is marked, and only when it is among the files replaced.
    EXPECT_EQ(ReplaceImportFilesQuestion(plan, {"/games/jump.pok"}),
              u"These files beside the project already exist and would be replaced:\r\n"
              u"    jump.pok\r\n\r\nReplace them?");
  }
  // A long list stays readable: the first ten, then how many more.
  std::vector<fs::path> many;
  for (int i = 0; i < 12; ++i) many.push_back(fs::path("/g") / ("j_B" + PadTwoDigits(i) + ".jpg"));
  const std::u16string q = ReplaceImportFilesQuestion({}, many);
  EXPECT_NE(q.find(u"    j_B09.jpg\r\n    ... and 2 more\r\n\r\nReplace them?"), std::u16string::npos)
      << Utf16ToUtf8(q);
  EXPECT_EQ(q.find(u"j_B10.jpg"), std::u16string::npos);
}

TEST_F(PackageCommandsTest, SaveBufferToFileRefusesNothingToWrite) {
  const uint8_t b[3] = {1, 2, 3};
  EXPECT_FALSE(SaveBufferToFile(Out("a"), nullptr, 3));
  EXPECT_FALSE(SaveBufferToFile(Out("a"), b, 0));
  EXPECT_FALSE(SaveBufferToFile(Out("a"), b, -1));
  EXPECT_FALSE(fs::exists(Out("a")));
  EXPECT_TRUE(SaveBufferToFile(Out("a"), b, 3));
  EXPECT_EQ(jpegtest::ReadBytes(Out("a")), (ByteBuffer{1, 2, 3}));
  EXPECT_FALSE(SaveBufferToFile(dir.path() / "missing" / "a", b, 3));
}

TEST_F(PackageCommandsTest, RequestFromProject) {
  TKvGameProject p;
  p.Clear();
  p.projectName = u"Proj";
  p.gameFile = PathToU16(In("absent.tap"));
  p.titleImage = PathToU16(In("absent.jpg"));
  p.backgrounds = {{u"/x/a.jpg", u"B00", 90}, {u"/x/b.jpg", u"B01", 0}};
  p.settingsBlob.assign(315, 1);
  p.hasCapturedState = true;
  TKvKpkExportRequest r;
  std::string message;
  ASSERT_TRUE(BuildKpkExportRequest(p, false, r, message));
  EXPECT_EQ(r.title, u"Proj");  // empty game title: the project's name
  EXPECT_EQ(r.gamePath, p.gameFile);
  EXPECT_TRUE(r.titleImage.empty());  // missing title file: no title, no error
  EXPECT_EQ(r.backgroundPaths, (std::vector<std::u16string>{u"/x/a.jpg", u"/x/b.jpg"}));
  EXPECT_EQ(r.backgroundBudgetsKb, (std::vector<int32_t>{90, 0}));
  EXPECT_TRUE(ProjectReadyForExport(p));
  EXPECT_FALSE(ProjectGamePresent(p));
  EXPECT_EQ(IncludeGameCaption(p), u"Include game code (no game file set)");
  p.settingsBlob.resize(314);
  EXPECT_FALSE(ProjectReadyForExport(p));

  // An unreadable title image stops the request.
  std::ofstream(In("bad.jpg")) << "not a jpeg";
  p.titleImage = PathToU16(In("bad.jpg"));
  TKvKpkExportRequest r2;
  EXPECT_FALSE(BuildKpkExportRequest(p, false, r2, message));
  EXPECT_EQ(message.rfind("Could not read the title image " + In("bad.jpg").string() + ": Not a JPEG file", 0), 0u)
      << message;
}

TEST(PackageCommandRules, ConsoleFileNames) {
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"demo", u"demo.kpk"},           {u"demo.KPK", u"demo.KPK"},
      {u"demo.kpk.bak", u"demo.kpk.bak.kpk"}, {u"  demo.kpk \t", u"demo.kpk"},
      {u"   ", u""},                    {u"", u""},
      {u"a.kp", u"a.kp.kpk"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(ConsoleFileNameFor(in), want) << Utf16ToUtf8(in);
}

TEST(PackageCommandRules, DestinationLines) {
  EXPECT_EQ(SendDestinationLine(u"  ", u"/games"), u"Destination: no console set up yet - you will be asked for one.");
  EXPECT_EQ(SendDestinationLine(u" 10.0.0.5 ", u"   "), u"Destination: 10.0.0.5, folder /");
  EXPECT_EQ(SendDestinationLine(u"korvel", u" /mnt/games "), u"Destination: korvel, folder /mnt/games");
}

TEST(PackageCommandRules, TemporaryPackagesAreNewAndUnpredictable) {
  test::TempDir dir;
  std::string error;
  const fs::path a = CreateSendTempPackage(dir.path(), error);
  const fs::path b = CreateSendTempPackage(dir.path(), error);
  ASSERT_FALSE(a.empty()) << error;
  EXPECT_NE(a, b);
  EXPECT_EQ(a.parent_path(), dir.path());
  EXPECT_EQ(a.filename().string().rfind("kvl_send_", 0), 0u);
  EXPECT_EQ(a.extension(), ".kpk");
  EXPECT_TRUE(fs::is_regular_file(a));
  EXPECT_TRUE(CreateSendTempPackage(dir.path() / "missing", error).empty());
}

}  // namespace
}  // namespace kvl
