// The Fuse per-instruction vectors on a flat 64 KB bus: registers, flags, WZ, memory,
// final T-states, and the order and times of every event: memory and port accesses,
// and the contention probes (MC, PC) that give the address on the bus at each
// T-state where a contended bus could delay the processor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "emulator/z80.h"
#include "z80_test_bus.h"

namespace kvl {
namespace {

struct FuseRegs {
  unsigned w[13] = {};  // AF BC DE HL AF' BC' DE' HL' IX IY SP PC WZ
  unsigned i = 0, r = 0, iff1 = 0, iff2 = 0, im = 0, halted = 0, tstates = 0;
};

struct FuseEvent {
  unsigned time;
  std::string type;
  unsigned addr;
  int data;  // -1 when none
  bool operator==(const FuseEvent&) const = default;
};

struct FuseCase {
  std::string name;
  FuseRegs in, out;
  std::vector<std::pair<unsigned, std::vector<unsigned>>> memIn, memOut;
  std::vector<FuseEvent> events;  // MR MW PR PW MC PC
};

bool ReadRegs(std::istream& s, FuseRegs& r) {
  for (unsigned& v : r.w) s >> std::hex >> v;
  s >> std::hex >> r.i >> r.r >> std::dec >> r.iff1 >> r.iff2 >> r.im >> r.halted >> r.tstates;
  return static_cast<bool>(s);
}

// "addr b1 b2 ... -1" lines up to a lone -1 (input) or a blank line (expected).
bool ReadMemLine(const std::string& line, std::pair<unsigned, std::vector<unsigned>>& out) {
  std::istringstream ls(line);
  std::string tok;
  if (!(ls >> tok) || tok == "-1") return false;
  out.first = static_cast<unsigned>(std::stoul(tok, nullptr, 16));
  out.second.clear();
  while (ls >> tok && tok != "-1") out.second.push_back(static_cast<unsigned>(std::stoul(tok, nullptr, 16)));
  return true;
}

std::vector<FuseCase> LoadCases(std::string& error) {
  std::string dir = std::string(KVL_TESTDATA_DIR) + "/z80/";
  std::ifstream in(dir + "tests.in"), ex(dir + "tests.expected");
  if (!in || !ex) {
    error = "cannot open the Fuse vectors in " + dir;
    return {};
  }
  std::vector<FuseCase> cases;
  std::map<std::string, size_t> byName;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    FuseCase c;
    c.name = line;
    std::getline(in, line);
    std::istringstream r1(line);
    std::getline(in, line);
    std::istringstream r2(line);
    std::string both = r1.str() + " " + r2.str();
    std::istringstream rs(both);
    if (!ReadRegs(rs, c.in)) {
      error = "bad register lines in " + c.name;
      return {};
    }
    while (std::getline(in, line)) {
      std::pair<unsigned, std::vector<unsigned>> m;
      if (!ReadMemLine(line, m)) break;
      c.memIn.push_back(std::move(m));
    }
    byName[c.name] = cases.size();
    cases.push_back(std::move(c));
  }
  while (std::getline(ex, line)) {
    if (line.empty()) continue;
    auto it = byName.find(line);
    if (it == byName.end()) {
      error = "expected results for an unknown case " + line;
      return {};
    }
    FuseCase& c = cases[it->second];
    // Events are indented; the register lines are not.
    std::string regs;
    while (std::getline(ex, line) && !line.empty() && line[0] == ' ') {
      std::istringstream es(line);
      FuseEvent e{};
      std::string addr;
      es >> std::dec >> e.time >> e.type >> addr;
      e.addr = static_cast<unsigned>(std::stoul(addr, nullptr, 16));
      std::string data;
      e.data = (es >> data) ? static_cast<int>(std::stoul(data, nullptr, 16)) : -1;
      c.events.push_back(e);
    }
    regs = line;
    std::getline(ex, line);
    regs += " " + line;
    std::istringstream rs(regs);
    if (!ReadRegs(rs, c.out)) {
      error = "bad expected register lines in " + c.name;
      return {};
    }
    while (std::getline(ex, line) && !line.empty()) {
      std::pair<unsigned, std::vector<unsigned>> m;
      if (ReadMemLine(line, m)) c.memOut.push_back(std::move(m));
    }
  }
  return cases;
}

void SetRegs(TKvZ80& cpu, const FuseRegs& r) {
  cpu.SetAF(r.w[0]); cpu.SetBC(r.w[1]); cpu.SetDE(r.w[2]); cpu.SetHL(r.w[3]);
  cpu.SetAltAF(r.w[4]); cpu.SetAltBC(r.w[5]); cpu.SetAltDE(r.w[6]); cpu.SetAltHL(r.w[7]);
  cpu.IX = r.w[8]; cpu.IY = r.w[9]; cpu.SP = r.w[10]; cpu.PC = r.w[11]; cpu.WZ = r.w[12];
  cpu.I = r.i; cpu.R = r.r; cpu.IFF1 = r.iff1; cpu.IFF2 = r.iff2; cpu.IM = r.im; cpu.Halted = r.halted;
}

std::string RegText(const TKvZ80& c) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "%04x %04x %04x %04x %04x %04x %04x %04x %04x %04x %04x %04x %04x %02x %02x %d %d %d %d",
                c.AF(), c.BC(), c.DE(), c.HL(), c.AltAF(), c.AltBC(), c.AltDE(), c.AltHL(), c.IX, c.IY, c.SP,
                c.PC, c.WZ, c.I, c.R, c.IFF1, c.IFF2, c.IM, c.Halted);
  return buf;
}

