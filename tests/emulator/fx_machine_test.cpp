// The FX interface on the running machine.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/part_workers.h"
#include "emulator/fx_colour_table.h"
#include "emulator/fx_manager.h"
#include "emulator/fx_render.h"
#include "emulator/korvel_emulator.h"

namespace kvl {
namespace {

// Machine code run from 0x8000 (bank 2 on the 128K) with interrupts off.
void RunProgram(const std::vector<uint8_t>& code) {
  TKvMachineState& m = KvMachine();
  // The copy starts at the beginning of the bank and is not bounded, so a program must fit in it.
  // Bytes of a longer earlier program stay behind the new one.
  std::memcpy(m.Bus.Ram[2], code.data(), code.size());
  m.Cpu.PC = 0x8000;
  // With both interrupt flags clear no maskable interrupt can take the CPU out of the test
  // program, and clearing Halted lets it fetch again if earlier code had stopped it.
  m.Cpu.IFF1 = m.Cpu.IFF2 = 0;
  m.Cpu.Halted = 0;
}

// DI; LD BC,0x001F; then LD A,v : OUT (C),A for each value; then JR $.
std::vector<uint8_t> FxPortProgram(std::initializer_list<uint8_t> values) {
  std::vector<uint8_t> code = {0xF3, 0x01, 0x1F, 0x00};
  for (uint8_t v : values) {
    code.insert(code.end(), {0x3E, v, 0xED, 0x79});
  }
  // The closing jump to itself holds the CPU for the rest of the frame, so it never runs into
  // whatever lies in memory after the program.
  code.insert(code.end(), {0x18, 0xFE});
  return code;
}

// Gives each test a new emulator over reset process-wide state, with an empty FX manager block and
// the CPU idling in a loop. Tests act through the emulator and check both its accessors and the
// raw bytes behind KvMachine() and KvFxManager(). SetUp can be called again inside a test to start
// over.
class FxMachine : public testing::Test {
 protected:
  void SetUp() override {
    // The machine and FX manager state live outside the emulator object, so they are reset before
    // it is built; otherwise values from an earlier test would still be there.
    KvResetProcessStateForTests();
    KvFxManager() = TKvFxManagerRuntime{};
    emu_ = std::make_unique<TKorvelEmulator>();
    // A block filled with 0xFF is the empty one: no markers, no stored slots and no At Start
    // entry.
    std::vector<uint8_t> empty(FxManagerBlockSize(), 0xFF);
    emu().SetFxManagerBlock(empty.data());
    RunProgram({0x18, 0xFE});  // JR $
  }
  TKorvelEmulator& emu() { return *emu_; }
  // Points at the raw settings bytes, so a test can see what was stored as well as what the
  // accessors make of it. Byte 158 holds the palette flags, 163 the transparent colours, 198 the
  // FX manager switch in bit 0 and 200 the foreground.
  uint8_t* live() { return KvMachine().LiveBlock.data(); }
  // Sets only a count, without picture data. That is enough for tests that look at which
  // background number is selected, but not for reading a JPEG.
  void UsePackageBackgrounds(int count) {
    emu().UseProjectBackgrounds = false;
    emu().PackageBackgroundCount = count;
    emu().SetBackgroundsEnabled(1);
  }
  // Goes through ApplySettings with a copy of the current settings, so the other settings keep
  // their values.
  void SetFxManagerOn(bool on) {
    TKvSettings s = emu().Settings;
    s.FxManagerOn = on;
    emu().ApplySettings(s);
  }
  // A pattern in the displayed screen's cell (column, row).
  void ShowCell(int column, int row, const uint8_t* pixels8, uint8_t attr) {
    uint8_t* screen = KvMachine().Bus.Ram[5];
    for (int r = 0; r < 8; ++r) {
      const int y = row * 8 + r;
      screen[((y & 0xC0) << 5) | ((y & 7) << 8) | ((y & 0x38) << 2) | column] = pixels8[r];
    }
    // Attributes are in plain row order after the 0x1800 pixel bytes, so column 6 of row 9 is at
    // 0x1926.
    screen[0x1800 + row * 32 + column] = attr;
  }
  std::unique_ptr<TKorvelEmulator> emu_;
};

const uint8_t kShip[8] = {0x18, 0x3C, 0x7E, 0xFF, 0xFF, 0x7E, 0x24, 0x42};

TEST_F(FxMachine, ClampsAndRefusals) {
  const uint8_t sixteen[16] = {};
  // Calls that must leave everything as it was. Results are turned into int so that yes/no answers
  // and colour components share one table. An expected 1 is not a refusal: a slot outside the
  // range counts as empty, and swapping or copying a marker onto itself succeeds without doing
  // anything.
  struct Case {
    const char* name;
    std::function<int(TKorvelEmulator&)> call;
    int expected;
  } refusals[] = {
      {"GetFxSlot -1", [](TKorvelEmulator& e) { TKvFxState s; return int(e.GetFxSlot(-1, s)); }, 0},
      {"GetFxSlot 10", [](TKorvelEmulator& e) { TKvFxState s; return int(e.GetFxSlot(10, s)); }, 0},
      {"SetFxSlot -1", [](TKorvelEmulator& e) { return int(e.SetFxSlot(-1, TKvFxState{})); }, 0},
      {"SetFxSlot 10", [](TKorvelEmulator& e) { return int(e.SetFxSlot(10, TKvFxState{})); }, 0},
      {"ApplyFxSlot -1", [](TKorvelEmulator& e) { return int(e.ApplyFxSlot(-1)); }, 0},
      {"ApplyFxSlot 10", [](TKorvelEmulator& e) { return int(e.ApplyFxSlot(10)); }, 0},
      {"IsFxSlotEmpty -1", [](TKorvelEmulator& e) { return int(e.IsFxSlotEmpty(-1)); }, 1},
      {"IsFxSlotEmpty 10", [](TKorvelEmulator& e) { return int(e.IsFxSlotEmpty(10)); }, 1},
      {"ClearFxSlot -1", [](TKorvelEmulator& e) { return int(e.ClearFxSlot(-1)); }, 0},
      {"ClearFxSlot 10", [](TKorvelEmulator& e) { return int(e.ClearFxSlot(10)); }, 0},
      {"GetFxMarker -1", [](TKorvelEmulator& e) { TKvFxMarkerInfo i; return int(e.GetFxMarker(-1, i)); }, 0},
      {"GetFxMarker 50", [](TKorvelEmulator& e) { TKvFxMarkerInfo i; return int(e.GetFxMarker(50, i)); }, 0},
      {"Define index -1", [&](TKorvelEmulator& e) { return int(e.DefineFxMarker(-1, 0, 0, 0, 0, sixteen, sixteen)); }, 0},
      {"Define index 50", [&](TKorvelEmulator& e) { return int(e.DefineFxMarker(50, 0, 0, 0, 0, sixteen, sixteen)); }, 0},
      {"Define column -1", [&](TKorvelEmulator& e) { return int(e.DefineFxMarker(0, -1, 0, 0, 0, sixteen, sixteen)); }, 0},
      {"Define column 32", [&](TKorvelEmulator& e) { return int(e.DefineFxMarker(0, 32, 0, 0, 0, sixteen, sixteen)); }, 0},
      {"Define row -1", [&](TKorvelEmulator& e) { return int(e.DefineFxMarker(0, 0, -1, 0, 0, sixteen, sixteen)); }, 0},
      {"Define row 24", [&](TKorvelEmulator& e) { return int(e.DefineFxMarker(0, 0, 24, 0, 0, sixteen, sixteen)); }, 0},
      {"Define shape 3", [&](TKorvelEmulator& e) { return int(e.DefineFxMarker(0, 0, 0, 3, 0, sixteen, sixteen)); }, 0},
      {"Define shape -1", [&](TKorvelEmulator& e) { return int(e.DefineFxMarker(0, 0, 0, -1, 0, sixteen, sixteen)); }, 0},
      {"Define detect 3", [&](TKorvelEmulator& e) { return int(e.DefineFxMarker(0, 0, 0, 0, 3, sixteen, sixteen)); }, 0},
      {"Define detect -1", [&](TKorvelEmulator& e) { return int(e.DefineFxMarker(0, 0, 0, 0, -1, sixteen, sixteen)); }, 0},
      {"Define wide at column 31", [&](TKorvelEmulator& e) { return int(e.DefineFxMarker(0, 31, 0, 1, 0, sixteen, sixteen)); }, 0},
      {"Define tall at row 23", [&](TKorvelEmulator& e) { return int(e.DefineFxMarker(0, 0, 23, 2, 0, sixteen, sixteen)); }, 0},
      {"Move index -1", [](TKorvelEmulator& e) { return int(e.MoveFxMarker(-1, 0, 0)); }, 0},
      {"Move column 32", [](TKorvelEmulator& e) { return int(e.MoveFxMarker(1, 32, 0)); }, 0},
      {"Move row -1", [](TKorvelEmulator& e) { return int(e.MoveFxMarker(1, 0, -1)); }, 0},
      {"Move an empty marker", [](TKorvelEmulator& e) { return int(e.MoveFxMarker(2, 0, 0)); }, 0},
      {"Detect index 50", [](TKorvelEmulator& e) { return int(e.SetFxMarkerDetect(50, 0)); }, 0},
      {"Detect 3", [](TKorvelEmulator& e) { return int(e.SetFxMarkerDetect(1, 3)); }, 0},
      {"Detect -1", [](TKorvelEmulator& e) { return int(e.SetFxMarkerDetect(1, -1)); }, 0},
      {"Detect of an empty marker", [](TKorvelEmulator& e) { return int(e.SetFxMarkerDetect(2, 1)); }, 0},
      {"Action index -1", [](TKorvelEmulator& e) { return int(e.SetFxMarkerAction(-1, 0, 0, 0, 0)); }, 0},
      {"Action index 50", [](TKorvelEmulator& e) { return int(e.SetFxMarkerAction(50, 0, 0, 0, 0)); }, 0},
      {"Clear index -1", [](TKorvelEmulator& e) { return int(e.ClearFxMarker(-1)); }, 0},
      {"Clear index 50", [](TKorvelEmulator& e) { return int(e.ClearFxMarker(50)); }, 0},
      {"Swap -1", [](TKorvelEmulator& e) { return int(e.SwapFxMarkers(-1, 1)); }, 0},
      {"Swap 50", [](TKorvelEmulator& e) { return int(e.SwapFxMarkers(1, 50)); }, 0},
      {"Swap with itself", [](TKorvelEmulator& e) { return int(e.SwapFxMarkers(1, 1)); }, 1},
      {"Copy from 50", [](TKorvelEmulator& e) { return int(e.CopyFxMarker(50, 1)); }, 0},
      {"Copy to -1", [](TKorvelEmulator& e) { return int(e.CopyFxMarker(1, -1)); }, 0},
      {"Copy onto itself", [](TKorvelEmulator& e) { return int(e.CopyFxMarker(1, 1)); }, 1},
      {"Palette component colour -1", [](TKorvelEmulator& e) { return int(e.GetPaletteComponent(-1, 0, 0)); }, 0},
      {"Palette component colour 8", [](TKorvelEmulator& e) { return int(e.GetPaletteComponent(8, 0, 0)); }, 0},
      {"Palette component level 2", [](TKorvelEmulator& e) { return int(e.GetPaletteComponent(7, 2, 0)); }, 0},
      {"Palette component component 3", [](TKorvelEmulator& e) { return int(e.GetPaletteComponent(7, 0, 3)); }, 0},
      {"Preset component preset 12", [](TKorvelEmulator& e) { return int(e.GetPresetComponent(12, 7, 0, 0)); }, 0},
      {"Preset component preset -1", [](TKorvelEmulator& e) { return int(e.GetPresetComponent(-1, 7, 0, 0)); }, 0},
      {"Preset component in range", [](TKorvelEmulator& e) { return int(e.GetPresetComponent(0, 7, 0, 0)); }, 255},
      {"Palette component in range", [](TKorvelEmulator& e) { return int(e.GetPaletteComponent(7, 0, 0)); }, 255},
  };
  // Marker 1 exists so that the move and detect cases on it fail because of their bad argument and
  // not because the marker is empty. Marker 2 stays empty for the cases that test just that.
  ASSERT_TRUE(emu().DefineFxMarker(1, 4, 4, 0, 0, sixteen, sixteen));
  std::vector<uint8_t> fxBefore(FxManagerBlockSize()), fxAfter(FxManagerBlockSize());
  std::vector<uint8_t> settingsBefore(315), settingsAfter(315);
  for (const Case& c : refusals) {
    SCOPED_TRACE(c.name);
    // Both blocks are read again before each call, so a case that does change something fails
    // alone and does not upset the ones after it.
    emu().GetFxManagerBlock(fxBefore.data());
    emu().GetSettingsBlock(settingsBefore.data());
    const uint32_t applies = emu().GetFxSlotApplyCount();
    EXPECT_EQ(c.call(emu()), c.expected);
    emu().GetFxManagerBlock(fxAfter.data());
    emu().GetSettingsBlock(settingsAfter.data());
    EXPECT_EQ(fxAfter, fxBefore);
    EXPECT_EQ(settingsAfter, settingsBefore);
    EXPECT_EQ(emu().GetFxSlotApplyCount(), applies);
  }

  // Values that are clamped or coded rather than refused.
  struct Clamp {
    // These calls accept a bad value and store a substitute, which is then read back from the raw
    // state. Preset 99 becomes 11, so the flags are 11 * 4 + 2 for grey + 1 for on = 0x2F. Colours
    // (2, 5) give 5 * 16 + 2 = 0x52, and with bit 7 kept, 0xD2. The foreground is treated in two
    // ways: its own setter limits 255 to 201, while a state or slot record turns 202 into 0.
    const char* name;
    std::function<void(TKorvelEmulator&)> call;
    std::function<int()> read;
    int expected;
  } clamps[] = {
      {"foreground 255 stores 201", [](TKorvelEmulator& e) { e.SetForegroundByte(255); },
       [] { return int(KvMachine().LiveBlock[200]); }, 201},
      {"foreground 202 in a state stores 0",
       [](TKorvelEmulator& e) { TKvFxState s{}; s.Foreground = 202; e.SetFxState(s); },
       [] { return int(KvMachine().LiveBlock[200]); }, 0},
      {"foreground 202 in a slot stores 0",
       [](TKorvelEmulator& e) { TKvFxState s{}; s.Foreground = 202; e.SetFxSlot(3, s); },
       [] { return int(KvFxManager().Block.Slots[3].Foreground); }, 0},
      {"preset -5 is preset 0", [](TKorvelEmulator& e) { e.ApplyPalettePreset(-5, true, false); },
       [] { return int(KvMachine().LiveBlock[158]); }, 0x01},
      {"preset 99 is preset 11", [](TKorvelEmulator& e) { e.ApplyPalettePreset(99, true, true); },
       [] { return int(KvMachine().LiveBlock[158]); }, 0x2F},
      {"action background -1 is none", [](TKorvelEmulator& e) { e.SetFxMarkerAction(7, -1, 9, 8, 10); },
       [] { return int(KvFxManager().Block.Markers[7].Background); }, 255},
      {"action colours A 9 and B 8 are 0", [](TKorvelEmulator& e) { e.SetFxMarkerAction(7, -1, 9, 8, 10); },
       [] { return int(KvFxManager().Block.Markers[7].Colours); }, 0},
      {"action slot 10 is none", [](TKorvelEmulator& e) { e.SetFxMarkerAction(7, 255, 9, 8, -2); },
       [] { return int(KvFxManager().Block.Markers[7].Slot); }, 255},
      {"At Start background 300 is none", [](TKorvelEmulator& e) { e.SetFxAtStart(300, -1, 0, -3); },
       [] { return int(KvFxManager().Block.AtStart.Background); }, 255},
      {"At Start slot -3 is none", [](TKorvelEmulator& e) { e.SetFxAtStart(300, -1, 0, -3); },
       [] { return int(KvFxManager().Block.AtStart.Slot); }, 255},
      {"transparent colours (9, 0) store A 0 and no B",
       [](TKorvelEmulator& e) { e.SetTransparentColours(9, 0); },
       [] { return int(KvMachine().LiveBlock[163] & 0x7F); }, 0x00},
      {"transparent colours (2, 5) keep bit 7",
       [](TKorvelEmulator& e) { e.SetStartWithFirstBackground(true); e.SetTransparentColours(2, 5); },
       [] { return int(KvMachine().LiveBlock[163]); }, 0xD2},
      {"select background -1 requests none",
       [](TKorvelEmulator& e) { e.SetBackgroundsEnabled(1); e.CurrentBackground = 0; e.SelectBackground(-1); },
       [] { return 0; }, 0},
  };
  // The cases run in order on one machine, and the last one selects background 0 first. The count
  // makes that a real background, so the switch to none comes from the -1.
  emu().PackageBackgroundCount = 2;
  for (const Clamp& c : clamps) {
    SCOPED_TRACE(c.name);
    c.call(emu());
    EXPECT_EQ(c.read(), c.expected);
  }
  // The last case reads a constant, so its result is checked here: 128 is the number that stands
  // for no background.
  EXPECT_EQ(emu().CurrentBackground, 128);
  emu().SelectBackground(2);  // the count is not a background either
  EXPECT_EQ(emu().CurrentBackground, 128);
}

TEST_F(FxMachine, FxRequestsThroughThePort) {
  UsePackageBackgrounds(3);
  // Background 2, then colour pair entry 3 (colour A 3).
  RunProgram(FxPortProgram({2, 203}));
  // One frame both runs the port program and acts on the values it wrote, so the results can be
  // read straight afterwards. 203 is entry 3 of the pairs that start at 200: colour A in the low
  // four bits is 3, with no colour B.
  emu().RunFrame();
  EXPECT_EQ(emu().CurrentBackground, 2);
  EXPECT_EQ(emu().GetTransparencyColour(), 0x03);
  // Bit 7 of this byte is the start with first background setting and is not part of the colour
  // pair, so it is masked off.
  EXPECT_EQ(live()[163] & 0x7F, 0x03);
  EXPECT_TRUE(emu().IsBackgroundActive());

  // 103 with three backgrounds applies FX slot 3; the record follows the block.
  TKvFxState slot{};
  // Palette on, shader on, and a foreground of 51, which is odd and therefore on, at 25 percent.
  slot.PaletteFlags = 0x01;
  slot.ShaderFlags = 0x80;
  slot.Foreground = 51;
  ASSERT_TRUE(emu().SetFxSlot(3, slot));
  RunProgram(FxPortProgram({103}));
  emu().RunFrame();
  EXPECT_EQ(emu().GetFxSlotApplyCount(), 1u);
  EXPECT_TRUE(emu().Settings.PaletteOn);
  EXPECT_TRUE(emu().Settings.EdgeShaderOn);
  EXPECT_EQ(emu().GetForegroundByte(), 51);
  // Applying a slot changes palette, shader and foreground but not the chosen background.
  EXPECT_EQ(emu().CurrentBackground, 2);

  // 255 switches the background off; the transparent colours stop acting.
  RunProgram(FxPortProgram({255}));
  emu().RunFrame();
  EXPECT_EQ(emu().CurrentBackground, 128);
  // 0x0F means that no colour is transparent. It is worked out for display only; the stored pair
  // is still 3, as the last check of this test shows.
  EXPECT_EQ(emu().GetTransparencyColour(), 0x0F);

  // With backgrounds off, requests are dropped.
  emu().SetBackgroundsEnabled(0);
  RunProgram(FxPortProgram({1, 210}));
  emu().RunFrame();
  EXPECT_EQ(emu().CurrentBackground, 128);
  // Both fields are back at their no-request values, so dropped requests cannot take effect later
  // when backgrounds are switched on again.
  EXPECT_EQ(KvMachine().Bus.FxBackgroundRequest, -1);
  EXPECT_EQ(KvMachine().Bus.FxColourRequest, 0xFF);
  EXPECT_EQ(live()[163] & 0x7F, 0x03);
}

TEST_F(FxMachine, MarkerChainOnTheRunningPicture) {
  UsePackageBackgrounds(3);
  SetFxManagerOn(true);
  uint8_t pixels[16] = {};
  uint8_t attrs[16] = {};
  // A marker takes 16 bytes, eight for each of two cells. Shape 0 covers a single cell, so only
  // the first eight matter here. The attributes stay zero although the screen shows 0x38, and
  // detect mode 0 must match all the same.
  std::memcpy(pixels, kShip, 8);
  // Three markers with the same pattern in the same place, choosing backgrounds 0, 1 and 2. Only
  // the order in which they take turns tells them apart.
  for (int i = 3; i <= 5; ++i) {
    ASSERT_TRUE(emu().DefineFxMarker(i, 6, 9, 0, 0, pixels, attrs));
    ASSERT_TRUE(emu().SetFxMarkerAction(i, i - 3, -1, 0, -1));
  }
  const uint8_t blank[8] = {};
  // An entry of -1 shows a blank cell and checks nothing. The pattern has to disappear before the
  // next marker gets its turn: step 1 still shows it and stays at 0, the blank in step 2 lets step
  // 3 reach 1, and step 5 reaches 2. After the last marker the chain starts over without a blank,
  // so step 6 gives 0.
  const int expected[] = {0, 0, -1, 1, -1, 2, 0};
  for (int step = 0; const int e : expected) {
    SCOPED_TRACE(step++);
    ShowCell(6, 9, e < 0 ? blank : kShip, 0x38);
    emu().RunFrame();
    if (e >= 0) {
      EXPECT_EQ(emu().CurrentBackground, e);
    }
  }
  // With the FX manager off the markers are not looked at.
  SetFxManagerOn(false);
  emu().SelectBackground(1);
  // Showing the pattern, clearing it and showing it again is the sequence that moves the chain on
  // above; here background 1 must survive it.
  for (int i = 0; i < 3; ++i) {
    ShowCell(6, 9, i % 2 ? blank : kShip, 0x38);
    emu().RunFrame();
  }
  EXPECT_EQ(emu().CurrentBackground, 1);
}

TEST_F(FxMachine, AtStartRunsOnce) {
  UsePackageBackgrounds(3);
  SetFxManagerOn(true);
  // The arguments are background 1, colour A 6, no colour B and no slot, which makes the
  // transparent colours 0x06.
  emu().SetFxAtStart(1, 6, 0, -1);
  std::vector<uint8_t> block(FxManagerBlockSize());
  emu().GetFxManagerBlock(block.data());
  emu().SetFxManagerBlock(block.data());  // as a project activation does
  emu().RunFrame();
  EXPECT_EQ(emu().CurrentBackground, 1);
  EXPECT_EQ(emu().GetTransparencyColour(), 0x06);
  // Choosing another background after the entry has run makes a second run visible: any of the
  // next three frames would bring background 1 back.
  emu().SelectBackground(0);
  for (int i = 0; i < 3; ++i) emu().RunFrame();
  EXPECT_EQ(emu().CurrentBackground, 0);
  // Start Game: the FX manager's At Start entry again.
  emu().ApplyFxAtStart();
  EXPECT_EQ(emu().CurrentBackground, 1);
}

// Does not use the fixture, because that hands over an empty block itself and would hide what a
// new machine starts with.
TEST(FxMachineStart, FreshMachineHasAnEmptyFxManagerBlock) {
  KvResetProcessStateForTests();
  KvFxManager() = TKvFxManagerRuntime{};
  TKorvelEmulator emu;
  std::vector<uint8_t> block(FxManagerBlockSize());
  emu.GetFxManagerBlock(block.data());
  EXPECT_EQ(block, std::vector<uint8_t>(block.size(), 0xFF));
  // The FX manager switched on over a blank screen leaves the FX settings alone.
  KvMachine().Cpu.PC = 0x8000;
  // The two bytes are a jump to itself, so the frames below run no other code.
  KvMachine().Bus.Ram[2][0] = 0x18;
  KvMachine().Bus.Ram[2][1] = 0xFE;
  TKvSettings s = emu.Settings;
  s.FxManagerOn = true;
  // The shader and backgrounds are switched on so that there is something to lose if the empty
  // 0xFF block were taken for real settings.
  s.EdgeShaderOn = true;
  s.BackgroundsOn = true;
  emu.ApplySettings(s);
  std::vector<uint8_t> before(315), after(315);
  emu.GetSettingsBlock(before.data());
  for (int i = 0; i < 3; ++i) emu.RunFrame();
  emu.GetSettingsBlock(after.data());
  EXPECT_EQ(after, before);
  EXPECT_EQ(emu.GetFxSlotApplyCount(), 0u);
}

TEST_F(FxMachine, ForegroundAlpha) {
  struct Case {
    bool fxOn;
    uint8_t value;
    uint8_t alpha;
  } cases[] = {{false, 101, 255}, {true, 0, 255}, {true, 100, 255},
               {true, 101, 128},  {true, 201, 0},  {true, 255, 0}};
  // The value passes through the setter, which stores 255 as 201, or 100 percent, so alpha is 0.
  // With FX off the picture stays opaque whatever value is stored.
  for (const Case& c : cases) {
    emu().SetFxOn(c.fxOn);
    emu().SetForegroundByte(c.value);
    EXPECT_EQ(emu().GetForegroundAlpha(), c.alpha) << c.fxOn << " " << int(c.value);
  }
}

TEST_F(FxMachine, StateRecordAndColourTable) {
  TKvFxState s{};
  // Each component gets its own value in both tables, so a swapped or shifted component shows up
  // in the comparison.
  for (int i = 0; i < kFxComponentCount; ++i) {
    s.Palette[i] = static_cast<uint8_t>(10 + i);
    s.Shader[i] = static_cast<uint8_t>(200 - i);
  }
  s.PaletteFlags = 0x01;
  s.ShaderFlags = 0x80;
  s.Foreground = 21;
  emu().SetFxState(s);
  TKvFxState back{};
  emu().GetFxState(back);
  EXPECT_EQ(std::memcmp(&back, &s, sizeof s), 0);
  EXPECT_TRUE(emu().Settings.PaletteOn);
  EXPECT_TRUE(emu().Settings.ForegroundOn);
  EXPECT_TRUE(emu().IsEdgeShaderOn());
  EXPECT_TRUE(emu().IsAnyFxActive());
  // Entry 0x18 is colour 0 at level 0, built from the first three palette components 10, 11 and
  // 12. Entry 0x30 takes the first three shader components in the same way.
  EXPECT_EQ(emu().GetPixelPalette()[0x18], 0x0A0B0Cu);
  EXPECT_EQ(emu().GetPixelPalette()[0x30], (200u << 16) | (199u << 8) | 198u);

  // The palette table leaves the shader alone and the other way round.
  TKvFxState other{};
  // Every byte of this record differs from what is stored, flags and foreground included, so a
  // call that copies more than its own table is noticed. Shader component 5 must still be 200 - 5
  // = 195.
  std::memset(&other, 0x44, sizeof other);
  other.PaletteFlags = 0x00;
  emu().SetPaletteTable(other);
  emu().GetFxState(back);
  EXPECT_EQ(back.Palette[5], 0x44);
  EXPECT_EQ(back.Shader[5], 195);
  EXPECT_EQ(back.ShaderFlags, 0x80);
  EXPECT_EQ(emu().GetPixelPalette()[0x1F], 0xFFFFFFu);  // palette off: Spectrum colours
  emu().SetShaderTable(other);
  emu().GetFxState(back);
  EXPECT_EQ(back.Shader[5], 0x44);
  // The shader flags are now 0x44, which has bit 7 clear, so the shader is off.
  EXPECT_FALSE(emu().IsEdgeShaderOn());
  EXPECT_EQ(back.Foreground, 21);

  // The FX switch: off shows the Spectrum colours and no shader.
  emu().ApplyPalettePreset(3, true, false);
  // Puts shader flags 0x80 back, so that switching FX off below has a running shader to hide.
  emu().SetShaderTable(s);
  EXPECT_EQ(emu().GetPaletteComponent(1, 0, 1), 0x78);
  EXPECT_EQ(emu().GetPixelPalette()[0x19], 0x1E78FFu);
  emu().SetFxOn(false);
  EXPECT_EQ(emu().GetPixelPalette()[0x19], 0x0000FFu);
  EXPECT_FALSE(emu().IsEdgeShaderOn());
  EXPECT_TRUE(emu().IsAnyFxActive());  // the switch is not consulted
  emu().SetFxOn(true);
  // The switch only hides the effects: preset 3 is still stored and shows again at once.
  EXPECT_EQ(emu().GetPixelPalette()[0x19], 0x1E78FFu);
}

// A slot that was never stored holds no effects: whichever way it is asked
// for, palette, shader, foreground and the colours drawn stay as they were.
// The same ways with the slot stored do apply it, so each reaches the slot.
TEST_F(FxMachine, AnEmptySlotChangesNothingWhicheverWayItIsAsked) {
  // Has to be a compile-time constant: the port program takes a braced list of bytes, and 100 +
  // kSlot would otherwise be a narrowing error. The lambdas can also read it without capturing it.
  constexpr int kSlot = 4;
  struct Way {
    const char* name;
    std::function<void()> ask;
  } ways[] = {
      {"FX port 104", [this] {
         RunProgram(FxPortProgram({100 + kSlot}));
         emu().RunFrame();
       }},
      {"a marker that matches", [this] {
         uint8_t pixels[16] = {}, attrs[16] = {};
         std::memcpy(pixels, kShip, 8);
         ASSERT_TRUE(emu().DefineFxMarker(0, 6, 9, 0, 0, pixels, attrs));
         // The action names no background, so the slot is the part of it that could change the
         // effects.
         ASSERT_TRUE(emu().SetFxMarkerAction(0, -1, 0, -1, kSlot));
         emu().RunFrame();
       }},
      {"At Start on the first frame", [this] {
         emu().SetFxAtStart(-1, 0, -1, kSlot);
         std::vector<uint8_t> block(FxManagerBlockSize());
         emu().GetFxManagerBlock(block.data());
         emu().SetFxManagerBlock(block.data());  // as a project activation does
         emu().RunFrame();
       }},
      {"Start Game", [this] {
         emu().SetFxAtStart(-1, 0, -1, kSlot);
         emu().ApplyFxAtStart();
       }},
      {"ApplyFxSlot", [this] { emu().ApplyFxSlot(kSlot); }},
  };
  // Differs from the preset set up below and has palette, shader and foreground on, so applying it
  // must change the colour table.
  TKvFxState stored{};
  for (int i = 0; i < kFxComponentCount; ++i) {
    stored.Palette[i] = static_cast<uint8_t>(3 * i);
    stored.Shader[i] = static_cast<uint8_t>(200 - i);
  }
  stored.PaletteFlags = 0x01;
  stored.ShaderFlags = 0x80;
  stored.Foreground = 101;
  for (const Way& way : ways) {
    for (const bool slotStored : {false, true}) {
      SCOPED_TRACE(std::string(way.name) + (slotStored ? ", slot stored" : ", slot empty"));
      // A new empty block for each pass removes the marker, slot and At Start entry that the
      // previous way left behind.
      std::vector<uint8_t> empty(FxManagerBlockSize(), 0xFF);
      emu().SetFxManagerBlock(empty.data());
      if (slotStored) {
        ASSERT_TRUE(emu().SetFxSlot(kSlot, stored));
      }
      RunProgram({0x18, 0xFE});
      ShowCell(6, 9, kShip, 0x38);  // the marker's pattern, there before the marker
      UsePackageBackgrounds(2);
      TKvSettings st = emu().Settings;
      // Everything an empty slot could switch off is on beforehand, and preset 5 gives a palette
      // unlike both the Spectrum colours and the stored slot.
      st.FxManagerOn = true;
      st.EdgeShaderOn = true;
      st.ForegroundOn = true;
      emu().ApplySettings(st);
      emu().ApplyPalettePreset(5, true, false);
      // Two frames capture the picture and use up the At Start run that setting the block brings,
      // so later differences come only from the way being tested.
      for (int i = 0; i < 2; ++i) emu().RunFrame();
      TKvFxState before{};
      emu().GetFxState(before);
      // The table and frame are copied because the emulator hands out pointers to its own buffers,
      // which later calls may fill again.
      const std::vector<uint32_t> paletteBefore(emu().GetPixelPalette(), emu().GetPixelPalette() + 256);
      const uint8_t* frame = emu().RenderFxFrame(false);
      const std::vector<uint8_t> frameBefore(frame, frame + kFxFrameSize);
      // The count keeps growing over the passes, so only its difference means something.
      const uint32_t applies = emu().GetFxSlotApplyCount();

      way.ask();
      TKvFxState after{};
      emu().GetFxState(after);
      const std::vector<uint32_t> paletteAfter(emu().GetPixelPalette(), emu().GetPixelPalette() + 256);
      frame = emu().RenderFxFrame(false);
      const std::vector<uint8_t> frameAfter(frame, frame + kFxFrameSize);
      if (slotStored) {
        EXPECT_EQ(std::memcmp(&after, &stored, sizeof after), 0);
        EXPECT_NE(paletteAfter, paletteBefore);
        EXPECT_EQ(emu().GetFxSlotApplyCount(), applies + 1);
      } else {
        EXPECT_EQ(std::memcmp(&after, &before, sizeof after), 0);
        EXPECT_EQ(paletteAfter, paletteBefore);
        EXPECT_EQ(frameAfter, frameBefore);
        EXPECT_EQ(emu().GetFxSlotApplyCount(), applies);
        EXPECT_TRUE(emu().Settings.ForegroundOn);
        EXPECT_TRUE(emu().Settings.EdgeShaderOn);
      }
    }
  }
  EXPECT_FALSE(emu().ApplyFxSlot(kSlot + 1));  // empty: nothing applied

  // A record of all zeros is still a stored slot. Empty is a separate state that only clearing
  // brings back, so a slot with every effect off can be kept.
  ASSERT_TRUE(emu().SetFxSlot(0, TKvFxState{}));
  EXPECT_FALSE(emu().IsFxSlotEmpty(0));
  EXPECT_EQ(KvFxManager().Block.Slots[0].Reserved[0], 0xFF);  // reserved bytes untouched
  ASSERT_TRUE(emu().ClearFxSlot(0));
  EXPECT_TRUE(emu().IsFxSlotEmpty(0));
}

TEST_F(FxMachine, RenderFxFrameFollowsTheLiveSettings) {
  // A blank screen: white paper, black ink, nothing drawn.
  std::memset(KvMachine().Bus.Ram[5], 0, 0x1800);
  // 0x38 is paper 7 with ink 0, neither bright nor flashing, in all 768 cells.
  std::memset(KvMachine().Bus.Ram[5] + 0x1800, 0x38, 768);
  UsePackageBackgrounds(1);
  TKvSettings st = emu().Settings;
  st.EdgeShaderOn = true;
  emu().ApplySettings(st);
  emu().RunFrame();
  const uint8_t* frame = emu().RenderFxFrame(false);
  // 0x17 is the table entry for normal white. The shader is on, but a blank screen has no edges
  // for it to work on, so the first and last pixels keep the plain palette entry.
  EXPECT_EQ(frame[0], 0x17);
  EXPECT_EQ(frame[kFxFrameSize - 1], 0x17);
  // White made transparent with a background shown: the whole frame clears.
  emu().SelectBackground(0);
  emu().SetTransparentColours(7, 0);
  EXPECT_EQ(emu().GetTransparencyColour(), 0x07);
  frame = emu().RenderFxFrame(false);
  // Index 0 is the transparent pixel, and no pixel may be left out, so the whole frame is checked.
  for (int i = 0; i < kFxFrameSize; ++i) ASSERT_EQ(frame[i], 0) << i;
  // The captured screen is reachable through the accessors.
  EXPECT_EQ(emu().GetRowAttrBuffer()[0], 0x38);
  EXPECT_EQ(emu().GetPixelBuffer()[0], 0);
  EXPECT_EQ(emu().GetFirstPaperLine(), 63);
  EXPECT_NE(emu().GetBorderLineTable(), nullptr);
}

// The shader frame of a still picture is kept from the last call; any input
// that changed must render it again. Alone, and with four threads sharing
// the rows when many changed.
TEST_F(FxMachine, RenderFxFrameRendersAgainWhenAnyInputChanges) {
  TKvPartWorkers four(4);
  for (TKvPartWorkers* workers : {static_cast<TKvPartWorkers*>(nullptr), &four}) {
    SCOPED_TRACE(workers ? "four parts" : "alone");
    // Starts the second pass from a new machine, so the threaded pass sees the same starting state
    // as the single one and none of the changes made before.
    SetUp();
    TKvMachineState& m = KvMachine();
    // A fixed seed gives the same picture in both passes and on every run. The generator returns
    // bits 16 to 23 because the lowest bits of such a sequence repeat after a few steps.
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, static_cast<uint8_t>(seed >> 16); };
    // Fills the captured screen directly. No frame is run in this test, so nothing captures over
    // it.
    for (int i = 0; i < kCapturedScreenSize; ++i) {
      m.Bus.CapturePixels[i] = next();
      // The mask clears the bright bit and keeps the flash bit, so the picture has flashing cells
      // for the flash phase case.
      m.Bus.CaptureAttrs[i] = static_cast<uint8_t>(next() & 0xBF);
    }
    m.LiveBlock[fxb::kShaderFlags] = 0x80;
    // The whole frame rendered afresh from the same inputs.
    auto expected = [&](bool flash) {
      // Calls the renderer directly into a new buffer, so nothing kept from an earlier call can
      // influence the expected frame. The flash phase is passed as 0x80, the place of the flash
      // bit in an attribute.
      std::vector<uint8_t> frame(kFxFrameSize);
      RenderFxScreen(emu().GetFxScreenInput(), flash ? 0x80 : 0, frame.data());
      return frame;
    };
    auto check = [&](bool flash) {
      const uint8_t* got = emu().RenderFxFrame(flash, workers);
      EXPECT_EQ(std::vector<uint8_t>(got, got + kFxFrameSize), expected(flash));
    };
    check(false);
    // Each row has a stamp that changes when the row is rendered anew. Equal stamps after a second
    // identical call show that no row was touched.
    const std::vector<uint32_t> first(emu().GetFxRowStamps(), emu().GetFxRowStamps() + kFxFrameHeight);
    check(false);  // kept
    EXPECT_EQ(std::vector<uint32_t>(emu().GetFxRowStamps(), emu().GetFxRowStamps() + kFxFrameHeight), first);
    // The changes add up and their order matters. The flash phase stays on once its case has run,
    // so later cases differ from the one before only in their own change; the flashing attribute
    // could not show without it, and the last case needs the FX manager switched on by the one
    // before.
    struct Change {
      const char* name;
      std::function<void()> apply;
      bool flash;
    } changes[] = {
        {"a pixel byte", [&] { m.Bus.CapturePixels[3000] ^= 0x18; }, false},
        {"rows 0 and 2, and one far below", [&] {
           // Changes rows 0 and 2 but not row 1 between them, and the last column of row 150, so
           // scattered rows and the edge of a line are covered.
           m.Bus.CapturePixels[5] ^= 0xFF;
           m.Bus.CapturePixels[2 * 32 + 7] ^= 0x81;
           m.Bus.CaptureAttrs[150 * 32 + 31] ^= 0x09;
         }, false},
        {"the last attribute byte", [&] { m.Bus.CaptureAttrs[kCapturedScreenSize - 1] ^= 0x07; }, false},
        {"every third row from 10 to 160", [&] {
           // Touches 51 rows, each in a different column from the one before, which gives the four
           // threads enough rows to share.
           for (int y = 10; y <= 160; y += 3) m.Bus.CapturePixels[y * 32 + y % 32] ^= 0x3C;
         }, false},
        {"the flash phase", [] {}, true},
        {"a flashing attribute", [&] { m.Bus.CaptureAttrs[100] |= 0x80; }, true},
        {"turbo mode", [&] { m.LiveBlock[fxb::kTurboMode] = 1; }, true},
        {"the shader mode", [&] { m.LiveBlock[fxb::kShaderFlags] = 0x91; }, true},
        {"the transparent colours", [&] { m.FxTransparency = 0x35; }, true},
        {"dominant paper with the FX manager", [&] {
           m.LiveBlock[fxb::kShaderFlags] = 0x88;
           m.LiveBlock[fxb::kFxManagerFlags] |= 1;
         }, true},
        {"the FX manager off", [&] { m.LiveBlock[fxb::kFxManagerFlags] &= 0xFE; }, true},
    };
    bool lastFlash = false;
    for (const auto& c : changes) {
      SCOPED_TRACE(c.name);
      // Renders with the previous flash phase first, so the kept frame is up to date and the only
      // thing that changes afterwards is the case itself.
      const uint8_t* kept = emu().RenderFxFrame(lastFlash, workers);
      const std::vector<uint8_t> before(kept, kept + kFxFrameSize);
      const std::vector<uint32_t> stamps(emu().GetFxRowStamps(), emu().GetFxRowStamps() + kFxFrameHeight);
      lastFlash = c.flash;
      c.apply();
      const std::vector<uint8_t> want = expected(c.flash);
      // Guards the test itself: if the change made no visible difference, a frame wrongly kept
      // would pass unnoticed.
      EXPECT_NE(want, before) << "the change must show in the frame";
      check(c.flash);
      // A row keeps its stamp only when its pixels are as before.
      int restamped = 0;
      for (int y = 0; y < kFxFrameHeight; ++y) {
        const auto row = [y](const std::vector<uint8_t>& f) { return f.begin() + y * kFxFrameWidth; };
        // A new stamp on a row with the same pixels is allowed and only costs work. An old stamp
        // on a row whose pixels changed is the error, since a reader of the stamps would keep
        // showing the old row.
        if (emu().GetFxRowStamps()[y] != stamps[y]) ++restamped;
        else EXPECT_TRUE(std::equal(row(want), row(want) + kFxFrameWidth, row(before))) << "row " << y;
      }
      EXPECT_GT(restamped, 0);
    }
  }
}

TEST_F(FxMachine, BackgroundsOfProjectAndPackage) {
  emu().SetBackgroundsEnabled(1);
  // Set directly, past the range check of SelectBackground. The list below has two entries, so 2
  // no longer exists and must become 128.
  emu().CurrentBackground = 2;
  // The second buffer is empty: it counts as a background but has no JPEG to return.
  emu().SetProjectBackgrounds({{1, 2, 3}, {}});
  EXPECT_EQ(emu().GetBackgroundCount(), 2);
  EXPECT_EQ(emu().CurrentBackground, 128);  // no longer within the list
  const uint8_t* data = nullptr;
  // Starts at -1 so that the zero written by a failing call can be told from a value that was
  // never set.
  int32_t length = -1;
  ASSERT_TRUE(emu().GetBackgroundJpeg(0, data, length));
  EXPECT_EQ(length, 3);
  EXPECT_EQ(data[2], 3);
  EXPECT_FALSE(emu().GetBackgroundJpeg(1, data, length));  // empty buffer
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(length, 0);
  EXPECT_FALSE(emu().GetBackgroundJpeg(-1, data, length));
  EXPECT_FALSE(emu().GetBackgroundJpeg(2, data, length));
  emu().SelectBackground(0);
  EXPECT_TRUE(emu().IsBackgroundActive());
  emu().SetBackgroundsEnabled(0);
  EXPECT_FALSE(emu().IsBackgroundActive());
  EXPECT_EQ(emu().CurrentBackground, 0);  // kept while switched off
  emu().SelectBackground(1);              // does nothing while off
  EXPECT_EQ(emu().CurrentBackground, 0);

  // Without an FX manager block the project's backgrounds switch the FX manager off.
  SetFxManagerOn(true);
  emu().SetProjectBackgrounds({{1}});
  EXPECT_FALSE(emu().Settings.FxManagerOn);
  // The switch must go off in the raw settings byte as well as in the decoded settings.
  EXPECT_EQ(live()[198] & 1, 0);
  // A block the active project does not own counts as none.
  SetFxManagerOn(true);
  // Gives the block real content, which still does not keep the FX manager on: only
  // ProjectHasFxManagerBlock decides.
  emu().SetFxAtStart(0, 0, 0, -1);
  emu().SetProjectBackgrounds({{1}});
  EXPECT_FALSE(emu().Settings.FxManagerOn);
  SetFxManagerOn(true);
  emu().ProjectHasFxManagerBlock = true;
  emu().SetProjectBackgrounds({{1}});
  // A frame is run as well, so a switch-off that came later would also be caught.
  emu().RunFrame();
  EXPECT_TRUE(emu().Settings.FxManagerOn);
  emu().ProjectHasFxManagerBlock = false;

  emu().ClearProjectBackgrounds();
  emu().PackageBytes = ByteBuffer(40, 0);
  // Each byte holds its own position, so the first byte of a returned JPEG tells the offset it was
  // read from.
  for (int i = 0; i < 40; ++i) emu().PackageBytes[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  emu().PackageBackgroundCount = 3;
  // Each entry is id, offset and length, and background n has id 100 + n. For 101 the zero-length
  // entry is skipped, and the next runs to 30 + 20 = 50, past the 40 bytes. The entry at 20 would
  // fit but must not be tried.
  emu().PackageBlocks = {{100, 10, 5}, {101, 0, 0}, {101, 30, 20}, {101, 20, 4}, {102, 2, 3}};
  ASSERT_TRUE(emu().GetBackgroundJpeg(0, data, length));
  EXPECT_EQ(length, 5);
  EXPECT_EQ(data[0], 10);
  // The first usable entry for 101 runs past the end: no further search.
  EXPECT_FALSE(emu().GetBackgroundJpeg(1, data, length));
  // A bad entry for one background does not affect the others: 102 still gives the three bytes
  // from offset 2.
  ASSERT_TRUE(emu().GetBackgroundJpeg(2, data, length));
  EXPECT_EQ(data[0], 2);
  EXPECT_FALSE(emu().GetBackgroundJpeg(3, data, length));
}

}  // namespace
}  // namespace kvl
