/*
 * Draws the pictures of the key-mapping dialogs with QPainter at run time, so no image files are
 * needed for them. Each picture starts as a transparent RGBA image, is painted in layers from back
 * to front, and leaves through ThroughPng as a premultiplied bitmap. The joystick dialog lays the
 * knob over one of the two dials.
 */
#include "settings/key_mapping_art.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>

#include "console/key_art.h"

namespace kvl {

namespace {

QImage Transparent(int w, int h) {
  QImage image(w, h, QImage::Format_RGBA8888);
  // A new QImage holds undefined pixels, so without the fill the area outside the shapes would
  // show garbage.
  image.fill(Qt::transparent);
  return image;
}

QImage ThroughPng(const QImage& drawn) {
  // Has to stay alive until the decoder returns, as the decoder gets only a pointer into it.
  const QByteArray png = EncodePng(drawn);
  return PngToPremultipliedBitmap(reinterpret_cast<const uint8_t*>(png.constData()), static_cast<size_t>(png.size()));
}

// An arrow head pointing along the angle (degrees, 0 right, counter-clockwise).
void Arrow(QPainter& p, QPointF centre, double angleDeg, double size) {
  const double a = angleDeg * M_PI / 180.0;
  // Image y grows downward, so the sine is negated to keep angles counter-clockwise: 90 degrees
  // gives (0, -1), which is up.
  const QPointF dir(std::cos(a), -std::sin(a));
  const QPointF side(-dir.y(), dir.x());
  QPainterPath path;
  // With size 5 the tip lies 5 ahead of the centre, the base 3 behind it and the base corners 4 to
  // either side.
  path.moveTo(centre + dir * size);
  path.lineTo(centre - dir * size * 0.6 + side * size * 0.8);
  path.lineTo(centre - dir * size * 0.6 - side * size * 0.8);
  path.closeSubpath();
  p.fillPath(path, QColor(235, 235, 235, 220));
}

}  // namespace

QImage ConsolePictureBitmap() {
  QImage image = Transparent(kConsolePictureWidth, kConsolePictureHeight);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // The body: a wide rounded slab with grips at both ends.
  QLinearGradient body(0, 0, 0, kConsolePictureHeight);
  body.setColorAt(0, QColor(70, 72, 78));
  body.setColorAt(1, QColor(28, 29, 33));
  p.setPen(QPen(QColor(12, 12, 14), 2));
  p.setBrush(body);
  p.drawRoundedRect(QRectF(2, 10, kConsolePictureWidth - 4, kConsolePictureHeight - 20), 60, 60);
  // The screen.
  p.setPen(QPen(QColor(8, 8, 8), 2));
  p.setBrush(QColor(18, 20, 26));
  const QRectF screen(104, 30, 190, 140);
  p.drawRoundedRect(screen, 6, 6);
  QLinearGradient glass(screen.topLeft(), screen.bottomRight());
  glass.setColorAt(0, QColor(50, 70, 110, 160));
  glass.setColorAt(1, QColor(10, 12, 20, 0));
  p.setPen(Qt::NoPen);
  p.setBrush(glass);
  p.drawRoundedRect(screen.adjusted(6, 6, -6, -6), 4, 4);
  // The D-pad on the left.
  p.setBrush(QColor(16, 16, 18));
  // Both bars of the cross are centred on (55, 93), so they have to be moved together.
  p.drawRoundedRect(QRectF(28, 84, 54, 18), 4, 4);
  p.drawRoundedRect(QRectF(46, 66, 18, 54), 4, 4);
  // The four fire buttons on the right, in a diamond.
  const QPointF fire[4] = {{362, 93}, {338, 66}, {338, 120}, {314, 93}};
  // Paired with the positions by index: right red, top yellow, bottom green, left blue.
  const QColor fireColours[4] = {QColor(200, 50, 50), QColor(230, 190, 40), QColor(60, 170, 70), QColor(50, 120, 210)};
  for (int i = 0; i < 4; ++i) {
    p.setBrush(fireColours[i]);
    p.setPen(QPen(QColor(10, 10, 10), 1.5));
    p.drawEllipse(fire[i], 11, 11);
  }
  // Speaker slots.
  p.setPen(QPen(QColor(12, 12, 14), 2, Qt::SolidLine, Qt::RoundCap));
  for (int i = 0; i < 4; ++i) p.drawLine(QPointF(40 + 8 * i, 150), QPointF(40 + 8 * i, 164));
  // Ends painting before the image is read for encoding.
  p.end();
  return ThroughPng(image);
}

QImage DialBitmap(bool allDirections) {
  QImage image = Transparent(kDialSize, kDialSize);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const QPointF c(kDialSize / 2.0, kDialSize / 2.0);
  QRadialGradient well(c, kDialSize / 2.0);
  well.setColorAt(0, QColor(90, 92, 98));
  well.setColorAt(1, QColor(40, 41, 46));
  p.setPen(QPen(QColor(20, 20, 22), 2));
  p.setBrush(well);
  p.drawEllipse(c, kDialSize / 2.0 - 1, kDialSize / 2.0 - 1);
  const int steps = allDirections ? 8 : 4;
  // Arrow centres sit 42 from the middle and the tips reach 47, inside the disc's radius of 49.
  // For i = 1 of 8 the angle is 45 degrees and the centre about (79.7, 20.3).
  for (int i = 0; i < steps; ++i) Arrow(p, c + QPointF(std::cos(i * 2 * M_PI / steps), -std::sin(i * 2 * M_PI / steps)) * 42.0, i * 360.0 / steps, 5);
  p.end();
  return ThroughPng(image);
}

QImage KnobBitmap() {
  QImage image = Transparent(kKnobSize, kKnobSize);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // The bright spot lies up and left of the knob's middle at (13, 13), which makes the cap look
  // domed.
  QRadialGradient cap(QPointF(10, 9), kKnobSize / 2.0);
  cap.setColorAt(0, QColor(170, 172, 180));
  cap.setColorAt(1, QColor(45, 46, 52));
  p.setPen(QPen(QColor(10, 10, 12, 230), 1.5));
  p.setBrush(cap);
  // The margin of 1 leaves room for the outer half of the pen, 0.75, so the rim is not cut off.
  p.drawEllipse(QRectF(1, 1, kKnobSize - 2, kKnobSize - 2));
  p.end();
  return ThroughPng(image);
}

}  // namespace kvl
