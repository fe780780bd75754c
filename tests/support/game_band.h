#pragma once
// What the game screen's band shows behind the Spectrum picture: the
// in-game background the display simulator drew there, checked pixel by
// pixel against the picture it should be, and told by its colour.
#include <gtest/gtest.h>

#include <QColor>
#include <cstdint>
#include <sstream>
#include <vector>

#include "console/console_geometry.h"
#include "console/console_panels.h"
#include "console/kvl_display_sim.h"

namespace kvl::test {

// 'r', 'g', 'b', 'm' or 'y' for a picture of mostly that colour, '?' for another.
inline char ColourLetter(const QColor& c) {
  const bool r = c.red() > 150, g = c.green() > 150, b = c.blue() > 150;
  const bool lowR = c.red() < 100, lowG = c.green() < 100, lowB = c.blue() < 100;
  if (r && lowG && lowB) return 'r';
  if (g && lowR && lowB) return 'g';
  if (b && lowR && lowG) return 'b';
  if (r && b && lowG) return 'm';
  if (r && g && lowB) return 'y';
  return '?';
}

// The colour of the 24 x 24 pixels at the middle of the paper in a
// 1024 x 600 buffer, averaged.
inline char PaperColour(const std::vector<uint32_t>& screen) {
  int r = 0, g = 0, b = 0;
  const int x0 = kPaperLeft + 384 - 12, y0 = kPaperTop + 288 - 12;
  for (int y = y0; y < y0 + 24; ++y)
    for (int x = x0; x < x0 + 24; ++x) {
      const uint32_t p = screen[static_cast<size_t>(y) * kScreenWidth + x];
      r += (p >> 16) & 0xFF;
      g += (p >> 8) & 0xFF;
      b += p & 0xFF;
    }
  return ColourLetter(QColor(r / 576, g / 576, b / 576));
}

// The background behind the band as drawn: its colour letter, 0 for none.
inline char GameBandBackground(const TKvlDisplaySim& sim) {
  return sim.BackgroundActive() ? PaperColour(sim.Background()) : 0;
}

// Every paper pixel of a 1024 x 600 buffer is the picture `jpeg` as the
// simulator draws it, or black when jpeg is empty.
inline ::testing::AssertionResult PaperIs(const std::vector<uint32_t>& screen, const ByteBuffer& jpeg) {
  std::vector<uint32_t> want(kScreenPixels, 0);
  if (!jpeg.empty() && !DrawInGameBackgroundBytes(want.data(), jpeg.data(), jpeg.size()))
    return ::testing::AssertionFailure() << "the expected picture does not decode";
  for (int y = kPaperTop; y < kPaperTop + 576; ++y)
    for (int x = kPaperLeft; x < kPaperLeft + 768; ++x) {
      const size_t i = static_cast<size_t>(y) * kScreenWidth + x;
      if (screen[i] != want[i]) {
        std::ostringstream o;
        o << "pixel " << x << "," << y << " is " << std::hex << screen[i] << " instead of " << want[i];
        return ::testing::AssertionFailure() << o.str();
      }
    }
  return ::testing::AssertionSuccess();
}

// The bytes of the machine's background `index`, empty for none.
inline ByteBuffer MachineBackground(const TKorvelEmulator& machine, int index) {
  const uint8_t* data = nullptr;
  int32_t length = 0;
  if (index < 0 || !machine.GetBackgroundJpeg(index, data, length) || data == nullptr || length <= 0) return {};
  return ByteBuffer(data, data + length);
}

}  // namespace kvl::test
