/*
 * Checks the debug panel's text against machines set up by hand, by small Z80 programs and by
 * snapshots. BuildDebugPanelText joins the debug text with an optional loader line, and the
 * emulator supplies the checksums and counts printed in it. The tests of the Video line share one
 * path: change the machine, pick the line out with VideoLineOf, and compare it with
 * FreshVideoLine, which counts everything again from the buffers. Several tests carry machine
 * state from one step to the next, so the order of their steps is part of what they check.
 */
#include "diagnostics/debug_text.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "common/game_file_type.h"
#include "diagnostics/machine_texts.h"
#include "emulator/fx_colour_table.h"
#include "emulator/snapshot_format.h"
#include "machine_test_util.h"
#include "media_test_util.h"
#include "package/kpk_format.h"

namespace kvl {
namespace {

using test::MachineTest;

// Counts the breaks and adds one, so a text with no break, even an empty one, is one line.
// Stepping by 2 moves the search past the pair just found.
int LineCount(const std::string& s) {
  int n = 1;
  for (size_t i = 0; (i = s.find("\r\n", i)) != std::string::npos; i += 2) ++n;
  return n;
}

// Reference value for the emulator's own checksums. The inner call with a null pointer returns
// zlib's starting value, from which the outer call runs over the data.
uint32_t ZlibCrc(const uint8_t* data, size_t n) {
  return static_cast<uint32_t>(crc32(crc32(0, nullptr, 0), data, static_cast<uInt>(n)));
}

class DebugTextTest : public MachineTest {};

TEST_F(DebugTextTest, TwelveLinesWithoutALoaderLine) {
  emu->Reset(1);
  emu->NoRealGame = false;
  const std::string text = BuildDebugPanelText(*emu, 0, false, "");
  EXPECT_EQ(LineCount(text), 12);
  // The text ends without a break, so 12 lines mean 11 breaks, and the rfind below lands on the
  // one before the FX line.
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
  // The parts keep a fixed order: gamepad, message, missing game. The Loader: prefix needs a part
  // besides the missing-game warning, which otherwise stands alone.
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
  // The width must be exactly 1024 and the height at least 600: 1024x600 raises no alert, while
  // 1024x599 and 1025x610 do.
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
  // A screen is 6144 bitmap bytes and 768 attributes, 6912 in all, but the capture keeps one
  // attribute for each bitmap byte, hence 6144 of them. 0x38 is black ink on white paper: with no
  // pixel set, all 6144 * 8 = 49152 pixels show paper 7 and count as coloured.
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
  // 16 lies outside the colours 0 to 7, so with FX off nothing is excluded. A low nibble of 8 to
  // 15 matches no colour either: 0x79 excludes only 7, while 0x12 excludes 2 and 1.
  int excludeA = 16, excludeB = 16;
  if (m.FxControl & kFxSystemOnBit) {
    excludeA = m.FxTransparency & 0x0F;
    excludeB = (m.FxTransparency >> 4) & 7;
  }
  int set = 0, coloured = 0, inkPaper = 0, borderChanges = 0;
  for (size_t i = 0; i < kScreenBitmapBytes; ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      const bool on = (b.CapturePixels[i] >> bit) & 1;
      // A set pixel takes the ink in bits 0 to 2, a clear one the paper in bits 3 to 5. Attribute
      // 0x17 gives ink 7 and paper 2.
      const int colour = on ? b.CaptureAttrs[i] & 7 : (b.CaptureAttrs[i] >> 3) & 7;
      set += on;
      coloured += colour != 0 && colour != excludeA && colour != excludeB;
    }
    // Masking with 0x3F drops BRIGHT and FLASH, so an attribute counts when its ink or paper is
    // not black, whatever the pixels say.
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

// Returns the line without its breaks, or an empty string when there is none. The search includes
// the break before the label, so the label is not matched in the middle of another line.
std::string VideoLineOf(const std::string& text) {
  const size_t at = text.find("\r\nVideo: ");
  if (at == std::string::npos) return "";
  return text.substr(at + 2, text.find("\r\n", at + 2) - at - 2);
}

// A 48K SNA snapshot whose screen holds a pattern; it runs "jr $" at 0x8002 with interrupts off.
ByteBuffer PatternSnapshot() {
  // 27 header bytes are followed by the 48K of RAM from 0x4000, so address a sits at 27 + a -
  // 0x4000. The zero fill also leaves the interrupt flag at byte 19 clear.
  ByteBuffer sna(27 + 49152, 0);
  sna[23] = 0x00;  // SP 0x8000: the word there is the PC
  sna[24] = 0x80;
  sna[25] = 1;
  sna[26] = 2;
  for (size_t i = 0; i < kScreenBytes; ++i) sna[27 + i] = static_cast<uint8_t>(i * 7 + (i >> 8));
  // Address 0x8000 in the image. Its first two bytes are the start address 0x8002, low byte first,
  // which loading takes from the stack; the 0x18 0xFE found there is a jump to itself.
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
    // The halt added here and the interrupt flags cleared below stop the processor for good, so
    // the second frame captures a picture that no longer changes.
    PokeProgram(0x8000, source + "\n halt");
    Cpu().PC = 0x8000;
    Cpu().Halted = 0;
    Cpu().IFF1 = Cpu().IFF2 = 0;
    emu->RunFrame();
    emu->RunFrame();
  };
  std::string message;
  const ByteBuffer snapshot = PatternSnapshot();
  // Each step starts from the machine the one before it left: paging, FX state and screen contents
  // carry over, so moving a step changes what the later ones exercise.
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
         // From here to the step that turns FX off, no program runs and no buffer is written, yet
         // the coloured count can move. A memo that watched the buffers alone would show a stale
         // figure.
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
         // The text is read before another frame has run, so RAM and the captured picture may
         // disagree here, and each checksum must follow its own buffer. The next step runs the
         // frame.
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

// The panel reads the picture's figures once a frame while a program draws
// all over the screen as the beam runs, before and behind it, into the bank
// shown and the other one; the shown bank changes, RAM is poked behind the
// processor, frames pass unread or are read twice. Every read shows the
// figures of the buffers as they are.
TEST_F(DebugTextTest, VideoLineFollowsAProgramDrawingAsTheBeamRuns) {
  // The djnz wait takes 109 * 13 + 8 = 1425 T states, which spreads the writes over the frame. HL
  // moves on 291 bytes a pass, and the mask keeps H at 0x40 to 0x47 or 0x50 to 0x57, inside the
  // bitmap. DE moves on 29 bytes and returns to the 0x58 page on reaching 0x5B, so it stays among
  // the attributes.
  const std::string drawing = R"(
      di
      ld hl,0x4000
      ld de,0x5800
  loop:
      ld b,110
  wait:
      djnz wait
      ld a,(hl)
      add a,0x35
      ld (hl),a        ; a bitmap byte of bank 5
      set 7,h
      ld (hl),a        ; the same place in bank 7 (slot 3)
      res 7,h
      ld a,(de)
      xor 0x09
      ld (de),a        ; an attribute
      ld bc,0x0123
      add hl,bc
      ld a,h
      and 0x17
      or 0x40
      ld h,a
      ld a,e
      add a,0x1d
      ld e,a
      jr nc,loop
      inc d
      ld a,d
      cp 0x5b
      jr c,loop
      ld d,0x58
      jr loop
  )";
  // The paging value 0x07 puts bank 7 in slot 3 with bank 5 shown, so setting bit 7 of H aims the
  // same offset at bank 7.
  LoadProgram(1, 0x8000, drawing, 0x07);
  PokeProgram(0x9000, "jr $");
  emu->SetFxOn(false);
  uint32_t frame = 0;
  auto check = [&](const char* when) {
    EXPECT_EQ(VideoLineOf(BuildDebugText(*emu, frame)), FreshVideoLine(M())) << when << ", frame " << frame;
  };
  for (frame = 1; frame <= 90; ++frame) {
    switch (frame) {
      case 12: ASSERT_TRUE(BusWrite7FFD(Bus(), 0x0F)); break;  // bank 7 shown
      case 20: ASSERT_TRUE(BusWrite7FFD(Bus(), 0x07)); break;  // bank 5 again
      case 28: emu->PokeBankByte(5, 0x0100, 0x5A); break;
      case 29: emu->PokeBankByte(5, 0x1A00, 0x47); break;
      case 36:
        emu->SetFxOn(true);
        M().FxTransparency = 0x12;
        break;
      // With the RunFrame after the switch, two frames pass before the next read, so what changed
      // in the unread one must not be lost.
      case 44: emu->RunFrame(); break;  // a frame nobody reads
      case 50: check("a second read"); break;
      case 60: Cpu().PC = 0x9000; break;  // the program stops drawing
      case 70: emu->PokeBankByte(5, 0x0820, 0xC3); break;
      // Bank 8 stands for the processor's address space, so 0x5900 is an address and not an offset
      // in a bank; it lands among the attributes of bank 5.
      case 71: emu->PokeBankByte(8, 0x5900, 0x16); break;  // through the memory map
      case 80: ASSERT_TRUE(BusWrite7FFD(Bus(), 0x0F)); break;
      // Frame 80 left bank 7 on show. The program switches to bank 5 at once, waits 700 passes of
      // 26 T states, about 18200 of the frame's 70908, and switches back. The read after the frame
      // finds bank 7 selected although the top rows were captured from bank 5.
      case 84:
        // Bank 5 shown for the top of one picture only: bank 7 again by the reads.
        PokeProgram(0x9100, R"(
            ld bc,0x7ffd
            ld a,0x07
            out (c),a
            ld bc,700
        wait:
            dec bc
            ld a,b
            or c
            jr nz,wait
            ld bc,0x7ffd
            ld a,0x0f
            out (c),a
            jr $
        )");
        Cpu().PC = 0x9100;
        break;
      default: break;
    }
    emu->RunFrame();
    check("after the frame");
  }
  // The 48K, whose "bank 7" writes land in plain RAM.
  LoadProgram(0, 0x8000, drawing);
  for (frame = 1; frame <= 20; ++frame) {
    if (frame == 10) emu->PokeBankByte(5, 0x1000, 0x81);
    emu->RunFrame();
    check("48K, after the frame");
  }
}

// Every figure of the panel set to a value of its own, the extremes of their
// types among them; the texts are what the panel has always shown for them.
TEST_F(DebugTextTest, WholePanelTextOfAVariedMachine) {
  struct Case {
    const char* name;
    std::function<void()> set;
    bool gamepad;
    const char* message;
    const char* text;
  };
  const auto fillScreens = [&] {
    for (size_t i = 0; i < kScreenBytes; ++i) {
      Bus().Ram[5][i] = static_cast<uint8_t>(i * 13 + (i >> 5));
      Bus().Ram[7][i] = static_cast<uint8_t>(i ^ (i >> 7));
    }
    for (size_t i = 0; i < kScreenBitmapBytes; ++i) {
      // Since 5 is odd, i * 5 + 1 runs through all 256 byte values in every 256 steps, so half of
      // the 49152 bits are set: the 24576 in pix.
      Bus().CapturePixels[i] = static_cast<uint8_t>(i * 5 + 1);
      // Each row of 32 starts 3 higher than the last, so over 64 rows half of them contain one
      // multiple of 64. That makes 96 attributes in 192 rows with neither ink nor paper, and 6144
      // - 96 = 6048.
      Bus().CaptureAttrs[i] = static_cast<uint8_t>((i >> 5) * 3 + (i & 31));
    }
    for (int i = 0; i < kBorderLineCount; ++i) Bus().BorderLines[i] = static_cast<uint8_t>(i / 7);
  };
  const Case cases[] = {
      {"48K at power-on, a message",
       [&] {
         emu->Reset(0);
         emu->RomStatus = "built-in";
         Cpu().PC = 0xBFFF;  // RAM: the ROM's bytes depend on the ROM found
       },
       false, "Display settings updated",
       "CPU: ZX Spectrum 48K | frame 4294967295 | PC $BFFF SP $FFFF op $00 00 00 im0/di/run | border 0 7FFD $20 vid 5 rm 2 T 0 traps 0\r\n"
       "Map: slots ROM0,p5,p2,p0 | 7FFD $20 lock on rom 0 c000 p0 vid p5 | 7FFD watch: writes 0 last f-1 pc $0000 $00->$00 c000 p-1 vid p-1 lock off@-1\r\n"
       "Video: cap $CAFEC33F/$80536E5C s5 $74CE8394 s7 $74CE8394 bchg 0 pix 0/49152 attr 6144\r\n"
       "Writes: wrA 0/0@-1--1 +$0000=$00 wrP 0/0 fbR 0/0@-1 $0000=$00\r\n"
       "Attr: frame z/n 0/0 p-1 pc $0000 +$0000=$00@-1\r\n"
       "Act attr: z/n 0/0 pc $0000 +$0000=$00@-1\r\n"
       "Attr watch: attrEver z/n 0/0 last0 f-1 p-1 pc $0000 +$0000=$00@-1 lastN f-1 p-1 pc $0000 +$0000=$00@-1\r\n"
       "Timing probe: waiting for PC $7F00/$8244\r\n"
       "Timing first: none\r\n"
       "IO frame: rd 0 fe 0 joy 0 ay 0/0 beta 0 ula 0 float 0/0 last none f-1 pc $0000 p $0000=$00@-1\r\n"
       "IO ever: rd 0 fe 0 joy 0 ay 0/0 beta 0 ula 0 float 0/0 last nonFE none f-1 pc $0000 p $0000=$00@-1\r\n"
       "FX: fx $80 bg 128/off tr $0F sh off fg $00/255 pal $00 ula off | ROM: built-in\r\n"
       "Loader: Display settings updated"},
      {"128K, every record written, probe at its end mark",
       [&] {
         emu->Reset(1);
         // 0x1F is 7 + 8 + 16: bank 7 in slot 3, bank 7 on show and ROM 1, with the lock bit
         // clear, as the Map line prints.
         ASSERT_TRUE(BusWrite7FFD(Bus(), 0x1F));
         fillScreens();
         emu->SetFxOn(true);
         M().FxTransparency = 0x12;
         emu->RomStatus = "custom 128-0.rom";
         emu->NoRealGame = true;
         emu->TotalTStates = UINT64_MAX;
         emu->TrapStops = UINT32_MAX;
         // The opcode at 0x7FFF spans two banks: its first byte ends bank 5 in slot 1 and the next
         // two begin bank 2 in slot 2, so the CPU line reads C9 ED B0.
         Bus().Ram[5][0x3FFF] = 0xC9;
         Bus().Ram[2][0] = 0xED;
         Bus().Ram[2][1] = 0xB0;
         Cpu().PC = 0x7FFF;
         Cpu().SP = 0x0001;
         Cpu().IM = 2;
         Cpu().IFF1 = 1;
         Cpu().Halted = 1;
         Bus().BorderByte = 0x1D;
         TKvScreenWriteStats& w = Bus().LastScreenWrites;
         // Filled by position, so the order of the fields in TKvScreenWriteStats decides where
         // each value prints: the first two become wrP 4294967295/1, the next two the frame's z/n
         // 2/3. Reordering the fields breaks this list.
         w = {UINT32_MAX, 1, 2, 3, 4, 5, 6, 7, INT32_MIN, INT32_MAX, 0x1AFF, 0xFE, 70907, 7,
              0x1800, 0xFFFF, 0x80, -1, 0x0300, 0x1234, 0x0F, 9, 8, 14400, 0xFFFF, 0xA5};
         TKvAttrEverWatch& a = Bus().AttrWatch;
         a.attrWrites = 10;
         a.zeroWrites = 4;
         a.nonZeroWrites = 6;
         a.lastZero = {UINT32_MAX, 69887, 5, 0x1AFF, 0x8000, 0};
         a.lastNonZero = {12, 0, 7, 0x1800, 0xC000, 0x47};
         TKvIoStats& f = Bus().IoLastFrame;
         f.reads = 300;
         // The panel prints the kinds in an order of its own: index 2 is fe, 1 joy, 3 and 4 ay, 5
         // beta, 6 ula and 7 float, with index 0 left out.
         f.byKind = {0, 1, 2, 3, 4, 5, 6, 7};
         f.floatingInWindow = 3;
         f.last = {77, 14338, 0x8123, 0xFFFF, 0x5A, kIoFloating, 1};
         TKvIoStats& e = Bus().IoSinceReset;
         e.reads = UINT32_MAX;
         e.byKind = {0, UINT32_MAX, 100, 0, 0, 9, 0, 1};
         e.lastNotUla = {-1, -1, 0, 0x00FE, 0xFF, 0, 0};
         Bus().PagingWatch = {2, 40, 123, 0x7FFD, 0x10, 0x1F, 7, 7};
         TKvTimingProbe& p = emu->TimingProbe;
         p.StartSeen = p.EndSeen = true;
         p.EndHits = 3;
         p.StartHits = UINT32_MAX;
         p.EndFrame = INT32_MAX;
         p.StartFrame = INT32_MIN;
         p.EndTotalTStates = UINT64_MAX - 1;
         p.EndFrameT = 70907;
         p.StartFrameT = 0;
         p.EndPrevFrameEndT = 70910;
         p.StartPrevFrameEndT = -1;
         p.EndBc = 0x0C69;
         // One above EndBc, so the 16-bit difference wraps: 0x0C69 - 0x0C6A prints as dBC $FFFF.
         p.StartBc = 0x0C6A;
         p.EndWord8182 = 0xBEEF;
         p.StartWord8182 = 0x0001;
         p.EndI = 0xFE;
         p.StartI = 0x3F;
         p.EndR = 0x80;
         p.StartR = 0x7F;
         p.End7FFD = 0x18;
         p.Start7FFD = 0x10;
         p.EndScreenBank = 7;
         p.StartScreenBank = 5;
         // These values print as signed numbers: UINT32_MAX shows as -1 and 0x80000000 as
         // -2147483648.
         p.Counters = {UINT32_MAX, 0x80000000u, 1, 2, 3, 4, 5, 6};
       },
       true, "M",
       "CPU: ZX Spectrum 128K | frame 4294967295 | PC $7FFF SP $0001 op $C9 ED B0 im2/ei/halt | border 5 7FFD $1F vid 7 rm 2 T 18446744073709551615 traps 4294967295\r\n"
       "Map: slots ROM1,p5,p2,p7 | 7FFD $1F lock off rom 1 c000 p7 vid p7 | 7FFD watch: writes 2 last f40 pc $7FFD $10->$1F c000 p7 vid p7 lock off@123\r\n"
       "Video: cap $0189A698/$38759ABD s5 $4CC5F0C4 s7 $0AECF1B5 bchg 45 pix 24576/30888 attr 6048\r\n"
       "Writes: wrA 4/5@-2147483648-2147483647 +$1AFF=$FE wrP 4294967295/1 fbR 9/8@14400 $FFFF=$A5\r\n"
       "Attr: frame z/n 2/3 p7 pc $FFFF +$1800=$80@70907\r\n"
       "Act attr: z/n 6/7 pc $1234 +$0300=$0F@-1\r\n"
       "Attr watch: attrEver z/n 4/6 last0 f4294967295 p5 pc $8000 +$1AFF=$00@69887 lastN f12 p7 pc $C000 +$1800=$47@0\r\n"
       "Timing probe: detBC $0C69 OK win2 $0C69-$0C78 hits 3 f2147483647 T 18446744073709551614 cyc 70907 if 70910 vec $BEEF I $FE R $80 7FFD $18 vid 7 cont -1/-2147483648 bus 1/2 plain 3/4 io 5/6\r\n"
       "Timing first: $0000 hits 4294967295 f-2147483648 cyc 0 if -1 bc $0C6A vec $0001 I $3F R $7F 7FFD $10 vid 5 span -1 dBC $FFFF\r\n"
       "IO frame: rd 300 fe 2 joy 1 ay 3/4 beta 5 ula 6 float 7/3 last float* f77 pc $8123 p $FFFF=$5A@14338\r\n"
       "IO ever: rd 4294967295 fe 100 joy 4294967295 ay 0/0 beta 9 ula 0 float 1/0 last nonFE none f-1 pc $0000 p $00FE=$FF@-1\r\n"
       "FX: fx $80 bg 128/off tr $12 sh off fg $00/255 pal $00 ula off | ROM: custom 128-0.rom\r\n"
       "Loader: Gamepad | M | *** NO GAME FILE IN THIS KPK ***"},
      {"48K, probe past its start mark only",
       [&] {
         // The reset must clear what the 128K case wrote by hand: T and traps are back to 0, and
         // the write, port and paging records are empty in the text below. RomStatus and
         // NoRealGame are assigned again here.
         emu->Reset(0);
         fillScreens();
         emu->RomStatus = "";
         emu->NoRealGame = false;
         // The opcode bytes shown are the first bytes of the screen pattern: i * 13 gives 00, 0D
         // and 1A.
         Cpu().PC = 0x4000;
         Cpu().IM = 1;
         TKvTimingProbe& p = emu->TimingProbe;
         // EndSeen stays false, so the probe line still waits for $8244 and the first line ends at
         // vid 5, without span and dBC.
         p.StartSeen = true;
         p.StartPc = 0x7F00;
         p.StartHits = 1;
         p.StartFrame = 5;
         p.StartFrameT = 69887;
         p.StartPrevFrameEndT = 69890;
         p.StartBc = 0x0E27;
         p.StartWord8182 = 0x8000;
         p.StartI = 0xFF;
         p.StartR = 0x01;
         p.Start7FFD = 0x20;
         p.StartScreenBank = 5;
       },
       false, "",
       "CPU: ZX Spectrum 48K | frame 4294967295 | PC $4000 SP $FFFF op $00 0D 1A im1/di/run | border 0 7FFD $20 vid 5 rm 2 T 0 traps 0\r\n"
       "Map: slots ROM0,p5,p2,p0 | 7FFD $20 lock on rom 0 c000 p0 vid p5 | 7FFD watch: writes 0 last f-1 pc $0000 $00->$00 c000 p-1 vid p-1 lock off@-1\r\n"
       "Video: cap $0189A698/$38759ABD s5 $4CC5F0C4 s7 $0AECF1B5 bchg 45 pix 24576/43128 attr 6048\r\n"
       "Writes: wrA 0/0@-1--1 +$0000=$00 wrP 0/0 fbR 0/0@-1 $0000=$00\r\n"
       "Attr: frame z/n 0/0 p-1 pc $0000 +$0000=$00@-1\r\n"
       "Act attr: z/n 0/0 pc $0000 +$0000=$00@-1\r\n"
       "Attr watch: attrEver z/n 0/0 last0 f-1 p-1 pc $0000 +$0000=$00@-1 lastN f-1 p-1 pc $0000 +$0000=$00@-1\r\n"
       "Timing probe: waiting for PC $8244\r\n"
       "Timing first: $7F00 hits 1 f5 cyc 69887 if 69890 bc $0E27 vec $8000 I $FF R $01 7FFD $20 vid 5\r\n"
       "IO frame: rd 0 fe 0 joy 0 ay 0/0 beta 0 ula 0 float 0/0 last none f-1 pc $0000 p $0000=$00@-1\r\n"
       "IO ever: rd 0 fe 0 joy 0 ay 0/0 beta 0 ula 0 float 0/0 last nonFE none f-1 pc $0000 p $0000=$00@-1\r\n"
       "FX: fx $80 bg 128/off tr $0F sh off fg $00/255 pal $00 ula off | ROM: "},
  };
  for (const Case& c : cases) {
    c.set();
    const std::string text = BuildDebugPanelText(*emu, 4294967295u, c.gamepad, c.message);
    EXPECT_EQ(text, c.text) << c.name;
  }
}

// A frame with no screen write leaves the screen checksums as they were, and
// after steady frames the picture's figures too. What rewrites RAM without
// the processor must still show in the next frame's text.
TEST_F(DebugTextTest, ScreenChecksumsFollowRamRewrittenBehindTheProcessor) {
  std::string message;
  const ByteBuffer snapshot = PatternSnapshot();
  ASSERT_TRUE(emu->LoadSna(snapshot, message)) << message;
  // Makes the Z80 image built next differ from the SNA it came from, so the two snapshot cases
  // load different screens.
  for (size_t i = 0; i < kScreenBytes; i += 5) Bus().Ram[5][i] ^= 0x3C;  // a screen of its own
  const ByteBuffer z80 = BuildZ80Image(Cpu(), Bus(), 0, M().Sound.mirror);
  ByteBuffer package;
  TKvKpkHeader header;
  header.machine = 0;
  header.gameFileType = kGameFileSna;
  const auto headerBytes = header.ToBytes();
  AppendKpkBlock(package, kKpkHeaderBlock, ByteView(headerBytes.data(), headerBytes.size()));
  AppendKpkBlock(package, kKpkGameBlock, snapshot);
  ByteBuffer picture(kScreenBytes);
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8_t>(i * 11 + 3);
  ByteBuffer tap;
  test::AppendTapBlock(tap, 0xFF, picture);
  struct Case {
    const char* name;
    bool resets;  // the frame count starts again
    std::function<void()> rewrite;
  } cases[] = {
      {"cold reset", true, [&] { emu->Reset(1); }},
      {"48K snapshot", true, [&] { ASSERT_TRUE(emu->LoadSna(snapshot, message)) << message; }},
      {"Z80 snapshot", true, [&] { ASSERT_TRUE(emu->LoadZ80(z80, message)) << message; }},
      {"package", true, [&] { ASSERT_TRUE(emu->LoadKpkPackage(package, "/games/p.kpk", message)) << message; }},
      {"poke into bank 5", false, [&] { emu->PokeBankByte(5, 0x0100, 0xA5); }},
      {"poke into bank 7", false, [&] { emu->PokeBankByte(7, 0x1AFF, 0x5A); }},
      {"poke through the memory map", false, [&] { emu->PokeBankByte(8, 0x5800, 0x3C); }},
      {"loader's poke", false, [&] { BusPoke(Bus(), 0x4321, 0x81); }},
      {"screen loaded from tape by the trap", false,
       [&] {
         // The registers LD-BYTES works with once it has swapped AF: the wanted block flag in A',
         // carry set in F' to load and not verify, the destination in IX and the length in DE.
         // With 0x4000 and 6912 the block fills the screen of bank 5.
         Cpu().AltA = 0xFF;
         Cpu().AltF = 0x01;
         Cpu().IX = 0x4000;
         Cpu().SetDE(kScreenBytes);
         Cpu().PC = kZ80TrapLdBytes;
         ASSERT_TRUE(emu->TapeTrapLoadBlock());
       }},
  };
  TKvSettings settings = emu->Settings;
  settings.AutoloadTape = false;
  emu->ApplySettings(settings);
  // A halted processor with interrupts off writes no screen byte.
  const auto halt = [&] {
    Cpu().IFF1 = Cpu().IFF2 = 0;
    Cpu().Halted = 1;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset and LoadTap come before the fill, so the first text measures the pattern and not what
    // they leave in RAM. The halt follows, so the steady frames do not draw over it.
    emu->Reset(1);
    emu->SetFxOn(false);
    ASSERT_TRUE(emu->LoadTap(tap, message)) << message;
    for (size_t i = 0; i < kScreenBytes; ++i) {
      Bus().Ram[5][i] = static_cast<uint8_t>(i * 3);
      Bus().Ram[7][i] = static_cast<uint8_t>(i * 5 + 1);
    }
    halt();
    ASSERT_EQ(Bus().FrameNumber, 0u);
    const std::string before = VideoLineOf(BuildDebugText(*emu, 0));
    EXPECT_EQ(before, FreshVideoLine(M()));
    // Two steady frames, so that the captured picture's memo too looks only
    // at the rows the processor wrote (a reset starts the frames again).
    uint32_t frame = 0;
    for (int n = 0; n < (c.resets ? 0 : 2); ++n) {
      emu->RunFrame();
      EXPECT_EQ(VideoLineOf(BuildDebugText(*emu, ++frame)), FreshVideoLine(M()));
    }
    c.rewrite();
    // The rewrite may have replaced the processor's state, as a reset or a snapshot does, so it
    // has to be halted again before the frame.
    halt();
    emu->RunFrame();
    // A case that resets arrives with frame at 0 and a restarted count, so one frame makes 1; the
    // others have already run 2 and reach 3.
    ASSERT_EQ(Bus().FrameNumber, frame + 1);
    ASSERT_EQ(Bus().LastScreenWrites.writes, 0u);
    const std::string after = VideoLineOf(BuildDebugText(*emu, ++frame));
    EXPECT_NE(after, before);
    EXPECT_EQ(after, FreshVideoLine(M()));
  }
}

TEST_F(DebugTextTest, ReusedBufferGivesTheSameTextAsAFreshOne) {
  emu->Reset(1);
  std::string buffer(5000, 'x');  // longer than any text: nothing of it may stay
  // The third text is shorter than the second, so a tail left in the buffer would show.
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
  // The offset is added to PC modulo 0x10000: 0xFFFF + 1 reads address 0, and so does 0xFFFF -
  // 0xFFFF.
  Cpu().PC = 0xFFFF;
  EXPECT_EQ(emu->PeekAtPc(1), BusPeek(Bus(), 0x0000));
  EXPECT_EQ(emu->PeekAtPc(2), BusPeek(Bus(), 0x0001));
  EXPECT_EQ(emu->PeekAtPc(0), BusPeek(Bus(), 0xFFFF));
  EXPECT_EQ(emu->PeekAtPc(-0xFFFF), BusPeek(Bus(), 0x0000));
}

TEST_F(DebugTextTest, BorderChangesIgnoreMicAndEarAndCountTheFrameEnd) {
  for (int model : {1, 0}) {
    // 0x1A is colour 2 with bits 3 and 4, MIC and EAR, set as well. The second frame starts with
    // the colour already in place, so its lines hold it from the top.
    LoadProgram(model, 0x8000, "ld a,0x1A\n out (0xfe),a\n halt");
    emu->RunFrame();
    emu->RunFrame();
    EXPECT_EQ(emu->GetBorderColour(), 2);
    // Lines of the frame hold colour 2, the rest of the table still 0: one change.
    EXPECT_EQ(emu->CountBorderChanges(), 1) << "model " << model;
    // 0x12 and 0x02 differ only in bit 4, so no new change may appear between these two lines.
    Bus().BorderLines[10] = 0x12;
    Bus().BorderLines[11] = 0x02;
    EXPECT_EQ(emu->CountBorderChanges(), 1);
  }
}

TEST_F(DebugTextTest, SetAndColouredPixelsFollowInkPaperAndTransparency) {
  emu->Reset(1);
  // With every pixel set only the ink shows. The capture buffers are written directly and no frame
  // runs, so the counts must follow the buffers themselves.
  std::fill(std::begin(Bus().CapturePixels), std::end(Bus().CapturePixels), 0xFF);
  std::fill(std::begin(Bus().CaptureAttrs), std::end(Bus().CaptureAttrs), 0x00);
  EXPECT_EQ(emu->CountSetPixels(), 49152);
  EXPECT_EQ(emu->CountColouredPixels(), 0);
  std::fill(std::begin(Bus().CaptureAttrs), std::end(Bus().CaptureAttrs), 0x01);
  // The low nibble excludes ink 1, the only colour on show, so the coloured count drops from 49152
  // to 0 once FX is on.
  M().FxTransparency = 0x01;
  emu->SetFxOn(false);
  EXPECT_EQ(emu->CountColouredPixels(), 49152);  // FX off: transparency excludes nothing
  emu->SetFxOn(true);
  EXPECT_EQ(emu->CountColouredPixels(), 0);
  // BRIGHT or FLASH on black is no ink or paper.
  Bus().CaptureAttrs[0] = 0x40;
  Bus().CaptureAttrs[1] = 0x80;
  // Paper 1 under black ink still counts, so only the two entries above drop out of the 6144.
  Bus().CaptureAttrs[2] = 0x08;
  EXPECT_EQ(emu->CountInkPaperAttrs(), 6144 - 2);
}

}  // namespace
}  // namespace kvl
