#include "console/console_art.h"

#include "console/key_art.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <vector>

namespace kvl {

namespace {

constexpr int kTabWidth = 25, kTabHeight = 88;
constexpr int kIconWidth = 144, kIconHeight = 208;
constexpr int kFrameWidth = 110, kFrameHeight = 50;
constexpr int kSamples = 4;  // per axis, for the edge coverage

// Share of the pixel (x, y) that lies inside the shape, from kSamples^2 points.
double Coverage(int x, int y, const std::function<bool(double, double)>& inside) {
  int hits = 0;
  for (int j = 0; j < kSamples; ++j)
    for (int i = 0; i < kSamples; ++i)
      if (inside(x + (i + 0.5) / kSamples, y + (j + 0.5) / kSamples)) ++hits;
  return static_cast<double>(hits) / (kSamples * kSamples);
}

// Signed distance to a rectangle (x0, y0)-(x1, y1) with the given corner radius.
double RoundedBoxDistance(double px, double py, double x0, double y0, double x1, double y1, double r) {
  const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
  const double hx = (x1 - x0) / 2 - r, hy = (y1 - y0) / 2 - r;
  const double qx = std::abs(px - cx) - hx, qy = std::abs(py - cy) - hy;
  const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
  return outside + std::min(std::max(qx, qy), 0.0) - r;
}

// The tab for the previous dashboard: attached to the screen's left edge,
// rounded on its right side, the triangle pointing left.
QImage MakePreviousTab() {
  QImage img(kTabWidth, kTabHeight, QImage::Format_ARGB32);
  constexpr double kRadius = 9.0;
  constexpr QRgb kBody = 0x232323;  // RGB(35,35,35)
  constexpr int kEdgeAlpha = 230;
  // The left side runs past the image so only the right side is rounded.
  auto body = [&](double px, double py) {
    return RoundedBoxDistance(px, py, -kRadius - 1, 0, kTabWidth, kTabHeight, kRadius) <= 0;
  };
  // Triangle pointing left, centred on the tab.
  const double tipX = 8.5, baseX = 16.5, midY = kTabHeight / 2.0, half = 8.0;
  auto triangle = [&](double px, double py) {
    if (px < tipX || px > baseX) return false;
    return std::abs(py - midY) <= half * (px - tipX) / (baseX - tipX);
  };
  for (int y = 0; y < kTabHeight; ++y)
    for (int x = 0; x < kTabWidth; ++x) {
      const double c = Coverage(x, y, body);
      int a = c >= 1.0 ? 255 : static_cast<int>(std::lround(c * kEdgeAlpha));
      if ((y == 0 || y == kTabHeight - 1) && a > kEdgeAlpha) a = kEdgeAlpha;
      const double t = Coverage(x, y, triangle);
      const int grey = static_cast<int>(std::lround(35 + t * (190 - 35)));
      const QRgb rgb = t > 0 ? qRgb(grey, grey, grey) : kBody | 0xFF000000u;
      img.setPixel(x, y, a == 0 ? 0u : ((static_cast<QRgb>(a) << 24) | (rgb & 0x00FFFFFFu)));
    }
  return img;
}

QImage MakeNextTab() { return MakePreviousTab().mirrored(true, false); }

// A pill outline about 3 pixels wide; inside and outside stay transparent.
QImage MakeButtonFrame() {
  QImage img(kFrameWidth, kFrameHeight, QImage::Format_ARGB32);
  constexpr double kHalfRing = 1.5;
  constexpr double kRadius = kFrameHeight / 2.0 - 2.0;
  const double cy = kFrameHeight / 2.0, x0 = kFrameHeight / 2.0, x1 = kFrameWidth - kFrameHeight / 2.0;
  auto ring = [&](double px, double py) {
    const double nx = std::clamp(px, x0, x1);
    const double d = std::hypot(px - nx, py - cy) - kRadius;
    return std::abs(d) <= kHalfRing;
  };
  for (int y = 0; y < kFrameHeight; ++y)
    for (int x = 0; x < kFrameWidth; ++x) {
      const int a = static_cast<int>(std::lround(Coverage(x, y, ring) * 255));
      img.setPixel(x, y, a == 0 ? 0u : qRgba(80, 119, 140, a));
    }
  return img;
}

// The handheld seen from above at an angle, signal arcs over it and a memory
// card under it, on a dark opaque background.
QImage MakeExternalStorageIcon() {
  QImage img(kIconWidth, kIconHeight, QImage::Format_ARGB32);
  img.fill(QColor(20, 24, 30));
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, true);

