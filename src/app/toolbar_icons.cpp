// The toolbar icons, drawn with QPainter on a 32 x 32 canvas: clear shapes
// with dark outlines so they read on the light button face.
#include "app/toolbar_icons.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <cmath>
#include <numbers>

namespace kvl {

namespace {

// Draws the toolbar's pictures in memory, so no image files are needed. MakeToolbarIcons runs a
// table of drawing functions, gives each a fresh transparent image and returns the results in
// table order, which is the numbering the toolbar buttons use. The functions use canvas
// coordinates without scaling and paint from back to front, so the order of their calls decides
// what covers what. Pen and brush stay set between shapes, and helpers leave theirs behind, so a
// function sets its own again before going on.
const QColor kInk(40, 44, 52);
const QColor kGreen(46, 160, 67);
const QColor kRed(210, 48, 48);
const QColor kBlue(40, 110, 210);
const QColor kGrey(150, 156, 166);
const QColor kLight(236, 238, 242);

// Round joins and caps keep corners from growing spikes at this small size.
QPen Outline(qreal width = 1.5, const QColor& c = kInk) {
  QPen p(c, width);
  p.setJoinStyle(Qt::RoundJoin);
  p.setCapStyle(Qt::RoundCap);
  return p;
}

// A thick arrow pointing down, its tip at (cx, bottom).
void DownArrow(QPainter& p, qreal cx, qreal top, qreal bottom, const QColor& fill) {
  // The head takes 55 percent of the height: from 14 to 31 that is 9.35, so the shaft ends at
  // 21.65. The widths stay fixed, 6 for the shaft and 14 for the head.
  const qreal head = (bottom - top) * 0.55;
  QPolygonF a;
  a << QPointF(cx - 3, top) << QPointF(cx + 3, top) << QPointF(cx + 3, bottom - head) << QPointF(cx + 7, bottom - head)
    << QPointF(cx, bottom) << QPointF(cx - 7, bottom - head) << QPointF(cx - 3, bottom - head);
  p.setPen(Outline(1.2, fill.darker(160)));
  p.setBrush(fill);
  p.drawPolygon(a);
}

// baseY is the top edge of the base, not its bottom. With 22 the base ends at 29 and the ball's
// top is at 22 - 13 - 5 = 4, so the figure needs 18 above baseY and 7 below.
void Joystick(QPainter& p, qreal cx, qreal baseY, const QColor& ball) {
  p.setPen(Outline(1.2));
  p.setBrush(QColor(70, 74, 84));
  p.drawRoundedRect(QRectF(cx - 10, baseY, 20, 7), 2.5, 2.5);
  p.setPen(Outline(3.2, QColor(60, 62, 70)));
  // The stick starts inside the base and ends inside the ball, which is drawn afterwards and hides
  // its upper end.
  p.drawLine(QPointF(cx, baseY + 1), QPointF(cx, baseY - 11));
  p.setPen(Outline(1.2));
  p.setBrush(ball);
  p.drawEllipse(QPointF(cx, baseY - 13), 5, 5);
  p.setPen(Qt::NoPen);
  // A half-clear white spot, up and to the left of the centre, makes the ball look round.
  p.setBrush(QColor(255, 255, 255, 150));
  p.drawEllipse(QPointF(cx - 1.8, baseY - 14.8), 1.6, 1.6);
}

void Palette(QPainter& p) {
  QPainterPath blob;
  blob.addEllipse(QRectF(2, 5, 28, 22));
  QPainterPath hole;
  hole.addEllipse(QRectF(17, 17, 6, 6));
  QPainterPath notch;
  notch.addEllipse(QRectF(21, 21, 12, 10));
  p.setPen(Outline(1.5, QColor(120, 84, 40)));
  p.setBrush(QColor(232, 196, 140));
  // The hole and the notch are cut out of the path rather than painted over it, so the button face
  // shows through and the outline follows the cuts.
  p.drawPath(blob.subtracted(hole).subtracted(notch));
  const QColor dots[] = {kRed, QColor(250, 200, 30), kGreen, kBlue, QColor(150, 60, 190)};
  // Centres matching dots entry by entry; the loop's 5 is the length of both.
  const QPointF at[] = {{8, 12}, {14, 9}, {21, 10}, {8, 19}, {13, 22}};
  p.setPen(Outline(0.8, QColor(60, 40, 20)));
  for (int i = 0; i < 5; ++i) {
    p.setBrush(dots[i]);
    p.drawEllipse(at[i], 3, 3);
  }
}

void Shader(QPainter& p) {
  p.setPen(Outline(1.5));
  p.setBrush(kLight);
  p.drawRoundedRect(QRectF(3, 3, 26, 26), 3, 3);
  QFont f(QStringLiteral("DejaVu Sans"));
  f.setPixelSize(22);
  f.setBold(true);
  QPainterPath letter;
  letter.addText(0, 0, f, QStringLiteral("A"));
  const QRectF b = letter.boundingRect();
  // Text is placed by its baseline, so the letter is moved by the centre of its real outline to
  // (16, 16). It stays centred even when another font stands in for the one named.
  letter.translate(16 - b.center().x(), 16 - b.center().y());
  // The edge is drawn before the fill: half of its 4 pixels lies inside the letter and is covered
  // by the fill, leaving a rim of 2.
  QPen edge(QColor(0, 190, 220), 4);
  edge.setJoinStyle(Qt::RoundJoin);
  p.setPen(edge);
  p.setBrush(Qt::NoBrush);
  p.drawPath(letter);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(230, 60, 160));
  p.drawPath(letter);
}

void Foreground(QPainter& p) {
  // Back layer: a solid picture; front layer: a half-clear sprite over it.
  p.setPen(Outline(1.4));
  p.setBrush(QColor(90, 140, 220));
  p.drawRoundedRect(QRectF(2, 2, 19, 19), 2, 2);
  // An alpha of 190 lets the back layer show through where the two overlap.
  p.setBrush(QColor(250, 170, 40, 190));
  p.drawRoundedRect(QRectF(11, 11, 19, 19), 2, 2);
  // A little sprite on the front layer.
  p.setPen(Qt::NoPen);
  p.setBrush(kInk);
  // Every # becomes a 2 x 2 block, so the 6 x 5 pattern covers 14 to 26 across and 15 to 25 down,
  // within the front layer.
  const char* rows[] = {"..##..", ".####.", "#.##.#", "######", ".#..#."};
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x)
      if (rows[y][x] == '#') p.drawRect(QRectF(14 + x * 2, 15 + y * 2, 2, 2));
}

