#pragma once
// Colour arithmetic of the FX colour editors, without widgets: the floating
// HSV the editor shows, the integer HSV of the shader generators, the edit
// box rules (clamped integers, hexadecimal colours) and the codecs of the
// flag bytes the windows show as check boxes and radio items.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kvl {

using TFxRgb = std::array<uint8_t, 3>;  // red, green, blue

// Hue in degrees 0 to below 360, saturation and value 0 to 1.
struct TFxHsv {
  double Hue = 0;
  double Saturation = 0;
  double Value = 0;
};

TFxHsv RgbToHsv(const TFxRgb& rgb);
// Hue below 0 counts as 0 and wraps at 360; saturation and value are held
// to 0..1.
TFxRgb HsvToRgbBytes(double hue, double saturation, double value);

// The whole numbers the H, S and V controls show for an HSV colour:
// hue 0..359, saturation and value 0..100.
int HueControlValue(double hue);
int PercentControlValue(double fraction);

// An edit box's number: blanks around it are ignored; text that is no
// integer gives the default; the number is held to minimum..maximum.
int ClampedIntFromText(std::string_view text, int fallback, int minimum, int maximum);

// "#00ff80", "00FF80", blanks around allowed; nullopt for anything else.
std::optional<TFxRgb> ParseHexColour(std::string_view text);

// Integer HSV of the shader generators: all three 0..255.
struct TFxIntHsv {
  int H = 0;
  int S = 0;
  int V = 0;
};
TFxIntHsv IntRgbToHsv(const TFxRgb& rgb);
TFxRgb IntHsvToRgb(int h, int s, int v);

inline constexpr int kFxGeneratorCount = 6;  // "Safe" .. "Sepia"
struct TFxShaderPair {
  TFxRgb L1{};
  TFxRgb L2{};
};
// The L1 / L2 pair generator k (0..5) derives from a colour's bright palette
// colour; nullopt for any other k.
std::optional<TFxShaderPair> GenerateShaderPair(int generator, const TFxRgb& base);

// Shader flags byte: bit 7 on, bits 4-6 type, bit 3 auto background,
// bit 2 from back, bits 0-1 mode.
int ShaderTypeItem(uint8_t flags);   // 1 "Lite" for type 1, else 0 "Standard"
int ShaderModeItem(uint8_t flags);   // 0 "Paper", 1 "Ink", 2 "Both"; mode 3 shows as 0
uint8_t WithShaderType(uint8_t flags, int item);
uint8_t WithShaderMode(uint8_t flags, int item);  // item < 0: no item chosen, mode 0

// The preset item the palette flags name, held to the last of count items.
int PresetItemFor(uint8_t paletteFlags, int count);

// Foreground byte: 0 off, odd values on with percent = value >> 1.
struct TFxForeground {
  bool On = false;
  int Percent = 0;  // 0..100
};
TFxForeground ForegroundFromByte(uint8_t value);
uint8_t ForegroundByteFor(bool on, int percent);

}  // namespace kvl
