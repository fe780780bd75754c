// Flat 64 KB test bus for the Z80 tests: records every callback with its start time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "emulator/z80.h"

namespace kvl::test {

enum class Z80Ev { Fetch, Read, Write, In, Out, IntAck, Internal };

struct Z80Event {
  Z80Ev kind;
  uint16_t addr;
  uint8_t data;
  int len;
  uint32_t start;  // T-state at which the cycle began
  bool operator==(const Z80Event&) const = default;
};

inline const char* Z80EvName(Z80Ev k) {
  switch (k) {
    case Z80Ev::Fetch: return "F";
    case Z80Ev::Read: return "Rd";
    case Z80Ev::Write: return "Wr";
    case Z80Ev::In: return "In";
    case Z80Ev::Out: return "Out";
    case Z80Ev::IntAck: return "Ack";
    default: return "i";
  }
}

struct FlatBus {
  uint8_t mem[65536] = {};
  std::vector<Z80Event> log;
  uint32_t now = 0;
  int intRequests = 0;   // EndOfInstruction reports a request while > 0 (then counts down)
  bool intStanding = false;  // request stands until acknowledged
  int acks = 0;
  uint8_t ioValue = 0xFF;
  bool ioHighByte = true;  // IN returns the port's high byte (Fuse harness)
  int waitStates = 0;      // wait count returned on memory cycles

  static uint64_t Tick(void* ctx, int n, uint64_t pins) {
    auto* b = static_cast<FlatBus*>(ctx);
    uint16_t a = Z80PinAddr(pins);
    Z80Event e{Z80Ev::Internal, a, 0, n, b->now};
    if (pins & kZ80PinMreq) {
      if (pins & kZ80PinRd) {
        pins = Z80PinSetData(pins, b->mem[a]);
        e.kind = (pins & kZ80PinM1) ? Z80Ev::Fetch : Z80Ev::Read;
      } else {
        b->mem[a] = Z80PinData(pins);
        e.kind = Z80Ev::Write;
      }
      e.data = Z80PinData(pins);
      if (b->waitStates) pins |= static_cast<uint64_t>(b->waitStates) << kZ80PinWaitShift;
    } else if (pins & kZ80PinIorq) {
      if (pins & kZ80PinM1) {
        e.kind = Z80Ev::IntAck;
      } else if (pins & kZ80PinRd) {
        pins = Z80PinSetData(pins, b->ioHighByte ? static_cast<uint8_t>(a >> 8) : b->ioValue);
        e.kind = Z80Ev::In;
        e.data = Z80PinData(pins);
      } else {
        e.kind = Z80Ev::Out;
        e.data = Z80PinData(pins);
      }
    }
    b->now += static_cast<uint32_t>(n + Z80PinWait(pins));
    b->log.push_back(e);
    return pins;
  }
  static int EndOfInstruction(void* ctx) {
    auto* b = static_cast<FlatBus*>(ctx);
    if (b->intStanding) return 1;
    if (b->intRequests > 0) {
      --b->intRequests;
      return 1;
    }
    return 0;
  }
  static void IntAck(void* ctx) {
    auto* b = static_cast<FlatBus*>(ctx);
    b->intStanding = false;
    ++b->acks;
  }

  void Attach(TKvZ80& cpu) {
    cpu.Tick = &Tick;
    cpu.InternalTick = nullptr;  // internal cycles go to Tick
    cpu.EndOfInstruction = &EndOfInstruction;
    cpu.InterruptAcknowledged = &IntAck;
    cpu.Context = this;
  }
  void Load(uint16_t at, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) mem[at++] = b;
  }
};

// "F 0000 4, Rd 0001 3, i 0001 5" style text of a cycle log, for readable failures.
inline std::string Z80Trace(const std::vector<Z80Event>& log) {
  std::string s;
  char buf[48];
  for (const auto& e : log) {
    std::snprintf(buf, sizeof buf, "%s%s %04X %d", s.empty() ? "" : ", ", Z80EvName(e.kind), e.addr, e.len);
    s += buf;
  }
  return s;
}

}  // namespace kvl::test