void Picture(QPainter& p, const QRectF& r) {
  p.setPen(Outline(1.3));
  p.setBrush(QColor(150, 205, 250));
  p.drawRect(r);
  QPolygonF hill;
  // The peaks are fractions of the frame, so the hill scales with it, while the sun below keeps a
  // fixed size and distance from the corner. In a frame at (2.5, 12.5) of 20 x 16 the first peak
  // falls at (10.5, 18.9).
  hill << QPointF(r.left() + 1, r.bottom()) << QPointF(r.left() + r.width() * 0.4, r.top() + r.height() * 0.4)
       << QPointF(r.left() + r.width() * 0.65, r.top() + r.height() * 0.7)
       << QPointF(r.left() + r.width() * 0.8, r.top() + r.height() * 0.5) << QPointF(r.right(), r.bottom());
  p.setPen(Qt::NoPen);
  p.setBrush(kGreen);
  p.drawPolygon(hill);
  p.setBrush(QColor(250, 210, 40));
  p.drawEllipse(QPointF(r.right() - 5, r.top() + 5), 2.5, 2.5);
}

void Backgrounds(QPainter& p) {
  p.setPen(Outline(1.3));
  p.setBrush(QColor(200, 204, 212));
  p.drawRect(QRectF(10, 2.5, 19, 14));
  p.setBrush(QColor(222, 226, 232));
  p.drawRect(QRectF(6, 7.5, 19, 14));
  // The two plain sheets come first and the full picture last, each lower and further left, so
  // they read as a stack.
  Picture(p, QRectF(2.5, 12.5, 20, 16));
}

