/*
 * Draws the on-screen keyboard's key caps and background and supplies them as PNG data. The first
 * call of KeyArt or KeyboardBackgroundPng fills one static store through DrawKeyCap,
 * DrawBackground and EncodePng; later calls return the same data. The pointers handed out refer to
 * byte arrays in that store, so callers must not free them. PngToPremultipliedBitmap goes the
 * other way, from PNG data to pixels ready for alpha blending.
 */
#include "console/key_art.h"

#include <QBuffer>
#include <QFont>
#include <QPainter>
#include <mutex>
#include <string>

namespace kvl {

// Indexed like the key matrix, which lists the right-hand half rows from the outer edge inwards; x
// therefore falls by 55 from key to key there.
const std::array<TKvKeyPosition, kMatrixKeyCount> KeyPositions{{
    {4, 146},   {73, 146},  {128, 146}, {184, 146}, {238, 146},  // CAPS SHIFT Z X C V
    {46, 99},   {101, 99},  {156, 99},  {211, 99},  {266, 99},   // A S D F G
    {30, 52},   {85, 52},   {140, 52},  {195, 52},  {250, 52},   // Q W E R T
    {4, 5},     {59, 5},    {114, 5},   {169, 5},   {224, 5},    // 1 2 3 4 5
    {499, 5},   {444, 5},   {389, 5},   {334, 5},   {279, 5},    // 0 9 8 7 6
    {525, 52},  {470, 52},  {415, 52},  {360, 52},  {305, 52},   // P O I U Y
    {541, 99},  {486, 99},  {431, 99},  {376, 99},  {321, 99},   // ENTER L K J H
    {513, 146}, {458, 146}, {403, 146}, {348, 146}, {293, 146},  // SPACE SYMBOL SHIFT M N B
}};

const std::array<const char*, kKeyCount> KeyNames{
    "CAPS SHIFT", "Z", "X", "C", "V", "A", "S", "D", "F", "G", "Q", "W", "E", "R", "T", "1",
    "2", "3", "4", "5", "0", "9", "8", "7", "6", "P", "O", "I", "U", "Y", "ENTER", "L",
    "K", "J", "H", "SPACE", "SYMBOL SHIFT", "M", "N", "B", "JOY R", "JOY L", "JOY D", "JOY U", "JOY F1", "JOY F2"};

TKvKeyPosition KeyPositionOf(int k) {
  if (k >= 0 && k < kMatrixKeyCount) return KeyPositions[static_cast<size_t>(k)];
  // The joystick keys sit in a row of their own: index 40 at x 150, index 45 at x 425.
  if (k >= kMatrixKeyCount && k < kKeyCount) return {150 + 55 * (k - 40), 206};
  return {};
}

int KeyImageWidth(int k) { return k == 0 ? 54 : k == 35 ? 68 : 40; }

namespace {

// The cap's label: short enough for the cap, split over two lines where needed.
QString CapLabel(int k) {
  switch (k) {
    case 0: return QStringLiteral("CAPS\nSHIFT");
    case 30: return QStringLiteral("ENTER");
    case 35: return QStringLiteral("BREAK\nSPACE");
    case 36: return QStringLiteral("SYMB\nSHIFT");
    case 40: return QString(QChar(0x2192));
    case 41: return QString(QChar(0x2190));
    case 42: return QString(QChar(0x2193));
    case 43: return QString(QChar(0x2191));
    case 44: return QStringLiteral("F1");
    case 45: return QStringLiteral("F2");
    // k must be a valid key index here; DrawKeyCap rejects others before it asks for a label.
    default: return QString::fromLatin1(KeyNames[static_cast<size_t>(k)]);
  }
}


// entries holds raw pointers into the byte arrays beside it, so those arrays must not change once
// entries is filled.
struct TKvArtStore {
  std::array<QByteArray, kKeyCount> normal;
  std::array<QByteArray, kKeyCount> pressed;
  QByteArray background;
  std::array<TKvKeyArtEntry, kKeyCount> entries{};
};

QImage DrawBackground(const std::array<QImage, kKeyCount>& keys) {
  QImage image(kKeyboardWidth, kKeyboardHeight, QImage::Format_RGBA8888);
  image.fill(QColor(30, 30, 32));
  QPainter p(&image);
  // A thin rainbow in the bottom-right corner, as on the rubber-key models.
  const QColor stripes[4] = {QColor(220, 40, 40), QColor(240, 200, 30), QColor(60, 180, 60), QColor(40, 160, 230)};
  // Four stripes 3 pixels wide at a pitch of 4; the last one starts 14 pixels from the right edge.
  for (int i = 0; i < 4; ++i) p.fillRect(QRect(kKeyboardWidth - 10 - 4 * (3 - i) - 4, 4, 3, 44), stripes[i]);
  for (int k = 0; k < kMatrixKeyCount; ++k)
    p.drawImage(KeyPositions[static_cast<size_t>(k)].x, KeyPositions[static_cast<size_t>(k)].y, keys[static_cast<size_t>(k)]);
  return image;
}

const TKvArtStore& ArtStore() {
  static TKvArtStore store;
  static std::once_flag once;
  // Concurrent first callers wait here until the store is complete, and nothing in this code
  // writes to it afterwards.
  std::call_once(once, [] {
    std::array<QImage, kKeyCount> normalImages;
    for (int k = 0; k < kKeyCount; ++k) {
      normalImages[static_cast<size_t>(k)] = DrawKeyCap(k, false);
      store.normal[static_cast<size_t>(k)] = EncodePng(normalImages[static_cast<size_t>(k)]);
      store.pressed[static_cast<size_t>(k)] = EncodePng(DrawKeyCap(k, true));
    }
    store.background = EncodePng(DrawBackground(normalImages));
    // Runs after the arrays have their final contents, because assigning to a byte array later
    // would replace the memory an entry points to.
    for (size_t k = 0; k < kKeyCount; ++k) {
      auto bytes = [](const QByteArray& a) { return reinterpret_cast<const uint8_t*>(a.constData()); };
      store.entries[k] = {bytes(store.normal[k]), static_cast<size_t>(store.normal[k].size()),
                          bytes(store.pressed[k]), static_cast<size_t>(store.pressed[k].size())};
    }
  });
  return store;
}

}  // namespace

QByteArray EncodePng(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.convertToFormat(QImage::Format_RGBA8888).save(&buffer, "PNG");
  return bytes;
}

QImage DrawKeyCap(int k, bool pressed) {
  if (k < 0 || k >= kKeyCount) return {};
  const int w = KeyImageWidth(k), h = kKeyImageHeight;
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  {
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF cap(2, pressed ? 4 : 2, w - 4, h - 7);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 140));  // shadow under the cap
    // The shadow offset shrinks by the 2 pixels the cap moves down (2 + 3 = 4 + 1), so the shadow
    // stays put while the cap sinks onto it.
    p.drawRoundedRect(cap.translated(0, pressed ? 1 : 3), 6, 6);
    p.setBrush(pressed ? QColor(90, 170, 220) : QColor(58, 58, 62));
    p.setPen(QPen(pressed ? QColor(170, 225, 255) : QColor(110, 110, 116), 1.2));
    p.drawRoundedRect(cap, 6, 6);
    const QString label = CapLabel(k);
    QFont f(QStringLiteral("Segoe UI"));
    // Word labels get the small type; letters, digits, arrows, F1 and F2 have at most two
    // characters and get the large one.
    f.setPixelSize(label.size() > 2 ? 9 : 15);
    f.setBold(true);
    p.setFont(f);
    // SYMBOL SHIFT is red on the Spectrum; every other label is white.
    const QColor ink = k == 36 ? QColor(255, 90, 90) : QColor(230, 230, 235);
    p.setPen(pressed ? QColor(255, 255, 255) : ink);
    p.drawText(cap, Qt::AlignCenter, label);
  }
  return img.convertToFormat(QImage::Format_RGBA8888);
}

