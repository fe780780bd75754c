#pragma once
// The console's side panels around the emulated picture: the tiled dark
// texture, six face buttons and the side keyboards' touch keys, drawn into
// the 1024x600 background buffer; hit tests for face buttons and side keys;
// the pressed, lit and highlighted state that changes their look; and the
// in-game background drawn into the paper area.
#include <QImage>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "emulator/settings_block.h"

namespace kvl {

// A 32-bit image with premultiplied alpha, 0xAARRGGBB, row-major from the top.
struct TKvPremulImage {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
  bool Empty() const { return width < 1 || height < 1; }
};

// Converts any QImage to premultiplied ARGB32.
TKvPremulImage PremulFromQImage(const QImage& image);

// Blends a premultiplied image at (x, y) into a 1024x600 0x00RRGGBB buffer:
// channel = min(255, src + dst * (255 - a) / 255); alpha 0 leaves the pixel.
void BlendPremulAt(uint32_t* buffer, const TKvPremulImage& image, int x, int y);

// Lays the anti-aliased white "RST" label, centred, over a premultiplied image.
void DrawResetLabel(TKvPremulImage& image);

enum TKvFaceButton : int32_t {
  kFaceSettings = 0,
  kFaceMute = 1,
  kFaceKeyboard = 2,
  kFaceHome = 3,
  kFaceReset = 4,
  kFacePause = 5,
};
inline constexpr int kFaceButtonCount = 6;
inline constexpr int kFaceButtonSize = 64;
struct TKvPoint {
  int x = 0, y = 0;
};
inline constexpr std::array<TKvPoint, 6> kFaceButtonPlaces{{{28, 46}, {28, 135}, {28, 225}, {939, 46}, {939, 135}, {939, 225}}};

// The face-button art: 64x64, normal and lit, drawn by our own code.
QImage MakeFaceButtonArt(int button, bool lit);

// Side-key images by key index; the default is the shared key art of the
// keyboard control (key_art.h), and a provider can take over.
using TKvKeyImageProvider = std::function<QImage(int keyIndex, bool pressed)>;
void SetSideKeyImageProvider(TKvKeyImageProvider provider);
QImage MakeDefaultSideKeyArt(int keyIndex, bool pressed);

struct TKvSideKeyEntry {
  int32_t slot = 0;
  int32_t keyIndex = 0;
  int32_t x = 0, y = 0, width = 0, height = 0;
};
inline constexpr int kEnterSlot = 16;
inline constexpr int kSpaceSlot = 17;
inline constexpr int kMaxSideKeyEntries = 15;

inline constexpr const char* kPanelTextureFileName = "Dark_Textures_carbon_fibre.png";

// The panel drawing and its state; the display simulator owns one.
class TKvConsolePanels {
 public:
  TKvConsolePanels();

  // Texture: the file beside the executable, else the built-in 24x22 tile.
  void LoadPanelTexture(const std::filesystem::path& executableFolder);
  // False when the file is missing or does not decode as an image.
  bool LoadTextureFile(const std::filesystem::path& path);
  bool SetTextureFromBitmap(const QImage& bitmap);
  void UseBuiltinTexture();
  int TextureWidth() const { return textureWidth_; }
  int TextureHeight() const { return textureHeight_; }
  const std::vector<uint32_t>& Texture() const { return texture_; }

  // Texture tiled, band black, side keys, face buttons.
  void DrawPanelBackground(uint32_t* buffer, const TKvSettings& settings);
  int ListSideKeys(const TKvSettings& settings, std::array<TKvSideKeyEntry, kMaxSideKeyEntries>& out);
  void DrawSideKey(uint32_t* buffer, int keyIndex, int x, int y, bool pressed);
  void DrawFaceButtons(uint32_t* buffer);

  bool HitTestSideKey(int x, int y, int viewWidth, int viewHeight, const TKvSettings& settings,
                      int32_t& keyIndex, int32_t& slot);
  bool HitTestFaceButton(int x, int y, int viewWidth, int viewHeight, int32_t& button) const;

  void SetHighlightedSideKey(int32_t slot) { highlightedSlot_ = slot; }
  int32_t HighlightedSideKey() const { return highlightedSlot_; }
  void SetPressedFaceButton(int32_t button);
  int32_t PressedFaceButton() const { return pressedFace_; }
  void SetFaceButtonLit(int32_t button, bool lit);
  bool FaceButtonLit(int32_t button) const { return button >= 0 && button < 6 && lit_[button] != 0; }

  // Panel hash of the side-key drawing (SideKeyboards, the 16 slot keys and
  // the highlighted slot), and the valid flag the face-button setters clear.
  uint32_t ComputeHash(const TKvSettings& settings) const;
  bool HashValid() const { return hashValid_; }
  void StoreHash(uint32_t hash) {
    hash_ = hash;
    hashValid_ = true;
  }
  uint32_t StoredHash() const { return hash_; }

 private:
  const TKvPremulImage* KeyImage(int keyIndex, bool pressed);
  const TKvPremulImage* FaceImage(int button, bool lit);

  int textureWidth_ = 0;
  int textureHeight_ = 0;
  std::vector<uint32_t> texture_;
  std::array<std::optional<TKvPremulImage>, 46> keyNormal_;
  std::array<std::optional<TKvPremulImage>, 46> keyPressed_;
  std::array<std::optional<TKvPremulImage>, 12> face_;
  int32_t highlightedSlot_ = -1;
  int32_t pressedFace_ = -1;
  std::array<uint8_t, 6> lit_{};
  uint32_t hash_ = 0;
  bool hashValid_ = false;
};

// Decodes a background (JPEG, else BMP) and scales it by nearest neighbour
// into the 768x576 paper area of a 1024x600 buffer. False when it decodes as
// neither or is empty.
bool DrawInGameBackgroundBytes(uint32_t* buffer, const uint8_t* data, size_t length);

}  // namespace kvl
