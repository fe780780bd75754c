#pragma once
// The pictures of the key-mapping dialogs, drawn by our own code as RGBA PNG
// and handed out as premultiplied bitmaps: the console seen from the front
// (398x200), the stick dials for four and for all directions (100x100) and
// the stick knob (26x26).
#include <QImage>

namespace kvl {

inline constexpr int kConsolePictureWidth = 398;
inline constexpr int kConsolePictureHeight = 200;
inline constexpr int kDialSize = 100;
inline constexpr int kKnobSize = 26;

QImage ConsolePictureBitmap();
QImage DialBitmap(bool allDirections);
QImage KnobBitmap();

}  // namespace kvl
