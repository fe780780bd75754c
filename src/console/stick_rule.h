#pragma once
// The one rule for which directions a stick reports, shared by the game
// controller input and the Joystick dialog's live view (each in its own units).
#include <cstdint>
#include <cstdlib>

namespace kvl {

inline constexpr uint8_t kStickRight = 1, kStickLeft = 2, kStickDown = 4, kStickUp = 8;

// Direction bits of a stick at (x, y), y upwards, with trigger radius r: none
// inside the circle; outside it, with allDirections every axis past r / 2
// (two at once give a diagonal), else only the dominant axis (ties go to x).
inline uint8_t StickDirectionBits(int64_t x, int64_t y, int64_t r, bool allDirections) {
  if (x * x + y * y < r * r) return 0;
  uint8_t bits = 0;
  if (allDirections) {
    const int64_t h = r / 2;
    if (x > h) bits |= kStickRight;
    if (x < -h) bits |= kStickLeft;
    if (y < -h) bits |= kStickDown;
    if (y > h) bits |= kStickUp;
  } else if (std::abs(x) < std::abs(y)) {
    bits |= y > 0 ? kStickUp : kStickDown;
  } else if (x != 0) {
    bits |= x > 0 ? kStickRight : kStickLeft;
  }
  return bits;
}

}  // namespace kvl