std::string RegText(const FuseRegs& r) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "%04x %04x %04x %04x %04x %04x %04x %04x %04x %04x %04x %04x %04x %02x %02x %d %d %d %d",
                r.w[0], r.w[1], r.w[2], r.w[3], r.w[4], r.w[5], r.w[6], r.w[7], r.w[8], r.w[9], r.w[10], r.w[11],
                r.w[12], r.i, r.r, r.iff1, r.iff2, r.im, r.halted);
  return buf;
}

// A port access as the Fuse harness stamps it: logged one T-state into the cycle,
// with the probes (PC) of the Spectrum's port contention around it: one at the
// start when the high byte is 0x40-0x7F; after the access one for an even port,
// three for an odd port with such a high byte, none for other odd ports.
void AddPortEvents(std::vector<FuseEvent>& out, const test::Z80Event& e, const char* type) {
  const bool highContended = (e.addr & 0xC000) == 0x4000;
  if (highContended) out.push_back({e.start, "PC", e.addr, -1});
  out.push_back({e.start + 1, type, e.addr, e.data});
  if (!(e.addr & 1)) {
    out.push_back({e.start + 1, "PC", e.addr, -1});
  } else if (highContended) {
    for (unsigned k = 1; k <= 3; ++k) out.push_back({e.start + k, "PC", e.addr, -1});
  }
}

// Events as the Fuse harness stamps them: a memory cycle probes its address (MC) as
// it starts and is logged at its end; every idle T-state probes the address then on
// the bus; port accesses as above.
std::vector<FuseEvent> OurEvents(const std::vector<test::Z80Event>& log) {
  std::vector<FuseEvent> out;
  for (const auto& e : log) {
    switch (e.kind) {
      case test::Z80Ev::Fetch:
      case test::Z80Ev::Read:
        out.push_back({e.start, "MC", e.addr, -1});
        out.push_back({e.start + e.len, "MR", e.addr, e.data});
        break;
      case test::Z80Ev::Write:
        out.push_back({e.start, "MC", e.addr, -1});
        out.push_back({e.start + e.len, "MW", e.addr, e.data});
        break;
      case test::Z80Ev::In: AddPortEvents(out, e, "PR"); break;
      case test::Z80Ev::Out: AddPortEvents(out, e, "PW"); break;
      case test::Z80Ev::Internal:
        for (int k = 0; k < e.len; ++k) out.push_back({e.start + static_cast<unsigned>(k), "MC", e.addr, -1});
        break;
      default: break;
    }
  }
  return out;
}

std::string EventText(const std::vector<FuseEvent>& ev) {
  std::string s;
  char buf[40];
  for (const auto& e : ev) {
    if (e.data < 0)
      std::snprintf(buf, sizeof buf, "%u %s %04x; ", e.time, e.type.c_str(), e.addr);
    else
      std::snprintf(buf, sizeof buf, "%u %s %04x %02x; ", e.time, e.type.c_str(), e.addr, e.data);
    s += buf;
  }
  return s;
}

// Cases whose final state is not compared in full, with the reason. Everything else
// of these cases (the other registers, memory, T-states, events) is still compared.
struct Exclusion {
  const char* what;  // "WZ" or "F"
  const char* reason;
};
const std::map<std::string, Exclusion> kExcluded = {
    {"01", {"WZ", "LD rp,nn leaves nn in WZ here; the Fuse core leaves WZ alone"}},
    {"11", {"WZ", "LD rp,nn leaves nn in WZ here; the Fuse core leaves WZ alone"}},
    {"21", {"WZ", "LD rp,nn leaves nn in WZ here; the Fuse core leaves WZ alone"}},
    {"31", {"WZ", "LD rp,nn leaves nn in WZ here; the Fuse core leaves WZ alone"}},
    {"dd21", {"WZ", "LD IX,nn leaves nn in WZ here; the Fuse core leaves WZ alone"}},
    {"fd21", {"WZ", "LD IY,nn leaves nn in WZ here; the Fuse core leaves WZ alone"}},
    {"37_1", {"F", "SCF takes bits 5 and 3 from A alone; the Fuse core ORs in the old F bits"}},
    {"3f", {"F", "CCF takes bits 5 and 3 from A alone; the Fuse core ORs in the old F bits"}},
};

