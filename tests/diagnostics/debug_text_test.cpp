#include "diagnostics/debug_text.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "diagnostics/machine_texts.h"
#include "emulator/fx_colour_table.h"
#include "machine_test_util.h"
#include "media_test_util.h"

namespace kvl {
namespace {

using test::MachineTest;

int LineCount(const std::string& s) {
  int n = 1;
  for (size_t i = 0; (i = s.find("\r\n", i)) != std::string::npos; i += 2) ++n;
  return n;
}

uint32_t ZlibCrc(const uint8_t* data, size_t n) {
  return static_cast<uint32_t>(crc32(crc32(0, nullptr, 0), data, static_cast<uInt>(n)));
}

class DebugTextTest : public MachineTest {};

TEST_F(DebugTextTest, TwelveLinesWithoutALoaderLine) {
  emu->Reset(1);
  emu->NoRealGame = false;
  const std::string text = BuildDebugPanelText(*emu, 0, false, "");
  EXPECT_EQ(LineCount(text), 12);
  EXPECT_NE(text.substr(text.size() - 2), "\r\n");
  EXPECT_EQ(text.substr(0, 34), "CPU: ZX Spectrum 128K | frame 0 | ");
  const size_t fx = text.rfind("\r\n") + 2;
  EXPECT_EQ(text.substr(fx, 9), "FX: fx $8");
  EXPECT_NE(text.find(" | ROM: " + emu->RomStatus), std::string::npos);
  EXPECT_NE(text.find("\r\nAttr watch: attrEver z/n 0/0"), std::string::npos);
  EXPECT_NE(text.find("\r\nTiming probe: waiting for PC $7F00/$8244\r\nTiming first: none\r\nIO frame: rd 0"),
            std::string::npos);
  emu->Reset(0);
  EXPECT_EQ(BuildDebugText(*emu, 5).substr(0, 31), "CPU: ZX Spectrum 48K | frame 5 ");
}

TEST_F(DebugTextTest, LoaderLineCombinations) {
  emu->Reset(1);
  struct Case {
    bool gamepad;
    const char* message;
    bool noGame;
    const char* line;
  } cases[] = {
      {false, "", false, ""},
      {true, "", false, "Loader: Gamepad"},
      {false, "Display settings updated", false, "Loader: Display settings updated"},
      {false, "", true, "*** NO GAME FILE IN THIS KPK ***"},
      {true, "M", false, "Loader: Gamepad | M"},
      {true, "M", true, "Loader: Gamepad | M | *** NO GAME FILE IN THIS KPK ***"},
      {false, "M", true, "Loader: M | *** NO GAME FILE IN THIS KPK ***"},
  };
  for (const Case& c : cases) {
    emu->NoRealGame = c.noGame;
    EXPECT_EQ(BuildLoaderLine(*emu, c.gamepad, c.message), c.line);
    const std::string all = BuildDebugPanelText(*emu, 0, c.gamepad, c.message);
    EXPECT_EQ(LineCount(all), *c.line ? 13 : 12);
  }
}

TEST_F(DebugTextTest, JustLoadedTapeAndEveryPieceTogether) {
  ByteBuffer tap;
  test::AppendTapBlock(tap, 0x00, ByteBuffer(17, 0x20));
  test::AppendTapBlock(tap, 0xFF, ByteBuffer(100, 0x55));
  std::string message;
  ASSERT_TRUE(emu->LoadTap(tap, message)) << message;
  emu->NoRealGame = true;
  EXPECT_EQ(BuildLoaderLine(*emu, true, "M"),
            "Loader: TAP 0/2  trap 0 b0 0/0 ix $0000 de $0000 fl $00/$00 terr 0/0 b0 | Gamepad | M | "
            "*** NO GAME FILE IN THIS KPK ***");
}

TEST_F(DebugTextTest, StatusTextsAndAlert) {
  EXPECT_EQ(StatusModelText(1), "128K");
  EXPECT_EQ(StatusModelText(0), "48K");
  EXPECT_EQ(StatusFxText(false, true), "FX: -");
  EXPECT_EQ(StatusFxText(true, true), "FX: ON");
  EXPECT_EQ(StatusFxText(true, false), "FX: OFF");
  struct Case {
    int w, h;
    bool alert;
  } cases[] = {{1024, 610, false}, {1024, 600, false}, {1024, 599, true}, {1023, 610, true}, {1025, 610, true}};
  for (const Case& c : cases) EXPECT_EQ(OneToOneAlert(c.w, c.h), c.alert) << c.w << "x" << c.h;
  TKvSettings s;
  s.SideKeyboards = false;
  EXPECT_EQ(FxFlagMask(s), 0u);
  s.PaletteOn = s.FxManagerOn = s.SideKeyboards = true;
  EXPECT_EQ(FxFlagMask(s), 1u | 16u | 32u);
}

TEST_F(DebugTextTest, ReadersAfterAColdReset) {
  emu->Reset(1);
  const std::vector<uint8_t> zeros(6912, 0), attrs(6144, 0x38);
  EXPECT_EQ(emu->GetScreen5Crc(), ZlibCrc(zeros.data(), 6912));
  EXPECT_EQ(emu->GetScreen7Crc(), ZlibCrc(zeros.data(), 6912));
  EXPECT_EQ(emu->GetPixelBufferCrc(), ZlibCrc(zeros.data(), 6144));
  EXPECT_EQ(emu->GetAttrBufferCrc(), ZlibCrc(attrs.data(), 6144));
  EXPECT_EQ(emu->CountSetPixels(), 0);
  EXPECT_EQ(emu->CountInkPaperAttrs(), 6144);
  EXPECT_EQ(emu->CountBorderChanges(), 0);
  emu->SetFxOn(false);
  EXPECT_EQ(emu->CountColouredPixels(), 49152);
  EXPECT_EQ(emu->GetTapeTraceBlock(), -1);
  EXPECT_EQ(emu->GetTapeTrapLastErrorBlock(), -1);
  EXPECT_EQ(emu->GetPort7FFD(), 0x00);
  emu->Reset(0);
  EXPECT_EQ(emu->GetPort7FFD(), 0x20);
}

// The checksums are read every frame; a change anywhere, even one byte at
// the end, shows at the next read, and changing it back gives the old value.
TEST_F(DebugTextTest, ChecksumsFollowEveryChangeOfTheirBuffers) {
  emu->Reset(1);
  struct Case {
    const char* name;
    uint8_t* data;
    size_t length;
    std::function<uint32_t()> read;
  } cases[] = {
      {"screen 5", Bus().Ram[5], 6912, [&] { return emu->GetScreen5Crc(); }},
      {"screen 7", Bus().Ram[7], 6912, [&] { return emu->GetScreen7Crc(); }},
      {"captured pixels", Bus().CapturePixels, 6144, [&] { return emu->GetPixelBufferCrc(); }},
      {"captured attributes", Bus().CaptureAttrs, 6144, [&] { return emu->GetAttrBufferCrc(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t before = c.read();
    EXPECT_EQ(c.read(), before);
    for (size_t at : {size_t{0}, c.length - 1}) {
      c.data[at] ^= 0x5A;
      EXPECT_EQ(c.read(), ZlibCrc(c.data, c.length));
      EXPECT_NE(c.read(), before);
      c.data[at] ^= 0x5A;
      EXPECT_EQ(c.read(), before);
    }
  }
}

// The "Video:" line of the debug text, worked out from the machine's buffers
// with no memo: what the panel must show after any change.
std::string FreshVideoLine(TKvMachineState& m) {
  const TKvSpectrumBus& b = m.Bus;
  int excludeA = 16, excludeB = 16;
  if (m.FxControl & kFxSystemOnBit) {
    excludeA = m.FxTransparency & 0x0F;
    excludeB = (m.FxTransparency >> 4) & 7;
  }
  int set = 0, coloured = 0, inkPaper = 0, borderChanges = 0;
  for (size_t i = 0; i < kScreenBitmapBytes; ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      const bool on = (b.CapturePixels[i] >> bit) & 1;
      const int colour = on ? b.CaptureAttrs[i] & 7 : (b.CaptureAttrs[i] >> 3) & 7;
      set += on;
      coloured += colour != 0 && colour != excludeA && colour != excludeB;
    }
    inkPaper += (b.CaptureAttrs[i] & 0x3F) != 0;
  }
  for (int i = 1; i < kBorderLineCount; ++i) borderChanges += ((b.BorderLines[i] ^ b.BorderLines[i - 1]) & 7) != 0;
  char line[160];
  std::snprintf(line, sizeof line, "Video: cap $%08X/$%08X s5 $%08X s7 $%08X bchg %d pix %d/%d attr %d",
                ZlibCrc(b.CapturePixels, kScreenBitmapBytes), ZlibCrc(b.CaptureAttrs, kScreenBitmapBytes),
                ZlibCrc(b.Ram[5], kScreenBytes), ZlibCrc(b.Ram[7], kScreenBytes), borderChanges, set, coloured,
                inkPaper);
  return line;
}

std::string VideoLineOf(const std::string& text) {
  const size_t at = text.find("\r\nVideo: ");
  if (at == std::string::npos) return "";
  return text.substr(at + 2, text.find("\r\n", at + 2) - at - 2);
}

// A 48K SNA snapshot whose screen holds a pattern; it runs "jr $" at 0x8002 with interrupts off.
ByteBuffer PatternSnapshot() {
  ByteBuffer sna(27 + 49152, 0);
  sna[23] = 0x00;  // SP 0x8000: the word there is the PC
  sna[24] = 0x80;
  sna[25] = 1;
  sna[26] = 2;
  for (size_t i = 0; i < kScreenBytes; ++i) sna[27 + i] = static_cast<uint8_t>(i * 7 + (i >> 8));
  const size_t code = 27 + 0x4000;
  sna[code + 0] = 0x02;
  sna[code + 1] = 0x80;
  sna[code + 2] = 0x18;
  sna[code + 3] = 0xFE;
  return sna;
}

// The panel's text is rebuilt after every frame, its checksums and counts
// from memos of the screen buffers: whatever changes them, through the bus,
// behind its back or all at once, the next text shows the figures of the
// buffers as they are.
TEST_F(DebugTextTest, VideoLineEqualsAFreshCountAfterEveryKindOfChange) {
  emu->Reset(1);
  emu->SetFxOn(false);
  // Runs code from 0x8000 (bank 2) to its HALT, then a second frame so the
  // whole picture is captured after the change.
  auto run = [&](const std::string& source) {
    PokeProgram(0x8000, source + "\n halt");
    Cpu().PC = 0x8000;
    Cpu().Halted = 0;
    Cpu().IFF1 = Cpu().IFF2 = 0;
    emu->RunFrame();
    emu->RunFrame();
  };
  std::string message;
  const ByteBuffer snapshot = PatternSnapshot();
  struct Step {
    const char* name;
    std::function<void()> act;
  } steps[] = {
      {"first bitmap byte", [&] { run("ld a,0x81\n ld (0x4000),a"); }},
      {"last bitmap byte", [&] { run("ld a,0x42\n ld (0x57ff),a"); }},
      {"first attribute", [&] { run("ld a,0x17\n ld (0x5800),a"); }},
      {"last attribute", [&] { run("ld a,0x3a\n ld (0x5aff),a"); }},
      {"one pixel back", [&] { run("ld a,0x80\n ld (0x4000),a"); }},
      {"FX on, transparency 2 and 1",
       [&] {
         emu->SetFxOn(true);
         M().FxTransparency = 0x12;
       }},
      {"transparency 7 and 3", [&] { M().FxTransparency = 0x37; }},
      {"transparency 9 (none) and 7", [&] { M().FxTransparency = 0x79; }},
      {"FX off", [&] { emu->SetFxOn(false); }},
      {"bank 7 written while bank 5 shows",
       [&] { run("ld bc,0x7ffd\n ld a,7\n out (c),a\n ld a,0x55\n ld (0xc000),a\n ld (0xdaff),a"); }},
      {"bank 7 shown", [&] { run("ld bc,0x7ffd\n ld a,0x0f\n out (c),a"); }},
      {"bank 7 row changed while shown", [&] { run("ld a,0xf0\n ld (0xc100),a\n ld (0xd900),a"); }},
      {"bank 5 shown again", [&] { run("ld bc,0x7ffd\n ld a,0\n out (c),a"); }},
      {"a third of the bitmap at once", [&] { run("ld hl,0x4000\n ld de,0x4001\n ld bc,0x7ff\n ld (hl),0xaa\n ldir"); }},
      {"every attribute at once", [&] { run("ld hl,0x5800\n ld de,0x5801\n ld bc,0x2ff\n ld (hl),0x29\n ldir"); }},
      {"direct pokes into banks 5 and 7",
       [&] {
         emu->PokeBankByte(5, 0x1AFF, 0x07);
         emu->PokeBankByte(5, 0x0000, 0x00);
         emu->PokeBankByte(7, 0x0000, 0x99);
       }},
      {"a frame after the pokes", [&] { emu->RunFrame(); }},
      {"cold reset", [&] { emu->Reset(1); }},
      {"frame after the reset", [&] { emu->RunFrame(); }},
      {"48K snapshot", [&] { ASSERT_TRUE(emu->LoadSna(snapshot, message)) << message; }},
      {"48K frames of the snapshot",
       [&] {
         emu->RunFrame();
         emu->RunFrame();
       }},
      {"48K screen write", [&] { run("ld a,0xff\n ld (0x4801),a\n ld (0x5900),a"); }},
      {"back to 128K", [&] { emu->Reset(1); }},
  };
  uint32_t frame = 0;
  for (const Step& step : steps) {
    step.act();
    // Twice: a read that found nothing changed must give the same line.
    for (int read = 0; read < 2; ++read)
      EXPECT_EQ(VideoLineOf(BuildDebugText(*emu, ++frame)), FreshVideoLine(M())) << step.name << ", read " << read;
  }
}

TEST_F(DebugTextTest, ReusedBufferGivesTheSameTextAsAFreshOne) {
  emu->Reset(1);
  std::string buffer(5000, 'x');  // longer than any text: nothing of it may stay
  struct Case {
    bool gamepad;
    const char* message;
  } cases[] = {{false, ""}, {true, "Display settings updated"}, {false, ""}};
  for (const Case& c : cases) {
    BuildDebugPanelText(buffer, *emu, 3, c.gamepad, c.message);
    EXPECT_EQ(buffer, BuildDebugPanelText(*emu, 3, c.gamepad, c.message)) << c.message;
  }
}

TEST_F(DebugTextTest, PeekAtPcWrapsThroughTheMemoryMap) {
  emu->Reset(1);
  Cpu().PC = 0xFFFF;
  EXPECT_EQ(emu->PeekAtPc(1), BusPeek(Bus(), 0x0000));
  EXPECT_EQ(emu->PeekAtPc(2), BusPeek(Bus(), 0x0001));
  EXPECT_EQ(emu->PeekAtPc(0), BusPeek(Bus(), 0xFFFF));
  EXPECT_EQ(emu->PeekAtPc(-0xFFFF), BusPeek(Bus(), 0x0000));
}

TEST_F(DebugTextTest, BorderChangesIgnoreMicAndEarAndCountTheFrameEnd) {
  for (int model : {1, 0}) {
    LoadProgram(model, 0x8000, "ld a,0x1A\n out (0xfe),a\n halt");
    emu->RunFrame();
    emu->RunFrame();
    EXPECT_EQ(emu->GetBorderColour(), 2);
    // Lines of the frame hold colour 2, the rest of the table still 0: one change.
    EXPECT_EQ(emu->CountBorderChanges(), 1) << "model " << model;
    Bus().BorderLines[10] = 0x12;
    Bus().BorderLines[11] = 0x02;
    EXPECT_EQ(emu->CountBorderChanges(), 1);
  }
}

TEST_F(DebugTextTest, SetAndColouredPixelsFollowInkPaperAndTransparency) {
  emu->Reset(1);
  std::fill(std::begin(Bus().CapturePixels), std::end(Bus().CapturePixels), 0xFF);
  std::fill(std::begin(Bus().CaptureAttrs), std::end(Bus().CaptureAttrs), 0x00);
  EXPECT_EQ(emu->CountSetPixels(), 49152);
  EXPECT_EQ(emu->CountColouredPixels(), 0);
  std::fill(std::begin(Bus().CaptureAttrs), std::end(Bus().CaptureAttrs), 0x01);
  M().FxTransparency = 0x01;
  emu->SetFxOn(false);
  EXPECT_EQ(emu->CountColouredPixels(), 49152);  // FX off: transparency excludes nothing
  emu->SetFxOn(true);
  EXPECT_EQ(emu->CountColouredPixels(), 0);
  // BRIGHT or FLASH on black is no ink or paper.
  Bus().CaptureAttrs[0] = 0x40;
  Bus().CaptureAttrs[1] = 0x80;
  Bus().CaptureAttrs[2] = 0x08;
  EXPECT_EQ(emu->CountInkPaperAttrs(), 6144 - 2);
}

}  // namespace
}  // namespace kvl
