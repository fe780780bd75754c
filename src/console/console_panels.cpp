/*
 * Paints the panels around the emulated band, with a tiled texture, side keys and round face
 * buttons, and finds which of them lies under a view point. Key and button pictures are made on
 * first use, converted to premultiplied pixels and cached in the panels object.
 * DrawPanelBackground lays down texture, black band, keys and buttons in that order. Drawing and
 * hit testing of side keys both go through ListSideKeys, so they share one layout. The last
 * function is separate and scales a picture onto the paper area.
 */
#include "console/console_panels.h"

#include <QFile>
#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>

#include "console/console_geometry.h"
#include "console/key_art.h"

namespace kvl {

namespace {

// The built-in tile, 24 x 22, as the console draws it.
constexpr int kBuiltinTextureWidth = 24;
constexpr int kBuiltinTextureHeight = 22;
constexpr const char* kBuiltinTexture[kBuiltinTextureHeight] = {
    "gkgggggggggggkgggggggggg", "kkkghghghghgkkkghghghghg", "gkghghghgghggkghghghghgg",
    "hhhggghghgghhmhggghggghg", "ghghghgggghggggghgghghgg", "ggghgghgkgghghhghghgkggh",
    "hghgghgkkkhghgghgggkkkgg", "gghghgggkgggghgghghgkghg", "hgghgghhmhghgghghgghmhgg",
    "gghgghgghghghggghghgghgh", "ghgghghgghggghghggghghgg", "gkggghgghghggkgghghggghg",
    "kkkghgghggghkkkghgghghgg", "gkghgghghghggkggghgghghg", "hmhghghgghgghmhghgghgggg",
    "ggghggghgghghghghghghghg", "hghgghggkgghggghggggkghg", "gghghghkkkgghghgghgkkkgg",
    "hgghggggkgghghgghghgkghg", "ghgghghhmhgggghgggghmhgg", "gghgghgggghhghgghhghgghg",
    "ghgghghghggghghggghghggh",
};

uint32_t TextureColour(char c) {
  switch (c) {
    case 'h': return 0x353535;
    case 'k': return 0x000100;
    case 'm': return 0x3F3F3F;
    default: return 0x202020;  // 'g'
  }
}

// One provider is shared by all panels objects. While it is empty, KeyImage falls back to
// MakeDefaultSideKeyArt.
TKvKeyImageProvider& KeyProvider() {
  static TKvKeyImageProvider provider;
  return provider;
}

}  // namespace

// A null or zero-sized picture gives an empty result, which KeyImage and FaceImage report as
// nullptr.
TKvPremulImage PremulFromQImage(const QImage& image) {
  TKvPremulImage out;
  if (image.isNull() || image.width() < 1 || image.height() < 1) return out;
  const QImage img = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  out.width = img.width();
  out.height = img.height();
  out.pixels.resize(static_cast<size_t>(out.width) * out.height);
  for (int y = 0; y < out.height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(img.constScanLine(y));
    std::copy(row, row + out.width, out.pixels.begin() + static_cast<std::ptrdiff_t>(y) * out.width);
  }
  return out;
}

// The buffer must hold a full kScreenWidth x kScreenHeight screen, because the row pitch is fixed.
// Pixels that fall outside it are skipped one by one, so x and y may be negative.
void BlendPremulAt(uint32_t* buffer, const TKvPremulImage& image, int x, int y) {
  if (buffer == nullptr || image.Empty()) return;
  for (int j = 0; j < image.height; ++j) {
    const int dy = y + j;
    if (dy < 0 || dy >= kScreenHeight) continue;
    for (int i = 0; i < image.width; ++i) {
      const int dx = x + i;
      if (dx < 0 || dx >= kScreenWidth) continue;
      const uint32_t s = image.pixels[static_cast<size_t>(j) * image.width + i];
      const uint32_t a = s >> 24;
      if (a == 0) continue;
      uint32_t& d = buffer[dy * kScreenWidth + dx];
      uint32_t result = 0;
      for (int shift = 0; shift <= 16; shift += 8) {
        const uint32_t sc = (s >> shift) & 0xFF;
        const uint32_t dc = (d >> shift) & 0xFF;
        // The source colour is already multiplied by its alpha, so only the destination is scaled:
        // sc = 128, a = 128 and dc = 200 give 128 + 99 = 227. The limit of 255 stops a colour
        // larger than its alpha from carrying into the next channel.
        result |= std::min<uint32_t>(255, sc + dc * (255 - a) / 255) << shift;
      }
      d = result;
    }
  }
}

// Draws the text in white on a black scratch image, measures the box its bright pixels fill, and
// blends that box centred over the picture. Measuring the ink instead of using font metrics keeps
// the label centred whichever font Qt picks.
void DrawResetLabel(TKvPremulImage& image) {
  if (image.Empty()) return;
  const int W = image.width, H = image.height;
  // The extra 48 pixels leave room around the text, which starts at (24, 24), so glyph edges that
  // reach past the origin are still measured.
  QImage work(W + 48, H + 48, QImage::Format_RGB32);
  work.fill(Qt::black);
  {
    QPainter p(&work);
    QFont font(QStringLiteral("Segoe UI"));
    font.setPixelSize(15);  // 11 points on a 96 dpi screen
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRect(24, 24, W + 24, H + 24), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("RST"));
  }
  auto sum = [&](int x, int y) {
    const QRgb c = work.pixel(x, y);
    return qRed(c) + qGreen(c) + qBlue(c);
  };
  int minX = work.width(), maxX = -1, minY = work.height(), maxY = -1;
  for (int y = 0; y < work.height(); ++y)
    for (int x = 0; x < work.width(); ++x)
      if (sum(x, y) >= 123) {
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
      }
  // No pixel was bright enough, so there is no box to centre and the picture stays as it is.
  if (maxX < 0) return;
  // Ink in columns 24 to 53 is 30 wide; on a picture 64 wide it starts at ox = 17.
  const int ox = (W - (maxX - minX + 1)) / 2;
  const int oy = (H - (maxY - minY + 1)) / 2;
  for (int y = minY; y <= maxY; ++y) {
    for (int x = minX; x <= maxX; ++x) {
      const int dx = ox + x - minX, dy = oy + y - minY;
      if (dx < 0 || dy < 0 || dx >= W || dy >= H) continue;
      const int s = sum(x, y);
      if (s < 3) continue;
      // The text is white on black, so the average level is its coverage. With v = 128 a channel
      // of 24 becomes 11 + 128 = 139.
      const uint32_t v = static_cast<uint32_t>(s / 3);
      uint32_t& d = image.pixels[static_cast<size_t>(dy) * W + dx];
      uint32_t out = 0;
      for (int shift = 0; shift <= 16; shift += 8) {
        const uint32_t c = (d >> shift) & 0xFF;
        out |= (c * (255 - v) / 255 + v) << shift;
      }
      // Alpha is raised to at least the coverage, otherwise text over a transparent pixel would be
      // skipped when the picture is blended.
      const uint32_t a = std::max(d >> 24, v);
      d = out | (a << 24);
    }
  }
}