void Toolbox(QPainter& p) {
  p.setPen(Outline(2.2));
  p.setBrush(Qt::NoBrush);
  // The handle reaches down to 12 but the box starts at 10.5 and is drawn over it, so the handle
  // seems to go in behind the lid.
  p.drawRoundedRect(QRectF(11, 5, 10, 7), 2, 2);
  p.setPen(Outline(1.5));
  p.setBrush(kRed);
  p.drawRoundedRect(QRectF(2.5, 10.5, 27, 17), 2, 2);
  p.setBrush(kRed.darker(130));
  p.drawRect(QRectF(2.5, 16.5, 27, 3));
  p.setBrush(QColor(230, 230, 230));
  p.drawRect(QRectF(13.5, 15, 5, 5.5));
}

void Play(QPainter& p) {
  QPolygonF t;
  t << QPointF(8, 4) << QPointF(27, 16) << QPointF(8, 28);
  p.setPen(Outline(1.6, kGreen.darker(150)));
  p.setBrush(kGreen);
  p.drawPolygon(t);
}

void PauseSign(QPainter& p) {
  p.setPen(Outline(1.2));
  p.setBrush(QColor(70, 76, 88));
  // The bars run from 7.5 to 13.5 and from 18.5 to 24.5, the same distance from the centre line at
  // 16.
  p.drawRoundedRect(QRectF(7.5, 5.5, 6, 21), 1.5, 1.5);
  p.drawRoundedRect(QRectF(18.5, 5.5, 6, 21), 1.5, 1.5);
}

void ResetArrow(QPainter& p) {
  QPen arc(kRed, 4.2);
  // A flat cap ends the stroke exactly at its angle; a round one would bulge out behind the
  // arrowhead.
  arc.setCapStyle(Qt::FlatCap);
  p.setPen(arc);
  p.setBrush(Qt::NoBrush);
  // Qt counts arcs in sixteenths of a degree, anticlockwise from the right. Starting at 100
  // degrees and turning 290 ends at 390, that is 30, which leaves the gap at the upper right. The
  // arrowhead covers the end at 100 degrees.
  p.drawArc(QRectF(6, 6, 20, 20), 100 * 16, 290 * 16);
  // Arrowhead at the arc's open end (top, pointing right).
  QPolygonF head;
  head << QPointF(13, 1.5) << QPointF(22, 6.5) << QPointF(13, 11.5);
  p.setPen(Outline(1.0, kRed.darker(140)));
  p.setBrush(kRed);
  p.drawPolygon(head);
}

void StartGame(QPainter& p) {
  // The joystick stands left of the middle, at 12, to leave the strip from 19 to 31 for the arrow.
  Joystick(p, 12, 23, kRed);
  QPolygonF a;
  a << QPointF(19, 9) << QPointF(24, 9) << QPointF(24, 5) << QPointF(31, 11.5) << QPointF(24, 18) << QPointF(24, 14)
    << QPointF(19, 14);
  p.setPen(Outline(1.1, kGreen.darker(160)));
  p.setBrush(kGreen);
  p.drawPolygon(a);
}

void FxSystem(QPainter& p) {
  QFont f(QStringLiteral("DejaVu Sans"));
  f.setPixelSize(13);
  f.setBold(true);
  // Centres the letters on height y by their outline. The two calls use 9 and 23, the middles of
  // the upper and the lower plate.
  auto fx = [&](qreal y, bool lit) {
    QPainterPath t;
    t.addText(0, 0, f, QStringLiteral("FX"));
    const QRectF b = t.boundingRect();
    t.translate(16 - b.center().x(), y - b.center().y());
    p.setPen(Outline(1.0, lit ? QColor(150, 80, 0) : QColor(90, 94, 104)));
    p.setBrush(lit ? QColor(255, 170, 20) : QColor(180, 184, 192));
    p.drawPath(t);
  };
  p.setPen(Outline(1.2));
  p.setBrush(QColor(50, 54, 64));
  p.drawRoundedRect(QRectF(3.5, 2.5, 25, 13), 3, 3);
  p.setBrush(kLight);
  p.drawRoundedRect(QRectF(3.5, 16.5, 25, 13), 3, 3);
  fx(9, true);
  fx(23, false);
}

