// The POKE tool's rules on the real machine: which pokes are written, the
// verified report, refused values and the custom line's messages.
#include "tools/poke_apply.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "emulator/korvel_emulator.h"

namespace kvl {
namespace {

// Builds a trainer and works out asksValue from its pokes: a value above 255 cannot be stored in a
// byte, so it marks the trainer as one that needs a typed value. {8, 0x8001, 256, 0} sets the
// flag, {8, 0x8000, 11, 0} does not.
TKvPokeTrainer Trainer(std::u16string name, std::vector<TKvPoke> pokes) {
  TKvPokeTrainer t;
  t.name = std::move(name);
  t.pokes = std::move(pokes);
  for (const TKvPoke& p : t.pokes) t.asksValue = t.asksValue || p.value > 255;
  return t;
}

class PokeApplyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process-wide state is reset before the emulator is created, so bytes poked by an earlier
    // test cannot reach this one.
    KvResetProcessStateForTests();
    machine = std::make_unique<TKorvelEmulator>();
    machine->Reset(1);
    memory = std::make_unique<TKvMachinePokeMemory>(*machine);
  }
  // The bus comes from the process-wide KvMachine(), not from the machine member, so tests can
  // look at RAM pages without going through the peek calls under test.
  TKvSpectrumBus& Bus() { return KvMachine().Bus; }
  // Flattens all RAM pages into one copy; comparing two copies shows whether any page changed, not
  // just the addressed one.
  std::vector<uint8_t> Ram() {
    const auto* p = &Bus().Ram[0][0];
    return std::vector<uint8_t>(p, p + sizeof Bus().Ram);
  }

  std::unique_ptr<TKorvelEmulator> machine;
  // Built from a reference to *machine, so it is declared after it and destroyed before it.
  std::unique_ptr<TKvMachinePokeMemory> memory;
};