// Paints from back to front: glow, cap, then the symbol in the ink colour. An unknown button gives
// a fully transparent picture, not a null one.
QImage MakeFaceButtonArt(int button, bool lit) {
  QImage img(kFaceButtonSize, kFaceButtonSize, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  if (button < 0 || button >= kFaceButtonCount) return img;
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  const QPointF c(32, 32);
  // Round cap: a glow ring when lit, a dark rim otherwise.
  if (lit) {
    QRadialGradient glow(c, 32);
    // The 0.80 stop lies at radius 25.6, under the cap, whose rim reaches radius 28. Only the
    // outer band from 28 to 32 is seen, fading to nothing.
    glow.setColorAt(0.80, QColor(80, 200, 255, 200));
    glow.setColorAt(1.0, QColor(80, 200, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(c, 32, 32);
  }
  QRadialGradient body(QPointF(26, 22), 34);
  body.setColorAt(0, lit ? QColor(70, 84, 96) : QColor(66, 66, 70));
  body.setColorAt(1, lit ? QColor(28, 40, 52) : QColor(24, 24, 27));
  p.setBrush(body);
  p.setPen(QPen(lit ? QColor(150, 225, 255) : QColor(92, 92, 98), 2));
  p.drawEllipse(c, 27, 27);

  const QColor ink = lit ? QColor(235, 250, 255) : QColor(188, 188, 194);
  p.setPen(QPen(ink, 3.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  switch (button) {
    case kFaceSettings: {  // gear
      p.setPen(Qt::NoPen);
      p.setBrush(ink);
      for (int i = 0; i < 8; ++i) {
        p.save();
        p.translate(c);
        p.rotate(45.0 * i);
        // Each tooth spans radius 9 to 17 and the hub has radius 11.5, so the two overlap and no
        // gap shows between them.
        p.drawRoundedRect(QRectF(-3.5, -17, 7, 8), 1.5, 1.5);
        p.restore();
      }
      p.drawEllipse(c, 11.5, 11.5);
      // The hole is painted with the cap's own gradient, so the cap seems to show through the
      // gear.
      p.setBrush(body);
      p.drawEllipse(c, 5, 5);
      break;
    }
    case kFaceMute: {  // speaker with a cross
      QPainterPath spk;
      spk.moveTo(16, 27);
      spk.lineTo(22, 27);
      spk.lineTo(30, 20);
      spk.lineTo(30, 44);
      spk.lineTo(22, 37);
      spk.lineTo(16, 37);
      spk.closeSubpath();
      p.setBrush(ink);
      p.setPen(QPen(ink, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.drawPath(spk);
      p.setPen(QPen(ink, 3.2, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(36, 26), QPointF(47, 38));
      p.drawLine(QPointF(47, 26), QPointF(36, 38));
      break;
    }
    case kFaceKeyboard: {  // key grid
      p.setPen(QPen(ink, 2));
      p.drawRoundedRect(QRectF(13, 21, 38, 23), 3, 3);
      p.setPen(Qt::NoPen);
      p.setBrush(ink);
      for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 5; ++col) p.drawRect(QRectF(17 + col * 6.4, 25 + row * 6, 4, 3.5));
      p.drawRect(QRectF(22, 37.5, 20, 3.5));
      break;
    }
    case kFaceHome: {  // house
      QPainterPath house;
      house.moveTo(14, 33);
      house.lineTo(32, 16);
      house.lineTo(50, 33);
      p.drawPath(house);
      p.drawLine(QPointF(19, 30), QPointF(19, 47));
      p.drawLine(QPointF(45, 30), QPointF(45, 47));
      p.drawLine(QPointF(19, 47), QPointF(45, 47));
      p.setPen(Qt::NoPen);
      p.setBrush(ink);
      p.drawRect(QRectF(28.5, 36, 7, 11));
      break;
    }
    case kFaceReset:  // the RST label is laid on when the image is made
      p.setPen(QPen(ink.darker(160), 1.5));
      p.drawEllipse(c, 21, 21);
      break;
    case kFacePause: {
      p.setPen(Qt::NoPen);
      p.setBrush(ink);
      p.drawRoundedRect(QRectF(21, 19, 8, 26), 2, 2);
      p.drawRoundedRect(QRectF(35, 19, 8, 26), 2, 2);
      break;
    }
    default: break;
  }
  return img;
}

// KeyImage asks the provider only for slots not yet filled, so pictures that a panels object has
// already cached do not change with this call.
void SetSideKeyImageProvider(TKvKeyImageProvider provider) { KeyProvider() = std::move(provider); }

QImage MakeDefaultSideKeyArt(int k, bool pressed) {
  if (k < 0 || k >= kKeyCount) return {};
  const TKvKeyArtEntry& e = KeyArt()[static_cast<size_t>(k)];
  return pressed ? PngToPremultipliedBitmap(e.pressed, e.pressedSize) : PngToPremultipliedBitmap(e.normal, e.normalSize);
}

TKvConsolePanels::TKvConsolePanels() { UseBuiltinTexture(); }

// The two sizes and the pixel array must change together, since DrawPanelBackground wraps its
// coordinates by these sizes to index the array.
void TKvConsolePanels::UseBuiltinTexture() {
  textureWidth_ = kBuiltinTextureWidth;
  textureHeight_ = kBuiltinTextureHeight;
  texture_.resize(static_cast<size_t>(textureWidth_) * textureHeight_);
  for (int y = 0; y < textureHeight_; ++y)
    for (int x = 0; x < textureWidth_; ++x) texture_[y * textureWidth_ + x] = TextureColour(kBuiltinTexture[y][x]);
}

void TKvConsolePanels::LoadPanelTexture(const std::filesystem::path& executableFolder) {
  // A file that is missing or does not decode leaves the built-in tile: the
  // program must always start.
  if (!LoadTextureFile(executableFolder / kPanelTextureFileName)) UseBuiltinTexture();
}

bool TKvConsolePanels::LoadTextureFile(const std::filesystem::path& path) {
  // The error_code overload reports a failed lookup as false instead of throwing.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  QImage img;
  if (!img.load(QString::fromStdString(path.string()), "PNG")) return false;
  return SetTextureFromBitmap(img);
}

// The checks come before any member is touched, so a rejected bitmap leaves the current tile in
// place.
bool TKvConsolePanels::SetTextureFromBitmap(const QImage& bitmap) {
  if (bitmap.isNull() || bitmap.width() < 1 || bitmap.height() < 1) return false;
  const QImage img = bitmap.convertToFormat(QImage::Format_RGB32);
  textureWidth_ = img.width();
  textureHeight_ = img.height();
  texture_.resize(static_cast<size_t>(textureWidth_) * textureHeight_);
  for (int y = 0; y < textureHeight_; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(img.constScanLine(y));
    // Format_RGB32 keeps 0xFF in the top byte; the mask brings the pixels to the same 0x00RRGGBB
    // form as the built-in tile.
    for (int x = 0; x < textureWidth_; ++x) texture_[static_cast<size_t>(y) * textureWidth_ + x] = row[x] & 0xFFFFFF;
  }
  return true;
}

// The returned pointer refers to this object's cache, so the caller does not own it. An empty
// picture is cached too, so a key without art is not requested again on each draw.
const TKvPremulImage* TKvConsolePanels::KeyImage(int k, bool pressed) {
  if (k < 0 || k > 45) return nullptr;
  auto& slot = pressed ? keyPressed_[k] : keyNormal_[k];
  if (!slot) {
    const QImage art = KeyProvider() ? KeyProvider()(k, pressed) : MakeDefaultSideKeyArt(k, pressed);
    slot = PremulFromQImage(art);
  }
  return slot->Empty() ? nullptr : &*slot;
}

const TKvPremulImage* TKvConsolePanels::FaceImage(int button, bool lit) {
  if (button < 0 || button >= kFaceButtonCount) return nullptr;
  // Each button has two neighbouring entries, unlit then lit: button 4 uses 8 and 9.
  auto& slot = face_[button * 2 + (lit ? 1 : 0)];
  if (!slot) {
    slot = PremulFromQImage(MakeFaceButtonArt(button, lit));
    // The label is laid on only when the slot is filled, so it is not blended a second time over
    // itself.
    if (button == kFaceReset) DrawResetLabel(*slot);
  }
  return slot->Empty() ? nullptr : &*slot;
}

// Fills out from the front and returns the number of entries used; later entries are not set.
// Sizes come from the unpressed picture, so a key's hit area does not change while it is
// highlighted.
int TKvConsolePanels::ListSideKeys(const TKvSettings& s, std::array<TKvSideKeyEntry, kMaxSideKeyEntries>& out) {
  int n = 0;
  if (!s.SideKeyboards) return 0;
  for (int row = 0; row < 4; ++row) {
    for (int col = 0; col < 4; ++col) {
      const int slot = row * 4 + col;
      const int k = s.SideKeys[slot];
      // Slots 11, 14 and 15 would lie at (977, 494), (925, 541) and (977, 541), the places taken
      // by the two fixed keys added after the loop.
      if (k < 0 || k > 45 || slot == 11 || slot == 14 || slot == 15) continue;
      const TKvPremulImage* img = KeyImage(k, false);
      if (img == nullptr) continue;
      // Columns 0 and 1 go to the left panel at x = 14 and 66, columns 2 and 3 to the right one at
      // 925 and 977. Slot 6 is row 1, column 2, and so lands at (925, 447).
      const int x = (col < 2 ? 14 : 925) + 52 * (col % 2);
      out[n++] = {slot, k, x, 400 + 47 * row, img->width, img->height};
    }
  }
  // These two keys do not depend on the SideKeys settings; they are listed whenever the side
  // keyboards are on and their pictures exist.
  if (const TKvPremulImage* img = KeyImage(30, false)) out[n++] = {kEnterSlot, 30, 977, 494, img->width, img->height};
  if (const TKvPremulImage* img = KeyImage(35, false)) out[n++] = {kSpaceSlot, 35, 949, 541, img->width, img->height};
  return n;
}

void TKvConsolePanels::DrawSideKey(uint32_t* buffer, int k, int x, int y, bool pressed) {
  if (const TKvPremulImage* img = KeyImage(k, pressed)) BlendPremulAt(buffer, *img, x, y);
}

void TKvConsolePanels::DrawFaceButtons(uint32_t* buffer) {
  for (int b = 0; b < kFaceButtonCount; ++b) {
    // A held button and one switched on by SetFaceButtonLit share the same lit picture.
    const bool lit = b == pressedFace_ || lit_[b] != 0;
    if (const TKvPremulImage* img = FaceImage(b, lit))
      BlendPremulAt(buffer, *img, kFaceButtonPlaces[b].x, kFaceButtonPlaces[b].y);
  }
}

void TKvConsolePanels::DrawPanelBackground(uint32_t* buffer, const TKvSettings& settings) {
  if (!texture_.empty()) {
    for (int y = 0; y < kScreenHeight; ++y) {
      const uint32_t* trow = texture_.data() + static_cast<size_t>(y % textureHeight_) * textureWidth_;
      uint32_t* row = buffer + y * kScreenWidth;
      for (int x = 0; x < kScreenWidth; ++x) row[x] = trow[x % textureWidth_];
    }
  }
  // kBandRight is inclusive while the end of std::fill is not, hence the + 1: columns 116 to 907
  // are cleared, 792 pixels per row.
  for (int y = 0; y < kScreenHeight; ++y)
    std::fill(buffer + y * kScreenWidth + kBandLeft, buffer + y * kScreenWidth + kBandRight + 1, 0u);
  std::array<TKvSideKeyEntry, kMaxSideKeyEntries> keys;
  const int n = ListSideKeys(settings, keys);
  // Comparing slots rather than key indexes highlights just one place when the same key is
  // assigned to two slots.
  for (int i = 0; i < n; ++i) DrawSideKey(buffer, keys[i].keyIndex, keys[i].x, keys[i].y, keys[i].slot == highlightedSlot_);
  DrawFaceButtons(buffer);
}

// The first listed key that contains the point wins. On a miss keyIndex and slot keep their old
// values.
bool TKvConsolePanels::HitTestSideKey(int x, int y, int w, int h, const TKvSettings& settings, int32_t& keyIndex,
                                      int32_t& slot) {
  int sx = 0, sy = 0;
  if (!MapViewToScreenUnchecked(x, y, w, h, sx, sy)) return false;
  std::array<TKvSideKeyEntry, kMaxSideKeyEntries> keys;
  const int n = ListSideKeys(settings, keys);
  for (int i = 0; i < n; ++i) {
    const auto& e = keys[i];
    if (sx >= e.x && sx < e.x + e.width && sy >= e.y && sy < e.y + e.height) {
      keyIndex = e.keyIndex;
      slot = e.slot;
      return true;
    }
  }
  return false;
}

// The whole 64 x 64 square counts, including the corners outside the round cap. Screen point (950,
// 140) is column 1, row 1, which gives button 4.
bool TKvConsolePanels::HitTestFaceButton(int x, int y, int w, int h, int32_t& button) const {
  int sx = 0, sy = 0;
  if (!MapViewToScreenUnchecked(x, y, w, h, sx, sy)) return false;
  int column;
  if (sx >= 28 && sx <= 91) column = 0;
  else if (sx >= 939 && sx <= 1002) column = 1;
  else return false;
  int row;
  if (sy >= 46 && sy <= 109) row = 0;
  else if (sy >= 135 && sy <= 198) row = 1;
  else if (sy >= 225 && sy <= 288) row = 2;
  else return false;
  button = column * 3 + row;
  return true;
}

// The value is not range-checked: a number that matches no button simply leaves none shown as
// pressed. hashValid_ is cleared only on a real change.
void TKvConsolePanels::SetPressedFaceButton(int32_t button) {
  if (button == pressedFace_) return;
  pressedFace_ = button;
  hashValid_ = false;
}

void TKvConsolePanels::SetFaceButtonLit(int32_t button, bool lit) {
  if (button < 0 || button > 5) return;
  const uint8_t v = lit ? 1 : 0;
  if (lit_[button] == v) return;
  lit_[button] = v;
  hashValid_ = false;
}

// Multiplying by 31 at each step makes the result depend on the order of the slots, and unsigned
// overflow simply wraps. Face button state is not included, which is why the two setters above
// clear hashValid_ themselves.
uint32_t TKvConsolePanels::ComputeHash(const TKvSettings& s) const {
  uint32_t h = s.SideKeyboards ? 31u : 62u;
  for (int slot = 0; slot < 16; ++slot) h = (h + (static_cast<uint32_t>(s.SideKeys[slot]) & 0xFF)) * 31u;
  return h + static_cast<uint32_t>(highlightedSlot_) + 1u;
}

// Tries JPG first, then BMP, and stretches the picture over the 768 x 576 paper. The buffer must
// be a full screen; it is not touched when false is returned. The length limit also keeps the
// casts to int in range.
bool DrawInGameBackgroundBytes(uint32_t* buffer, const uint8_t* data, size_t length) {
  if (buffer == nullptr || data == nullptr || length == 0 || length > (64u << 20)) return false;
  QImage img;
  if (!img.loadFromData(data, static_cast<int>(length), "JPG") &&
      !img.loadFromData(data, static_cast<int>(length), "BMP"))
    return false;
  if (img.width() < 1 || img.height() < 1) return false;
  img = img.convertToFormat(QImage::Format_RGB32);
  const int W = img.width(), H = img.height();
  for (int y = 0; y < 576; ++y) {
    // Picks the nearest source row without smoothing. As y stays below 576 the index stays below
    // H: with H = 288, y = 575 reads row 287. Columns work the same way.
    const auto* src = reinterpret_cast<const uint32_t*>(img.constScanLine(static_cast<int>(static_cast<int64_t>(H) * y / 576)));
    uint32_t* dst = buffer + (kPaperTop + y) * kScreenWidth + kPaperLeft;
    for (int x = 0; x < 768; ++x) dst[x] = src[static_cast<int64_t>(W) * x / 768] & 0xFFFFFF;
  }
  return true;
}

}  // namespace kvl