void Monitor(QPainter& p) {
  p.setPen(Outline(1.4));
  p.setBrush(QColor(70, 74, 84));
  p.drawRoundedRect(QRectF(2.5, 4.5, 27, 19), 2, 2);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(90, 170, 240));
  p.drawRect(QRectF(5, 7, 22, 14));
  p.setPen(Outline(1.4));
  p.setBrush(kGrey);
  QPolygonF stand;
  // The stand's top lies on the lower edge of the case, 4.5 + 19 = 23.5, so the two join without a
  // gap.
  stand << QPointF(13, 23.5) << QPointF(19, 23.5) << QPointF(20, 27.5) << QPointF(12, 27.5);
  p.drawPolygon(stand);
  p.drawRect(QRectF(8.5, 27.5, 15, 2));
}

void Speaker(QPainter& p) {
  QPolygonF body;
  body << QPointF(3, 12) << QPointF(9, 12) << QPointF(17, 5) << QPointF(17, 27) << QPointF(9, 20) << QPointF(3, 20);
  p.setPen(Outline(1.4));
  p.setBrush(QColor(90, 96, 110));
  p.drawPolygon(body);
  p.setBrush(Qt::NoBrush);
  p.setPen(Outline(2.2, kBlue));
  // From -50 degrees over 100 the arc opens evenly to the right. Both ellipses have their middle
  // at height 16, so the waves stay level with the cone.
  p.drawArc(QRectF(13, 10, 10, 12), -50 * 16, 100 * 16);
  p.drawArc(QRectF(12, 5, 18, 22), -50 * 16, 100 * 16);
}

void FaceKeys(QPainter& p) {
  p.setPen(Outline(1.4));
  p.setBrush(QColor(60, 64, 74));
  p.drawRoundedRect(QRectF(2.5, 2.5, 27, 27), 6, 6);
  const QColor keys[] = {kRed, QColor(250, 200, 30), kGreen, kBlue, QColor(230, 230, 235), QColor(230, 230, 235)};
  p.setPen(Outline(0.8, QColor(20, 20, 20)));
  for (int i = 0; i < 6; ++i) {
    p.setBrush(keys[i]);
    // Fills row by row in two columns; the integer division i / 2 gives the row. Key 3 is column
    // 1, row 1, at (22, 16).
    p.drawEllipse(QPointF(10 + (i % 2) * 12, 9 + (i / 2) * 7), 3.8, 3.2);
  }
}

void Keypad(QPainter& p, qreal x, qreal y, const QColor& keys) {
  p.setPen(Outline(1.2));
  p.setBrush(QColor(70, 74, 84));
  p.drawRoundedRect(QRectF(x, y, 13, 20), 2, 2);
  p.setPen(Qt::NoPen);
  p.setBrush(keys);
  // The last key ends 11 across and 19 down from the corner, inside the 13 x 20 body; more keys
  // need a larger body.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 2; ++c) p.drawRect(QRectF(x + 2 + c * 5, y + 2 + r * 4.5, 4, 3.5));
}

void SideKeyboards(QPainter& p) {
  // The pads span 1.5 to 14.5 and 17.5 to 30.5, mirrored about the centre at 16.
  Keypad(p, 1.5, 6, QColor(250, 200, 60));
  Keypad(p, 17.5, 6, QColor(120, 200, 250));
}

void Reel(QPainter& p, QPointF c, qreal r) {
  p.setPen(Outline(1.1));
  p.setBrush(kLight);
  p.drawEllipse(c, r, r);
  p.setBrush(kInk);
  // The hub follows the reel's size: a radius of 4 gives a hub of 1.4.
  p.drawEllipse(c, r * 0.35, r * 0.35);
}

void TapeDeck(QPainter& p) {
  p.setPen(Outline(1.4));
  p.setBrush(QColor(110, 116, 130));
  p.drawRoundedRect(QRectF(1.5, 5.5, 29, 22), 2, 2);
  p.setBrush(QColor(40, 44, 52));
  p.drawRect(QRectF(5.5, 8.5, 21, 11));
  Reel(p, {11, 14}, 4);
  Reel(p, {21, 14}, 4);
  const QColor buttons[] = {kGreen, kRed, kLight, kLight};
  p.setPen(Outline(0.8));
  for (int i = 0; i < 4; ++i) {
    p.setBrush(buttons[i]);
    // The fourth button starts at 22 and ends at 26.5, in line with the right edge of the window
    // above.
    p.drawRect(QRectF(5.5 + i * 5.5, 22, 4.5, 3));
  }
}

