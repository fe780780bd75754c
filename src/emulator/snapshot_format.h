// SNA and Z80 snapshot files: checks, a Z80 decoder into a staging image, and
// the writers. Nothing here touches the running machine; the loaders of the
// machine object check and decode first and change the machine only after.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/bytes.h"
#include "emulator/ay_chip.h"
#include "emulator/spectrum_bus.h"
#include "emulator/z80.h"

namespace kvl {

inline constexpr size_t kSnaHeaderSize = 27;
inline constexpr size_t kSna48Size = 49179;           // header + 3 banks
inline constexpr size_t kSna128MinSize = 65567;       // smallest size taken as 128K
inline constexpr size_t kSna128Size = 131103;         // 8 banks
inline constexpr size_t kSna128FullSize = 147487;     // bank 2 or 5 paged: stored twice
inline constexpr size_t kZ80MinSize = 30;
inline constexpr size_t kZ80MaxSize = 200000;
inline constexpr size_t kZ80Saved48Size = 49216;
inline constexpr size_t kZ80Saved128Size = 131151;

// A file's interrupt mode as the processor runs it, so that a file saved
// again holds the mode that ran: IM 2, or IM 1 for 0 and every other value.
inline constexpr uint8_t SnapshotInterruptMode(uint8_t mode) { return Z80ModeTakesVector(mode) ? 2 : 1; }

// Size a 128K SNA needs for its paging byte (banks after the first three).
size_t Sna128RequiredSize(uint8_t port7ffd);

// LoadSna's checks, before anything changes. On success is128 tells the layout.
bool CheckSnaFile(ByteView bytes, bool& is128, std::string& message);

// Everything a Z80 file puts into the machine.
struct TKvZ80Image {
  int32_t model = 0;  // 0 48K, 1 128K
  uint8_t A = 0, F = 0, B = 0, C = 0, D = 0, E = 0, H = 0, L = 0;
  uint8_t AltA = 0, AltF = 0, AltB = 0, AltC = 0, AltD = 0, AltE = 0, AltH = 0, AltL = 0;
  uint16_t IX = 0, IY = 0, SP = 0, PC = 0;
  uint8_t I = 0, R = 0, IM = 1, IFF1 = 0, IFF2 = 0;
  uint8_t border = 0;
  uint8_t port7ffd = 0;  // 128K only
  uint8_t ayIndex = 0;   // 128K only
  std::array<uint8_t, 16> ayRegs{};
  ByteBuffer banks;      // 8 x 16384, zeros where the file has no page
};

// Decodes a whole Z80 file (versions 1 to 3) with the loader's messages.
bool DecodeZ80File(ByteView bytes, TKvZ80Image& image, std::string& message);

// Writers from a processor and a bus (read only). A return the bus still has
// to force (after a 48K SNA) is stored as taken: PC from the stack, SP + 2.
// The SNA writer refuses a 48K stack in ROM with its message.
bool BuildSnaImage(const TKvZ80& cpu, const TKvSpectrumBus& bus, int32_t model, ByteBuffer& out,
                   std::string& message);
ByteBuffer BuildZ80Image(const TKvZ80& cpu, const TKvSpectrumBus& bus, int32_t model,
                         const TKvAyRegisterMirror& ay);

}  // namespace kvl
