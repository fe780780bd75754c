#pragma once
// Positions of the Spectrum's keys in the keyboard matrix: half-row 0..7
// (as read through A8..A15) and bit 0..4 within it.
#include <array>
#include <cstdint>
#include <initializer_list>

namespace kvl {

struct TKvKeyPos {
  uint8_t row;
  uint8_t bit;
  constexpr bool operator==(const TKvKeyPos&) const = default;
};

inline constexpr TKvKeyPos kKeyCapsShift{0, 0};
inline constexpr TKvKeyPos kKeySymbolShift{7, 1};
inline constexpr TKvKeyPos kKeyEnter{6, 0};
inline constexpr TKvKeyPos kKeyNone{0xFF, 0xFF};

// The key of a lower-case letter, a digit or a blank; kKeyNone otherwise.
constexpr TKvKeyPos SpectrumKeyOf(char c) {
  constexpr const char* kRows[8] = {"\1zxcv", "asdfg", "qwert", "12345", "09876", "poiuy", "\rlkjh", " \1mnb"};
  for (uint8_t row = 0; row < 8; ++row)
    for (uint8_t bit = 0; bit < 5; ++bit)
      if (c != '\1' && kRows[row][bit] == c) return {row, bit};
  return kKeyNone;
}

// The eight half-rows' bits with these keys pressed (a clear bit is a pressed key).
constexpr std::array<uint8_t, 8> KeyRowMasks(std::initializer_list<TKvKeyPos> keys) {
  std::array<uint8_t, 8> rows{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  for (const TKvKeyPos& k : keys) rows[k.row] &= static_cast<uint8_t>(~(1u << k.bit));
  return rows;
}

}  // namespace kvl