void SideLights(QPainter& p) {
  p.setPen(Outline(1.4));
  p.setBrush(QColor(90, 96, 110));
  p.drawRoundedRect(QRectF(3.5, 3.5, 25, 25), 4, 4);
  QRadialGradient glow(QPointF(16, 16), 11);
  glow.setColorAt(0, QColor(120, 220, 255, 255));
  glow.setColorAt(0.45, QColor(30, 120, 255, 230));
  // The glow reaches full transparency at radius 11, the radius of the circle it fills, so no edge
  // is visible.
  glow.setColorAt(1, QColor(30, 120, 255, 0));
  p.setPen(Qt::NoPen);
  p.setBrush(glow);
  p.drawEllipse(QPointF(16, 16), 11, 11);
  p.setPen(Outline(1.0, QColor(10, 60, 160)));
  p.setBrush(QColor(60, 160, 255));
  p.drawEllipse(QPointF(16, 16), 5, 5);
}

void Gear(QPainter& p) {
  QPolygonF g;
  const int teeth = 8;
  // Four points make one tooth, running inner, outer, outer, inner, so 8 teeth take 32 points.
  for (int i = 0; i < teeth * 4; ++i) {
    const double a = (i / 4.0) * 2 * std::numbers::pi / teeth;
    const double r = (i % 4 == 1 || i % 4 == 2) ? 14.0 : 10.5;
    // Spreads the tooth: the first two points turn back by 0.12 radians and the last two forward.
    // For the first tooth the outer points move from 0.196 and 0.393 to about 0.076 and 0.513,
    // which makes its top broad.
    const double off = (i % 4 == 0 || i % 4 == 1) ? -0.12 : 0.12;
    g << QPointF(16 + r * std::cos(a + off), 16 + r * std::sin(a + off));
  }
  QPainterPath path;
  path.addPolygon(g);
  path.closeSubpath();
  QPainterPath hole;
  hole.addEllipse(QPointF(16, 16), 4.5, 4.5);
  p.setPen(Outline(1.4));
  p.setBrush(QColor(120, 128, 142));
  // The axle hole is cut out, so the button face shows through it.
  p.drawPath(path.subtracted(hole));
}

void Cassette(QPainter& p) {
  p.setPen(Outline(1.4));
  p.setBrush(QColor(60, 64, 74));
  p.drawRoundedRect(QRectF(1.5, 6.5, 29, 20), 2, 2);
  p.setBrush(QColor(250, 220, 120));
  p.drawRect(QRectF(4.5, 8.5, 23, 10));
  Reel(p, {11, 13.5}, 3.2);
  Reel(p, {21, 13.5}, 3.2);
  QPolygonF foot;
  // The foot's wide side lies on the shell's lower edge, 6.5 + 20 = 26.5.
  foot << QPointF(8, 26.5) << QPointF(10, 21.5) << QPointF(22, 21.5) << QPointF(24, 26.5);
  p.setBrush(QColor(100, 106, 120));
  p.drawPolygon(foot);
}

void Camera(QPainter& p) {
  p.setPen(Outline(1.4));
  p.setBrush(QColor(70, 74, 84));
  p.drawRoundedRect(QRectF(10.5, 5.5, 10, 5), 1.5, 1.5);
  // The body is drawn over the lower part of the viewfinder hump, so the two look like one
  // housing.
  p.drawRoundedRect(QRectF(2.5, 8.5, 27, 19), 3, 3);
  p.setBrush(QColor(200, 206, 216));
  p.drawEllipse(QPointF(16, 18), 7, 7);
  p.setBrush(QColor(40, 80, 150));
  p.drawEllipse(QPointF(16, 18), 4, 4);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(250, 220, 80));
  p.drawRect(QRectF(23, 11, 4, 2.5));
}

