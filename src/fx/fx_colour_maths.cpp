/*
 * Converts colours between bytes and two HSV forms, reads numbers and hexadecimal colours from
 * text, and packs and unpacks flag bytes. The functions share no state and work from their
 * arguments alone. The floating pair, RgbToHsv and HsvToRgbBytes, rounds only on the way back to
 * bytes. GenerateShaderPair takes the integer path: IntRgbToHsv, offsets from a table, then
 * IntHsvToRgb.
 */
#include "fx/fx_colour_maths.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "common/text_codec.h"

namespace kvl {

namespace {

// Rounds half up, so 0.5 gives 128. The clamp comes before the cast because converting a double
// outside the byte's range is undefined.
uint8_t ToByte(double component) {
  const double v = std::floor(component * 255.0 + 0.5);
  return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
}

// A C++ remainder keeps the sign of h, hence the second step: -18 stays -18, then becomes 238.
int Wrap256(int h) { return ((h % 256) + 256) % 256; }

}  // namespace

TFxHsv RgbToHsv(const TFxRgb& rgb) {
  const double r = rgb[0] / 255.0, g = rgb[1] / 255.0, b = rgb[2] / 255.0;
  const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
  const double d = mx - mn;
  TFxHsv out;
  out.Value = mx;
  out.Saturation = mx > 0 ? d / mx : 0;
  // A grey would divide by zero below, so it gets hue 0.
  if (d <= 0.0000001) {
    out.Hue = 0;
  } else if (mx == r) {
    out.Hue = 60.0 * std::fmod((g - b) / d, 6.0);
  } else if (mx == g) {
    out.Hue = 60.0 * ((b - r) / d + 2.0);
  } else {
    out.Hue = 60.0 * ((r - g) / d + 4.0);
  }
  // Only the red branch can go negative: (255, 0, 128) gives about -30.1, which becomes 329.9.
  if (out.Hue < 0) out.Hue += 360.0;
  return out;
}

TFxRgb HsvToRgbBytes(double h, double s, double v) {
  if (h < 0) h = 0;
  if (h >= 360) h = std::fmod(h, 360.0);
  s = std::clamp(s, 0.0, 1.0);
  v = std::clamp(v, 0.0, 1.0);
  const double c = v * s;
  // x is the middle channel: hue 30 at full s and v gives x = 0.5 and the bytes (255, 128, 0).
  const double x = c * (1.0 - std::fabs(std::fmod(h / 60.0, 2.0) - 1.0));
  const double m = v - c;
  double r, g, b;
  if (h < 60) r = c, g = x, b = 0;
  else if (h < 120) r = x, g = c, b = 0;
  else if (h < 180) r = 0, g = c, b = x;
  else if (h < 240) r = 0, g = x, b = c;
  else if (h < 300) r = x, g = 0, b = c;
  else r = c, g = 0, b = x;
  return {ToByte(r + m), ToByte(g + m), ToByte(b + m)};
}

// 359.6 rounds to 360 and is held at 359; it does not wrap to 0.
int HueControlValue(double hue) { return std::clamp(static_cast<int>(std::floor(hue + 0.5)), 0, 359); }

int PercentControlValue(double fraction) {
  return std::clamp(static_cast<int>(std::floor(fraction * 100.0 + 0.5)), 0, 100);
}

int ClampedIntFromText(std::string_view text, int fallback, int minimum, int maximum) {
  std::string_view t = TrimmedView(text);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);  // "+5" is a number too
  int value = fallback;
  if (!t.empty() && t.front() != '+') {
    int parsed = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), parsed);
    // The whole text must be used up: "12px" keeps the fallback, and so does a number too large
    // for int.
    if (ec == std::errc() && end == t.data() + t.size()) value = parsed;
  }
  return std::clamp(value, minimum, maximum);
}

std::optional<TFxRgb> ParseHexColour(std::string_view text) {
  std::string_view t = TrimmedView(text);
  if (!t.empty() && t.front() == '#') t.remove_prefix(1);
  if (t.size() != 6) return std::nullopt;
  uint32_t n = 0;
  for (const char ch : t) {
    int digit;
    if (ch >= '0' && ch <= '9') digit = ch - '0';
    else if (ch >= 'A' && ch <= 'F') digit = ch - 'A' + 10;
    else if (ch >= 'a' && ch <= 'f') digit = ch - 'a' + 10;
    else return std::nullopt;
    n = n * 16 + static_cast<uint32_t>(digit);
  }
  return TFxRgb{static_cast<uint8_t>(n >> 16), static_cast<uint8_t>((n >> 8) & 0xFF), static_cast<uint8_t>(n & 0xFF)};
}

