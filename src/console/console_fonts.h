#pragma once
// The console screens' lettering: "Segoe UI" by character height in pixels
// (the nearest installed sans face stands in where it is missing).
#include <QFont>
#include <QString>

namespace kvl {

inline QFont ConsoleScreenFont(int pixels, bool bold) {
  QFont f(QStringLiteral("Segoe UI"));
  f.setPixelSize(pixels);
  f.setWeight(bold ? QFont::Bold : QFont::Normal);
  f.setStyleStrategy(QFont::PreferAntialias);
  return f;
}

}  // namespace kvl