  // Signal arcs.
  p.setBrush(Qt::NoBrush);
  for (int i = 0; i < 3; ++i) {
    const int r = 12 + 11 * i;
    p.setPen(QPen(QColor(110, 170, 220), 4, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(QRectF(72 - r, 62 - r, 2.0 * r, 2.0 * r), 50 * 16, 80 * 16);
  }
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(110, 170, 220));
  p.drawEllipse(QPointF(72, 60), 4, 4);

  // The console, tilted away: a sheared and squashed body.
  p.save();
  p.translate(72, 104);
  p.setTransform(QTransform().shear(-0.35, 0).scale(1.0, 0.62), true);
  p.setBrush(QColor(58, 62, 70));
  p.setPen(QPen(QColor(150, 156, 168), 2));
  p.drawRoundedRect(QRectF(-58, -30, 116, 60), 14, 14);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(30, 70, 110));
  p.drawRect(QRectF(-34, -22, 68, 44));
  p.setBrush(QColor(90, 150, 200));
  p.drawRect(QRectF(-30, -18, 60, 18));
  p.setBrush(QColor(200, 80, 70));
  p.drawEllipse(QPointF(44, -8), 5, 5);
  p.setBrush(QColor(80, 170, 90));
  p.drawEllipse(QPointF(44, 8), 5, 5);
  p.setBrush(QColor(170, 176, 186));
  p.drawRect(QRectF(-50, -3, 10, 6));
  p.drawRect(QRectF(-48, -5, 6, 10));
  p.restore();

  // The memory card: a notched rectangle with contacts.
  QPainterPath card;
  card.moveTo(52, 146);
  card.lineTo(84, 146);
  card.lineTo(92, 154);
  card.lineTo(92, 192);
  card.lineTo(52, 192);
  card.closeSubpath();
  p.setPen(QPen(QColor(150, 156, 168), 2));
  p.setBrush(QColor(40, 90, 150));
  p.drawPath(card);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(220, 190, 90));
  for (int i = 0; i < 5; ++i) p.drawRect(QRectF(56 + 7 * i, 150, 4, 10));
  p.setBrush(QColor(230, 232, 236));
  p.drawRect(QRectF(58, 170, 28, 14));
  p.end();
  return img;
}

// The key art's PNG writer, kept as the bytes the art bitmap loader reads.
std::vector<uint8_t> PngBytes(const QImage& image) {
  const QByteArray bytes = EncodePng(image);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace

std::span<const uint8_t> ConsoleArtPng(TKvConsoleArt art) {
  static std::array<std::vector<uint8_t>, 4> cache;
  const auto index = static_cast<std::size_t>(art);
  if (index >= cache.size()) return {};
  std::vector<uint8_t>& png = cache[index];
  if (png.empty()) {
    switch (art) {
      case TKvConsoleArt::PreviousTab: png = PngBytes(MakePreviousTab()); break;
      case TKvConsoleArt::NextTab: png = PngBytes(MakeNextTab()); break;
      case TKvConsoleArt::ExternalStorage: png = PngBytes(MakeExternalStorageIcon()); break;
      case TKvConsoleArt::ButtonFrame: png = PngBytes(MakeButtonFrame()); break;
    }
  }
  return png;
}

}  // namespace kvl