const std::array<TKvKeyArtEntry, kKeyCount>& KeyArt() { return ArtStore().entries; }

TKvPngData KeyboardBackgroundPng() {
  const QByteArray& b = ArtStore().background;
  return {reinterpret_cast<const uint8_t*>(b.constData()), static_cast<size_t>(b.size())};
}

QImage PngToPremultipliedBitmap(const uint8_t* data, size_t size) {
  // The upper limit keeps the cast to int below from overflowing.
  if (data == nullptr || size == 0 || size > static_cast<size_t>(INT32_MAX)) return {};
  QImage decoded;
  if (!decoded.loadFromData(data, static_cast<int>(size), "PNG")) return {};
  const QImage src = decoded.convertToFormat(QImage::Format_ARGB32);  // alpha 255 when the PNG has none
  QImage out(src.width(), src.height(), QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < src.height(); ++y) {
    const auto* in = reinterpret_cast<const QRgb*>(src.constScanLine(y));
    auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < src.width(); ++x) {
      const uint32_t a = static_cast<uint32_t>(qAlpha(in[x]));
      // Premultiplies with truncation: red 200 at alpha 128 becomes 200 * 128 / 255 = 100. Alpha
      // 255 leaves the colours unchanged and alpha 0 makes them 0.
      dst[x] = qRgba(static_cast<int>(qRed(in[x]) * a / 255), static_cast<int>(qGreen(in[x]) * a / 255),
                     static_cast<int>(qBlue(in[x]) * a / 255), static_cast<int>(a));
    }
  }
  return out;
}

}  // namespace kvl
