#pragma once
#include <string>

namespace kvl {

// Decimal text with at least two digits ("07", "12", "-5").
inline std::string PadTwoDigits(int n) {
  std::string s = std::to_string(n);
  while (s.size() < 2) s.insert(s.begin(), '0');
  return s;
}

}  // namespace kvl