TEST_F(PokeApplyTest, WhichPokesAreWritten) {
  struct Case {
    const char* what;
    TKvPoke poke;
    int verified, skipped;
    int page, offset, expected;  // page -1: nothing to look at
  };
  // Bank 8 goes through the paged address space: 0x4000 lands at page 5 offset 0 and 0xFFFF at
  // page 0 offset 0x3FFF. Banks 0 to 7 name a page directly and only the low 14 bits of the
  // address count, so 0xC001 in bank 3 is offset 1. A value of -1 is stored as its low byte, 255.
  const Case cases[] = {
      {"bank 8 below RAM", {8, 0x3FFF, 77, 0}, 0, 1, -1, 0, 0},
      {"bank 8 first RAM byte", {8, 0x4000, 77, 0}, 1, 0, 5, 0, 77},
      {"bank 8 top", {8, 0xFFFF, 78, 0}, 1, 0, 0, 0x3FFF, 78},
      {"bank 3 address 0", {3, 0, 79, 0}, 1, 0, 3, 0, 79},
      {"bank 3 high address", {3, 0xC001, 80, 0}, 1, 0, 3, 1, 80},
      {"bank 9", {9, 0x8000, 81, 0}, 0, 1, -1, 0, 0},
      {"negative bank", {-1, 0x8000, 82, 0}, 0, 1, -1, 0, 0},
      {"value -1", {7, 0x10, -1, 0}, 1, 0, 7, 0x10, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<TKvPokeTrainer> trainers{Trainer(u"T", {c.poke})};
    const std::vector<uint8_t> before = Ram();
    const TKvApplyTickedResult r = ApplyTickedPokes(*memory, trainers, {true}, {u""});
    EXPECT_FALSE(r.valueRefused);
    // applied counts ticked trainers, not bytes, so it is 1 even when the trainer's only poke is
    // skipped.
    EXPECT_EQ(r.applied, 1);
    EXPECT_EQ(r.verified, c.verified);
    EXPECT_EQ(r.skipped, c.skipped);
    EXPECT_EQ(r.notTaken, 0);
    if (c.page >= 0) EXPECT_EQ(Bus().Ram[c.page][c.offset], c.expected);
    else EXPECT_TRUE(before == Ram()) << "a skipped poke changed RAM";
  }
}

TEST_F(PokeApplyTest, ReportTexts) {
  std::vector<TKvPokeTrainer> rom{Trainer(u"Rom", {{8, 0, 1, 0}, {8, 100, 2, 0}, {8, 0x3FFF, 3, 0}})};
  // The list of typed values may be empty as long as no ticked trainer asks for one.
  EXPECT_EQ(ApplyTickedPokes(*memory, rom, {true}, {}).message,
            "Applied 1 poke(s), 0 byte(s) written and verified.  3 skipped (ROM or bad bank).");
  // Unticked trainers are passed over; a trainer without pokes still counts.
  std::vector<TKvPokeTrainer> two{Trainer(u"A", {{8, 0x8000, 1, 0}}), Trainer(u"B", {}), Trainer(u"C", {{0, 1, 2, 0}})};
  // A writes one byte, B has no pokes and C is not ticked: two trainers applied, one byte
  // verified.
  EXPECT_EQ(ApplyTickedPokes(*memory, two, {true, true, false}, {}).message,
            "Applied 2 poke(s), 1 byte(s) written and verified.");
  // The arguments are applied, verified, skipped and not taken. The last two sentences appear only
  // for counts above zero, as the shorter texts above show.
  EXPECT_EQ(PokeReportText(2, 3, 1, 4),
            "Applied 2 poke(s), 3 byte(s) written and verified.  1 skipped (ROM or bad bank).  4 did NOT take - the "
            "byte read back differently.");
}

TEST_F(PokeApplyTest, TypedValues) {
  std::vector<TKvPokeTrainer> trainers{Trainer(u"First", {{8, 0x8000, 11, 0}}),
                                       Trainer(u"Lives", {{8, 0x8001, 256, 0}, {8, 0x8002, 5, 0}})};
  // An empty value: the first trainer is written, the second names itself.
  TKvApplyTickedResult r = ApplyTickedPokes(*memory, trainers, {true, true}, {u"", u""});
  EXPECT_TRUE(r.valueRefused);
  EXPECT_EQ(r.message, "\"Lives\" needs a value between 0 and 255.");
  // Trainers are written in list order and a later refusal does not undo an earlier one, so
  // First's byte stays.
  EXPECT_EQ(machine->PeekBankByte(8, 0x8000), 11);
  // The refused trainer is left out as a whole: its fixed poke of 5 at 0x8002 is not written
  // either.
  EXPECT_EQ(machine->PeekBankByte(8, 0x8002), 0);
  // "256" and "$100" are the same number, one past the largest byte; "2 00" fails because blanks
  // are allowed around a number but not inside it.
  for (const char16_t* refused : {u"256", u"-1", u"abc", u"2 00", u"$100"}) {
    r = ApplyTickedPokes(*memory, trainers, {false, true}, {u"", refused});
    EXPECT_TRUE(r.valueRefused);
    // A refused text does not reach userValue.
    EXPECT_EQ(trainers[1].userValue, 0);
  }
  r = ApplyTickedPokes(*memory, trainers, {false, true}, {u"", u" 200 "});
  EXPECT_FALSE(r.valueRefused);
  EXPECT_EQ(trainers[1].userValue, 200);
  EXPECT_EQ(machine->PeekBankByte(8, 0x8001), 200);
  EXPECT_EQ(machine->PeekBankByte(8, 0x8002), 5);
  // Two bytes from one trainer: the typed 200 in place of 256, and the fixed 5.
  EXPECT_EQ(r.message, "Applied 1 poke(s), 2 byte(s) written and verified.");
}

TEST(PokeNumber, Parsing) {
  // -1 is the result for text that is no number and also for the valid text "-1", so callers
  // cannot tell them apart; the byte and address range checks refuse both. One past INT32_MAX
  // gives -1, while INT32_MIN itself still parses. A sign may stand before a hex prefix: "-$10" is
  // -16.
  const std::pair<const char16_t*, int32_t> cases[] = {
      {u"0", 0},          {u" 200 ", 200},       {u"\t42\r\n", 42},  {u"+7", 7},           {u"-1", -1},
      {u"", -1},          {u"   ", -1},          {u"abc", -1},       {u"12a", -1},         {u"1 2", -1},
      {u"$FF", 255},      {u"$ff", 255},         {u"0x10", 16},      {u"0X10", 16},        {u"x1F", 31},
      {u"X1f", 31},       {u"$", -1},            {u"0x", -1},        {u"$G", -1},          {u"-$10", -16},
      {u"2147483647", 2147483647},               {u"2147483648", -1}, {u"-2147483648", INT32_MIN},
      {u"$FFFFFFFF", -1}, {u"$100000000", -1},   {u"65535", 65535},
  };
  // The failure text gives only the length, because a char16_t string does not print as text on a
  // narrow stream.
  for (const auto& [text, expected] : cases) EXPECT_EQ(ParsePokeNumber(text), expected) << std::u16string(text).size();
  EXPECT_TRUE(IsPokeByte(255));
  EXPECT_FALSE(IsPokeByte(256));
  EXPECT_FALSE(IsPokeByte(-1));
  EXPECT_TRUE(IsPokeAddress(65535));
  EXPECT_FALSE(IsPokeAddress(65536));
  EXPECT_FALSE(IsPokeAddress(INT32_MIN));
}

TEST_F(PokeApplyTest, CustomLine) {
  const std::string rom =
      "Addresses below 16384 are ROM, and the console refuses to poke them when the bank is \"as paged in\".\r\n\r\n"
      "Pick a RAM page 0-7 if you really mean to write there.";
  struct Case {
    int bank;
    const char16_t* address;
    const char16_t* value;
    bool ok;
    std::string message;
  };
  // The rows fix the order of the checks: address, then value, then ROM. 65536 with 999 complains
  // about the address, and 16383 with 300 about the value although the address is ROM as well.
  const Case cases[] = {
      {8, u"65536", u"999", false, "Address must be between 0 and 65535."},
      {8, u"", u"1", false, "Address must be between 0 and 65535."},
      {8, u"16384", u"", false, "Value must be between 0 and 255."},
      {8, u"16383", u"300", false, "Value must be between 0 and 255."},
      {8, u"16383", u"1", false, rom},
      {8, u"16384", u"99", true, "Poked bank 8, address 16384 with 99 (verified)."},
      {2, u" 5 ", u"$7F", true, "Poked bank 2, address 5 with 127 (verified)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Taken anew for each case, since the accepted pokes change RAM.
    const std::vector<uint8_t> before = Ram();
    std::string message;
    EXPECT_EQ(ApplyCustomPoke(*memory, c.bank, c.address, c.value, message), c.ok);
    EXPECT_EQ(message, c.message);
    if (!c.ok) {
      EXPECT_TRUE(before == Ram()) << "a refused poke wrote";
    }
  }
  // Address 16384 as paged in is the first byte of page 5, while bank 2 address 5 is simply offset
  // 5 of page 2.
  EXPECT_EQ(Bus().Ram[5][0], 99);
  EXPECT_EQ(Bus().Ram[2][5], 127);
}

// Memory in which some bytes do not keep what is written.
class StuckMemory : public TKvPokeMemory {
 public:
  std::map<int32_t, int32_t> stuck;  // address -> what it always reads
  std::map<int32_t, int32_t> bytes;
  // The bank is ignored, so one address is one byte whatever bank is named. Writes to a stuck
  // address are stored but never read back.
  void PokeBankByte(int32_t, int32_t address, int32_t value) override { bytes[address] = value & 0xFF; }
  int32_t PeekBankByte(int32_t, int32_t address) override {
    if (auto s = stuck.find(address); s != stuck.end()) return s->second;
    // An address never written reads as 0, because the map lookup creates a zero entry.
    return bytes[address];
  }
};

TEST(PokeApplyFake, WritesThatDoNotTake) {
  StuckMemory memory;
  // Writing 1 reads back 0xAA and writing 2 reads back 0, so two writes fail; 0x9002 is not stuck
  // and gives the one verified byte.
  memory.stuck = {{0x9000, 0xAA}, {0x9001, 0x00}};
  std::vector<TKvPokeTrainer> trainers{Trainer(u"Stuck", {{8, 0x9000, 1, 0}, {8, 0x9001, 2, 0}, {8, 0x9002, 3, 0}})};
  const TKvApplyTickedResult r = ApplyTickedPokes(memory, trainers, {true}, {});
  EXPECT_EQ(r.message,
            "Applied 1 poke(s), 1 byte(s) written and verified.  2 did NOT take - the byte read back differently.");
  std::string message;
  // 36864 is 0x9000, stuck at 0xAA, which is 170. The call still returns true: the write was made,
  // and only the message tells that it did not hold.
  ASSERT_TRUE(ApplyCustomPoke(memory, 8, u"36864", u"1", message));
  EXPECT_EQ(message, "Wrote bank 8, address 36864 but it reads back as 170.");
}

}  // namespace
}  // namespace kvl