void ChipUnderMagnifier(QPainter& p) {
  p.setPen(Outline(1.2));
  // The pins go first: the chip body, from 5.5 to 20.5, then covers their inner ends.
  for (int i = 0; i < 4; ++i) {
    p.drawLine(QPointF(5 + i * 4.5, 2), QPointF(5 + i * 4.5, 6));
    p.drawLine(QPointF(5 + i * 4.5, 20), QPointF(5 + i * 4.5, 24));
  }
  p.setBrush(QColor(40, 42, 48));
  p.drawRoundedRect(QRectF(2.5, 5.5, 20, 15), 1.5, 1.5);
  // Magnifier: glass over the chip's corner, handle to the lower right.
  p.setPen(Outline(4.0, QColor(140, 90, 40)));
  // The handle starts just under the glass's rim, which is drawn afterwards and hides the joint.
  // The glass is half clear, so the chip stays visible through it.
  p.drawLine(QPointF(23, 23), QPointF(29.5, 29.5));
  p.setPen(Outline(2.2, kInk));
  p.setBrush(QColor(180, 220, 255, 150));
  p.drawEllipse(QPointF(18, 18), 7.5, 7.5);
}

void PackageDocument(QPainter& p) {
  QPolygonF doc;
  doc << QPointF(4.5, 2.5) << QPointF(17.5, 2.5) << QPointF(23.5, 8.5) << QPointF(23.5, 29.5) << QPointF(4.5, 29.5);
  p.setPen(Outline(1.4));
  p.setBrush(Qt::white);
  p.drawPolygon(doc);
  p.setBrush(QColor(210, 214, 222));
  QPolygonF fold;
  // The fold shares the two points where the page's corner is cut off, so the flap meets the
  // slanted edge exactly.
  fold << QPointF(17.5, 2.5) << QPointF(17.5, 8.5) << QPointF(23.5, 8.5);
  p.drawPolygon(fold);
  p.setPen(Outline(1.1, QColor(150, 100, 30)));
  p.setBrush(QColor(220, 170, 90));
  p.drawRect(QRectF(7.5, 11.5, 11, 9));
  p.drawLine(QPointF(13, 11.5), QPointF(13, 20.5));
  // Drawn last, since it overlaps the page's right edge.
  DownArrow(p, 25, 14, 31, kGreen);
}

void Handheld(QPainter& p) {
  p.setPen(Outline(1.4));
  p.setBrush(QColor(60, 64, 74));
  p.drawRoundedRect(QRectF(1.5, 4.5, 24, 15), 5, 5);
  p.setBrush(QColor(90, 170, 240));
  p.drawRect(QRectF(7.5, 7.5, 12, 9));
  p.setPen(Qt::NoPen);
  p.setBrush(kRed);
  p.drawEllipse(QPointF(4.5, 12), 1.6, 1.6);
  p.setBrush(kGreen);
  p.drawEllipse(QPointF(22.5, 12), 1.6, 1.6);
  DownArrow(p, 24, 15, 31, kGreen);
}

}  // namespace

// Returns the icons by value, in the order that the toolbar's image numbers count on.
std::vector<QImage> MakeToolbarIcons() {
  using Draw = void (*)(QPainter&);
  // Entry n is image n on the toolbar, so a new icon belongs at the place its button expects. With
  // fewer entries than kToolbarIconCount the rest would be null pointers, and the loop below would
  // call them. Joystick takes more arguments than the table's type allows and is wrapped in a
  // lambda.
  static const Draw kDraw[kToolbarIconCount] = {
      Palette,  Shader,    Foreground, Backgrounds, Toolbox,    Play,       PauseSign,     ResetArrow,
      StartGame, FxSystem, Monitor,    Speaker,     FaceKeys,   SideKeyboards, TapeDeck,
      [](QPainter& p) { Joystick(p, 16, 22, kRed); },
      SideLights, Gear,    Cassette,   Camera,      ChipUnderMagnifier, PackageDocument, Handheld};
  std::vector<QImage> icons;
  icons.reserve(kToolbarIconCount);
  for (Draw draw : kDraw) {
    QImage img(kToolbarIconSize, kToolbarIconSize, QImage::Format_ARGB32_Premultiplied);
    // A new QImage starts with undefined pixels, so it has to be cleared before drawing.
    img.fill(Qt::transparent);
    {
      // The inner block ends the painter before the image is converted: its drawing must be
      // finished by then.
      QPainter p(&img);
      p.setRenderHint(QPainter::Antialiasing);
      p.setRenderHint(QPainter::TextAntialiasing);
      draw(p);
    }
    icons.push_back(img.convertToFormat(QImage::Format_ARGB32));  // straight alpha
  }
  return icons;
}

}  // namespace kvl
