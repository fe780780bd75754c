#pragma once
// Puts a small changed part of the view straight on the window. A toolkit
// repaint of the view writes its shared-memory image, and whenever that
// overlaps what it sent the X server last frame it must first wait for the
// server (a round trip and two thread wake-ups, every frame a sprite moves).
// A few kilobytes sent inline cost far less; large changes still go the
// toolkit's way, where shared memory saves the copying.
#include <QPoint>
#include <cstdint>
#include <memory>

class QWidget;

namespace kvl {

class TKvViewBlitter {
 public:
  virtual ~TKvViewBlitter() = default;
  // Sends width x height RGB32 pixels, rows packed, with their top left at
  // `at` in the top-level window's coordinates. False when this window can
  // not take them this way; nothing was sent then.
  virtual bool Put(QWidget& window, const uint32_t* pixels, int width, int height, QPoint at) = 0;
};

// The blitter of the X11 platform; nullptr on any other.
std::unique_ptr<TKvViewBlitter> MakeViewBlitter();

// What the X server says of the window's pixels.
struct TKvX11PixelFormat {
  bool lsbFirst = false;  // image byte order
  int depth = 0;
  int bitsPerPixel = 0;
  int scanlinePad = 0;
  bool trueColour = false;
  uint32_t red = 0, green = 0, blue = 0;
};

// Whether the server reads our RGB32 rows as they are.
bool X11TakesRgb32(const TKvX11PixelFormat& f);

}  // namespace kvl