// JR cc and DJNZ not taken: the Fuse harness probes the displacement's address but
// does not log its read; the processor reads it all the same.
bool IsRelativeJump(const std::string& name) {
  const std::string op = name.substr(0, name.find('_'));
  return op == "10" || op == "20" || op == "28" || op == "30" || op == "38";
}

// Every event is compared with its time, address and data, in order.
std::string CompareEvents(bool relativeJump, std::vector<FuseEvent> ours, const std::vector<FuseEvent>& theirs) {
  if (relativeJump) {
    // Drop only our displacement reads (the read right after a JR cc/DJNZ opcode)
    // that the log leaves out.
    std::vector<FuseEvent> kept;
    const FuseEvent* lastRead = nullptr;
    for (const FuseEvent& e : ours) {
      const bool isDisp = e.type == "MR" && lastRead && lastRead->addr + 1 == e.addr &&
                          (lastRead->data == 0x10 || (lastRead->data & 0xE7) == 0x20);
      const bool logged = std::find(theirs.begin(), theirs.end(), e) != theirs.end();
      if (e.type == "MR") lastRead = &e;
      if (isDisp && !logged) continue;
      kept.push_back(e);
    }
    ours = kept;
  }
  std::string a = EventText(ours), b = EventText(theirs);
  return a == b ? std::string() : " events[" + a + " want " + b + "]";
}

class FuseVectors : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string err;
    cases_ = new std::vector<FuseCase>(LoadCases(err));
    error_ = new std::string(err);
  }
  static void TearDownTestSuite() {
    delete cases_;
    delete error_;
  }
  static std::vector<FuseCase>* cases_;
  static std::string* error_;
};
std::vector<FuseCase>* FuseVectors::cases_ = nullptr;
std::string* FuseVectors::error_ = nullptr;

TEST_F(FuseVectors, AllCasesMatch) {
  ASSERT_TRUE(error_->empty()) << *error_;
  // The set in the shared folder holds 1356 cases (described as 1337 elsewhere).
  ASSERT_GE(cases_->size(), 1337u);
  int excluded = 0, events = 0;
  for (const FuseCase& fc : *cases_) {
    SCOPED_TRACE(fc.name);
    auto bus = std::make_unique<test::FlatBus>();
    for (const auto& [addr, bytes] : fc.memIn)
      for (size_t k = 0; k < bytes.size(); ++k) bus->mem[(addr + k) & 0xFFFF] = static_cast<uint8_t>(bytes[k]);
    uint8_t expectMem[65536];
    std::memcpy(expectMem, bus->mem, sizeof expectMem);
    for (const auto& [addr, bytes] : fc.memOut)
      for (size_t k = 0; k < bytes.size(); ++k) expectMem[(addr + k) & 0xFFFF] = static_cast<uint8_t>(bytes[k]);

    TKvZ80 cpu;
    bus->Attach(cpu);
    SetRegs(cpu, fc.in);
    if (cpu.Halted) cpu.Pins |= kZ80PinHalt;
    unsigned total = 0;
    while (total < fc.in.tstates) total += static_cast<unsigned>(Z80Execute(cpu, static_cast<int>(fc.in.tstates - total)));

    FuseRegs want = fc.out;
    if (auto ex = kExcluded.find(fc.name); ex != kExcluded.end()) {
      ++excluded;
      if (std::string(ex->second.what) == "WZ") want.w[12] = cpu.WZ;
      else want.w[0] = (want.w[0] & 0xFF00) | cpu.F;
    }
    std::string kinds;
    if (RegText(cpu) != RegText(want)) kinds += " regs[" + RegText(cpu) + " want " + RegText(want) + "]";
    if (total != fc.out.tstates || bus->now != fc.out.tstates) kinds += " tstates";
    if (std::memcmp(bus->mem, expectMem, sizeof expectMem) != 0) kinds += " memory";
    events += static_cast<int>(fc.events.size());
    kinds += CompareEvents(IsRelativeJump(fc.name), OurEvents(bus->log), fc.events);
    EXPECT_TRUE(kinds.empty()) << fc.name << ":" << kinds;
  }
  std::printf("Fuse vectors: %zu run, %d with an excluded field, %d events compared with their times\n",
              cases_->size(), excluded, events);
}

}  // namespace
}  // namespace kvl
