/*
 * Draws a document page with a folded corner, a coloured band and, at larger sizes, a short label,
 * and returns it as PNG bytes. The shapes are fractions of the requested size, so one set of
 * drawing steps serves every size. The table of looks supplies the band colour and the label.
 */
#include "tools/document_icons.h"

#include <QBuffer>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <iterator>

namespace kvl {

namespace {

struct TDocLook {
  const char* label;
  QRgb band;
};
constexpr TDocLook kLooks[] = {
    {"KPK", qRgb(214, 64, 48)},
    {"PRJ", qRgb(48, 120, 208)},
    {"DSH", qRgb(40, 150, 80)},
};

}  // namespace

ByteBuffer MakeDocumentIconPng(size_t typeIndex, int size) {
  // An index past the table uses the first look, so index 3 draws the same icon as 0.
  const TDocLook& look = kLooks[typeIndex < std::size(kLooks) ? typeIndex : 0];
  QImage image(size, size, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  {
    // The painter is confined to this block so that it has ended before the image is saved.
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    const qreal s = size;
    const qreal left = s * 0.16, right = s * 0.84, top = s * 0.04, bottom = s * 0.96;
    const qreal fold = s * 0.22;
    QPainterPath page;
    page.moveTo(left, top);
    page.lineTo(right - fold, top);
    page.lineTo(right, top + fold);
    page.lineTo(right, bottom);
    page.lineTo(left, bottom);
    page.closeSubpath();
    // The outline is at least one pixel wide: size 16 would give 0.5 and gets 1, while 256 gives
    // 8.
    const qreal pen = std::max<qreal>(1.0, s / 32.0);
    p.setPen(QPen(QColor(90, 90, 96), pen));
    p.setBrush(QColor(250, 250, 252));
    p.drawPath(page);
    QPainterPath corner;
    corner.moveTo(right - fold, top);
    corner.lineTo(right - fold, top + fold);
    corner.lineTo(right, top + fold);
    corner.closeSubpath();
    p.setBrush(QColor(214, 214, 220));
    p.drawPath(corner);
    // Half a pen width is left free on both sides, so the band does not cover the page outline. At
    // size 64 the pen is 2 and the band runs from 11.24 to 52.76.
    const QRectF band(left + pen / 2, s * 0.56, right - left - pen, s * 0.28);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(look.band));
    p.drawRect(band);
    // Smaller icons keep the plain band, as the text would be under 6 pixels high.
    if (size >= 32) {
      QFont font;
      font.setBold(true);
      font.setPixelSize(static_cast<int>(s * 0.2));
      p.setFont(font);
      p.setPen(Qt::white);
      p.drawText(band, Qt::AlignCenter, QString::fromLatin1(look.label));
    }
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return ByteBuffer(bytes.begin(), bytes.end());
}

}  // namespace kvl