// Hue is built on a circle of 1536 steps, 256 for each sixth, then divided by 6 to fit 0..255. For
// (255, 0, 128) the quotient is -128, adding 1536 gives 1408, and H is 234.
TFxIntHsv IntRgbToHsv(const TFxRgb& rgb) {
  const int r = rgb[0], g = rgb[1], b = rgb[2];
  TFxIntHsv out;
  out.V = std::max({r, g, b});
  const int d = out.V - std::min({r, g, b});
  out.S = out.V > 0 ? d * 255 / out.V : 0;
  if (d == 0) return out;
  int h;
  if (out.V == r) {
    h = ((g - b) * 256) / d;
    if (g < b) h += 1536;
  } else if (out.V == g) {
    h = ((b - r) * 256) / d + 512;
  } else {
    h = ((r - g) * 256) / d + 1024;
  }
  out.H = h / 6;
  return out;
}

// Needs h, s and v within 0..255; the caller wraps and clamps first. h * 6 splits into a sixth and
// a position f in it: 234 gives 1404, region 5, f 124. Integer division loses a little, so (255,
// 0, 128) comes back as (255, 0, 131).
TFxRgb IntHsvToRgb(int h, int s, int v) {
  const int x = h * 6;
  const int region = x >> 8;
  const int f = x & 0xFE;
  const int p = v - s * v / 255;
  const int q = v - v * (s * f / 255) / 255;
  const int t = v - v * (s * (255 - f) / 255) / 255;
  auto rgb = [](int r, int g, int b) {
    return TFxRgb{static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)};
  };
  switch (region) {
    case 0: return rgb(v, t, p);
    case 1: return rgb(q, v, p);
    case 2: return rgb(p, v, t);
    case 3: return rgb(p, q, v);
    case 4: return rgb(t, p, v);
    default: return rgb(v, p, q);
  }
}

std::optional<TFxShaderPair> GenerateShaderPair(int generator, const TFxRgb& base) {
  struct Offsets {
    int h, s, v;
  };
  static constexpr Offsets kTable[kFxGeneratorCount][2] = {
      {{0, 25, -45}, {0, -10, 35}},      // Safe
      {{-18, 30, -20}, {-10, 10, 45}},   // Warm
      {{18, 20, -25}, {28, 10, 45}},     // Cool
      {{0, 15, -70}, {0, 60, 50}},       // Duo
      {{0, -90, -45}, {0, -70, 65}},     // Metal
      {{-20, -60, -35}, {15, -40, 40}},  // Sepia
  };
  if (generator < 0 || generator >= kFxGeneratorCount) return std::nullopt;
  const TFxIntHsv hsv = IntRgbToHsv(base);
  const int V = hsv.V;
  // Warm and cool on a grey base have no hue to turn: fixed tints instead.
  if ((generator == 1 || generator == 2) && hsv.S <= 27) {
    // With V 200, m is 255 and n is 175; generator 1 then gives (200, 128, 55) and (255, 254, 95).
    const int m = std::min(V + 55, 255), n = std::max(V - 25, 0);
    auto rgb = [](int r, int g, int b) {
      return TFxRgb{static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)};
    };
    if (generator == 1)
      return TFxShaderPair{rgb(V, V - V * 93 / 255, V - V * 185 / 255), rgb(m, m - m / 255, m - m * 160 / 255)};
    return TFxShaderPair{rgb(n - n * 200 / 255, n - n * 28 / 255, n), rgb(m - m * 150 / 255, m - m * 56 / 255, m)};
  }
  TFxShaderPair out;
  for (int level = 0; level < 2; ++level) {
    const Offsets& o = kTable[generator][level];
    // Hue wraps as a circle, while saturation and value stop at their ends: generator 0 on pure
    // red gives (210, 0, 0) and (255, 10, 10).
    const TFxRgb c = IntHsvToRgb(Wrap256(hsv.H + o.h), std::clamp(hsv.S + o.s, 0, 255), std::clamp(V + o.v, 0, 255));
    (level == 0 ? out.L1 : out.L2) = c;
  }
  return out;
}

int ShaderTypeItem(uint8_t flags) { return ((flags >> 4) & 7) == 1 ? 1 : 0; }

int ShaderModeItem(uint8_t flags) {
  const int mode = flags & 3;
  return mode == 3 ? 0 : mode;
}

uint8_t WithShaderType(uint8_t flags, int item) {
  return static_cast<uint8_t>((flags & 0x8F) | (item == 1 ? 0x10 : 0));
}

uint8_t WithShaderMode(uint8_t flags, int item) {
  // -1 & 3 would be 3, so a missing choice is tested before the mask.
  return static_cast<uint8_t>((flags & 0xFC) | (item < 0 ? 0 : (item & 3)));
}

int PresetItemFor(uint8_t paletteFlags, int count) {
  const int preset = paletteFlags >> 2;
  return preset >= count ? count - 1 : preset;
}

TFxForeground ForegroundFromByte(uint8_t value) {
  return {(value & 1) != 0, std::min(value >> 1, 100)};
}

uint8_t ForegroundByteFor(bool on, int percent) {
  // The percent sits above the on bit: 50 becomes 101, and 100 becomes 201, which still fits a
  // byte. Off stores 0 and drops the percent.
  return on ? static_cast<uint8_t>(std::clamp(percent, 0, 100) * 2 + 1) : 0;
}

}  // namespace kvl
