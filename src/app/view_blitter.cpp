/*
 * Sends pixel rectangles to an X11 window as plain xcb PutImage requests over the connection Qt
 * already holds. The first Put for a window id looks up its visual and creates a GC if the
 * server's pixel layout fits; later Puts reuse that GC and depth. While gc_ is 0 the current
 * window can't be drawn this way, and Put returns false.
 */
#include "app/view_blitter.h"

#include <QGuiApplication>
#include <QWidget>
#include <xcb/xcb.h>

namespace kvl {

// With 32 bits per pixel and a 32-bit pad, a row takes exactly width * 4 bytes, so packed rows
// need no padding.
bool X11TakesRgb32(const TKvX11PixelFormat& f) {
  return f.lsbFirst && (f.depth == 24 || f.depth == 32) && f.bitsPerPixel == 32 && f.scanlinePad == 32 &&
         f.trueColour && f.red == 0xFF0000 && f.green == 0x00FF00 && f.blue == 0x0000FF;
}

namespace {

class TKvX11ViewBlitter final : public TKvViewBlitter {
 public:
  explicit TKvX11ViewBlitter(xcb_connection_t* connection) : c_(connection) {
    // A request is at most this long (big requests raise it).
    maxBytes_ = static_cast<uint64_t>(xcb_get_maximum_request_length(c_)) * 4;
  }
  ~TKvX11ViewBlitter() override { FreeGc(); }

  bool Put(QWidget& window, const uint32_t* pixels, int width, int height, QPoint at) override {
    if (width <= 0 || height <= 0) return false;
    const auto id = static_cast<xcb_window_t>(window.winId());
    if (id != window_) Prepare(id);
    if (gc_ == 0) return false;
    const uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4;
    // The 24 bytes are PutImage's fixed part. With a limit of 65535 four-byte units, maxBytes_ is
    // 262140: 256 x 255 pixels (261120 bytes) fit, 256 x 256 (262144) are refused.
    if (bytes + 24 > maxBytes_) return false;
    xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, id, gc_, static_cast<uint16_t>(width), static_cast<uint16_t>(height),
                  static_cast<int16_t>(at.x()), static_cast<int16_t>(at.y()), 0, depth_, static_cast<uint32_t>(bytes),
                  reinterpret_cast<const uint8_t*>(pixels));
    // xcb buffers requests, so without this the pixels could wait unsent.
    xcb_flush(c_);
    return true;
  }

 private:
  void FreeGc() {
    if (gc_ != 0) xcb_free_gc(c_, gc_);
    gc_ = 0;
  }

  // Once per window: its visual's pixel format, and a GC that asks for no
  // exposure events.
  void Prepare(xcb_window_t id) {
    FreeGc();
    // Recorded before the checks, so a window that fails them isn't queried again on every Put.
    window_ = id;
    xcb_get_window_attributes_reply_t* attrs =
        xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, id), nullptr);
    if (attrs == nullptr) return;
    const xcb_visualid_t visual = attrs->visual;
    free(attrs);
    const xcb_setup_t* setup = xcb_get_setup(c_);
    TKvX11PixelFormat f;
    f.lsbFirst = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    // A depth of 0 means not found yet and keeps the two outer loops going; if it stays 0,
    // X11TakesRgb32 refuses the window.
    for (auto s = xcb_setup_roots_iterator(setup); s.rem && f.depth == 0; xcb_screen_next(&s)) {
      for (auto d = xcb_screen_allowed_depths_iterator(s.data); d.rem && f.depth == 0; xcb_depth_next(&d)) {
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
          if (v.data->visual_id != visual) continue;
          f.depth = d.data->depth;
          f.trueColour = v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR;
          f.red = v.data->red_mask;
          f.green = v.data->green_mask;
          f.blue = v.data->blue_mask;
          break;
        }
      }
    }
    for (auto p = xcb_setup_pixmap_formats_iterator(setup); p.rem; xcb_format_next(&p)) {
      if (p.data->depth != f.depth) continue;
      f.bitsPerPixel = p.data->bits_per_pixel;
      f.scanlinePad = p.data->scanline_pad;
    }
    if (!X11TakesRgb32(f)) return;
    depth_ = static_cast<uint8_t>(f.depth);
    gc_ = xcb_generate_id(c_);
    const uint32_t noExposures = 0;
    xcb_create_gc(c_, gc_, id, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
  }

  // Borrowed from Qt; it must outlive this object, whose destructor still frees the GC through it.
  xcb_connection_t* c_;
  uint64_t maxBytes_ = 0;
  xcb_window_t window_ = 0;
  xcb_gcontext_t gc_ = 0;
  uint8_t depth_ = 0;
};

}  // namespace

std::unique_ptr<TKvViewBlitter> MakeViewBlitter() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (x11 == nullptr || x11->connection() == nullptr) return nullptr;
  return std::make_unique<TKvX11ViewBlitter>(x11->connection());
}

}  // namespace kvl
