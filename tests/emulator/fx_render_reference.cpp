// A deliberate, plain copy of the edge-shader renderers as they were before
// they were rewritten for speed: one cell at a time, every rule spelt out.
// The equivalence tests compare the renderers with it byte for byte, so do
// not "improve" it; change it only when the rendering rules change on purpose.
#include "fx_render_reference.h"

#include <array>
#include <bit>
#include <cstring>

namespace kvl::reference {

namespace {


static_assert(std::endian::native == std::endian::little,
              "the renderers store eight pixel bytes as one little-endian word");

// Entry v: byte k is 0xFF when bit 7 - k of v is set (bit 7 is the leftmost pixel).
constexpr std::array<uint64_t, 256> MakeExpansion() {
  std::array<uint64_t, 256> t{};
  for (int v = 0; v < 256; ++v) {
    uint64_t e = 0;
    for (int k = 0; k < 8; ++k)
      if ((v >> (7 - k)) & 1) e |= uint64_t{0xFF} << (8 * k);
    t[static_cast<size_t>(v)] = e;
  }
  return t;
}
constexpr std::array<uint64_t, 256> kExpand = MakeExpansion();

inline uint64_t Rep(uint8_t v) { return uint64_t{v} * 0x0101010101010101ull; }
inline uint8_t Not8(uint8_t v) { return static_cast<uint8_t>(~v); }
inline uint8_t Mask(bool b) { return b ? 0xFF : 0x00; }

inline void Paint(uint64_t& out, uint8_t mask, uint8_t value) {
  const uint64_t m = kExpand[mask];
  out = (out & ~m) | (Rep(value) & m);
}

// One decoded pixel row of 32 cells.
struct TRow {
  uint8_t P[32];
  uint8_t Fg[32];  // colour of set pixels, flash applied
  uint8_t Bg[32];  // colour of clear pixels
  uint8_t Br[32];  // BRIGHT as 0 or 8
  uint8_t Am[32];  // attribute without FLASH, for matching
  uint8_t T[32];   // transparency mask (Standard renderer)
};

inline bool IsTransparent(uint8_t colour, const TKvEdgeShaderParams& p) {
  return colour == p.A || colour == p.B;
}

void DecodeRow(const uint8_t* bitmap, const uint8_t* attrs, int y, uint8_t flash,
               const TKvEdgeShaderParams& p, TRow& r) {
  const uint8_t* pb = bitmap + y * 32;
  const uint8_t* pa = attrs + y * 32;
  for (int x = 0; x < 32; ++x) {
    const uint8_t a = pa[x];
    const uint8_t ink = a & 7;
    const uint8_t paper = (a >> 3) & 7;
    const bool inv = flash != 0 && (a & 0x80) != 0;
    const uint8_t fg = inv ? paper : ink;
    const uint8_t bg = inv ? ink : paper;
    const uint8_t px = pb[x];
    r.P[x] = px;
    r.Fg[x] = fg;
    r.Bg[x] = bg;
    r.Br[x] = static_cast<uint8_t>((a >> 3) & 8);
    r.Am[x] = a & 0x7F;
    const bool tf = IsTransparent(fg, p);
    const bool tb = IsTransparent(bg, p);
    r.T[x] = tf ? (tb ? 0xFF : px) : (tb ? Not8(px) : 0);
  }
}

// Differences with same-attribute neighbours (the outside of the screen is
// clear at the sides and never differs at the top and bottom).
struct TDiff {
  uint8_t L, R, U, D;
};

inline TDiff SameAttrDiff(const TRow& prev, const TRow& cur, const TRow& next, int x, int y) {
  const uint8_t p = cur.P[x];
  const uint8_t am = cur.Am[x];
  uint8_t lb;
  if (x == 0)
    lb = 0;
  else if (cur.Am[x - 1] == am)
    lb = cur.P[x - 1] & 1;
  else
    lb = p >> 7;
  uint8_t rb;
  if (x == 31)
    rb = 0;
  else if (cur.Am[x + 1] == am)
    rb = cur.P[x + 1] >> 7;
  else
    rb = p & 1;
  TDiff d;
  d.L = p ^ static_cast<uint8_t>((p >> 1) | (lb << 7));
  d.R = p ^ static_cast<uint8_t>((p << 1) | rb);
  d.U = (y > 0 && prev.Am[x] == am) ? static_cast<uint8_t>(p ^ prev.P[x]) : 0;
  d.D = (y < kFxFrameHeight - 1 && next.Am[x] == am) ? static_cast<uint8_t>(p ^ next.P[x]) : 0;
  return d;
}

// Pixels of this cell row whose colour differs from the same pixels of
// another cell row.
inline uint8_t ColourDiff(uint8_t p, uint8_t fg, uint8_t bg, uint8_t po, uint8_t fgo, uint8_t bgo) {
  const uint8_t np = Not8(p);
  const uint8_t npo = Not8(po);
  return static_cast<uint8_t>((p & po & Mask(fg != fgo)) | (p & npo & Mask(fg != bgo)) |
                              (np & po & Mask(bg != fgo)) | (np & npo & Mask(bg != bgo)));
}

inline uint8_t RightmostColour(const TRow& r, int x) { return (r.P[x] & 1) ? r.Fg[x] : r.Bg[x]; }
inline uint8_t LeftmostColour(const TRow& r, int x) { return (r.P[x] & 0x80) ? r.Fg[x] : r.Bg[x]; }

inline uint8_t TwoOf(const TDiff& d) {
  return static_cast<uint8_t>((d.L & d.R) | ((d.L | d.R) & (d.U | d.D)) | (d.U & d.D));
}

// Edge marks of a two-colour cell row; returns the pixels given an edge index.
inline uint8_t MarkEdges(uint64_t& out, uint8_t p, uint8_t fg, uint8_t bg, uint8_t br, uint8_t one,
                         uint8_t two, const TKvEdgeShaderParams& params) {
  uint8_t shape = p;
  uint8_t ground = Not8(p);
  uint8_t fc = br | fg;
  uint8_t gc = br | bg;
  const bool fgBack = fg == params.C || fg == params.D;
  const bool bgBack = bg == params.C || bg == params.D;
  if (fgBack && !bgBack) {
    shape = Not8(p);
    ground = p;
    fc = br | bg;
    gc = br | fg;
  }
  uint8_t marked = 0;
  if (params.Mode != 1) {  // Paper, Both
    Paint(out, ground & one, 0x20 | gc);
    Paint(out, ground & two, 0x30 | gc);
    marked |= ground & (one | two);
  }
  if (params.Mode != 0) {  // Ink, Both
    Paint(out, shape & one, 0x20 | fc);
    Paint(out, shape & two, 0x30 | fc);
    marked |= shape & (one | two);
  }
  return marked;
}

inline void Store(uint8_t* frame, int y, int x, uint64_t out) {
  std::memcpy(frame + y * kFxFrameWidth + 8 * x, &out, 8);
}

// Three rotating decoded rows: row y lives in slot y % 3; row 0 is its own
// row above and row 191 its own row below.
class TRowWindow {
 public:
  // Rows are visited in order from firstRow on.
  TRowWindow(const uint8_t* bitmap, const uint8_t* attrs, uint8_t flash, const TKvEdgeShaderParams& p,
             int firstRow)
      : bitmap_(bitmap), attrs_(attrs), flash_(flash), params_(p) {
    if (firstRow > 0) DecodeRow(bitmap_, attrs_, firstRow - 1, flash_, params_, rows_[(firstRow - 1) % 3]);
    DecodeRow(bitmap_, attrs_, firstRow, flash_, params_, rows_[firstRow % 3]);
  }
  // Makes row y current.
  void Enter(int y) {
    if (y + 1 < kFxFrameHeight) DecodeRow(bitmap_, attrs_, y + 1, flash_, params_, rows_[(y + 1) % 3]);
    cur_ = &rows_[y % 3];
    prev_ = y > 0 ? &rows_[(y + 2) % 3] : cur_;
    next_ = y + 1 < kFxFrameHeight ? &rows_[(y + 1) % 3] : cur_;
  }
  const TRow& Prev() const { return *prev_; }
  const TRow& Cur() const { return *cur_; }
  const TRow& Next() const { return *next_; }

 private:
  const uint8_t* bitmap_;
  const uint8_t* attrs_;
  uint8_t flash_;
  const TKvEdgeShaderParams& params_;
  TRow rows_[3];
  const TRow* prev_ = nullptr;
  const TRow* cur_ = nullptr;
  const TRow* next_ = nullptr;
};

}  // namespace

void ReferenceLite(const uint8_t* bitmap, const uint8_t* attrs, uint8_t* frame,
                   uint8_t flash, const TKvEdgeShaderParams& params, int firstRow, int endRow) {
  TRowWindow win(bitmap, attrs, flash, params, firstRow);
  for (int y = firstRow; y < endRow; ++y) {
    win.Enter(y);
    const TRow& cur = win.Cur();
    for (int x = 0; x < 32; ++x) {
      const uint8_t p = cur.P[x];
      const uint8_t fg = cur.Fg[x];
      const uint8_t bg = cur.Bg[x];
      const uint8_t br = cur.Br[x];
      const uint8_t fv = IsTransparent(fg, params) ? 0 : static_cast<uint8_t>(0x10 | br | fg);
      const uint8_t bv = IsTransparent(bg, params) ? 0 : static_cast<uint8_t>(0x10 | br | bg);
      const uint64_t m = kExpand[p];
      uint64_t out = (m & Rep(fv)) | (~m & Rep(bv));
      if (fg != bg) {
        const TDiff d = SameAttrDiff(win.Prev(), cur, win.Next(), x, y);
        const uint8_t any = d.L | d.R | d.U | d.D;
        if (any != 0) {
          const uint8_t two = TwoOf(d);
          MarkEdges(out, p, fg, bg, br, any & Not8(two), two, params);
        }
      }
      Store(frame, y, x, out);
    }
  }
}

void ReferenceStandard(const uint8_t* bitmap, const uint8_t* attrs, uint8_t* frame,
                       uint8_t flash, const TKvEdgeShaderParams& params, int firstRow, int endRow) {
  TRowWindow win(bitmap, attrs, flash, params, firstRow);
  for (int y = firstRow; y < endRow; ++y) {
    win.Enter(y);
    const TRow& prev = win.Prev();
    const TRow& cur = win.Cur();
    const TRow& next = win.Next();
    const bool hasUp = y > 0;
    const bool hasDown = y < kFxFrameHeight - 1;
    for (int x = 0; x < 32; ++x) {
      const uint8_t p = cur.P[x];
      const uint8_t fg = cur.Fg[x];
      const uint8_t bg = cur.Bg[x];
      const uint8_t br = cur.Br[x];
      const uint64_t m = kExpand[p];
      uint64_t out = (m & Rep(static_cast<uint8_t>(0x10 | br | fg))) |
                     (~m & Rep(static_cast<uint8_t>(0x10 | br | bg)));
      const bool tf = IsTransparent(fg, params);
      const bool tb = IsTransparent(bg, params);
      uint8_t marked = 0;
      if (fg == bg) {
        if (!tf) {
          TDiff d;
          d.L = (x > 0 && RightmostColour(cur, x - 1) != fg) ? 0x80 : 0;
          d.R = (x < 31 && LeftmostColour(cur, x + 1) != fg) ? 0x01 : 0;
          d.U = hasUp ? ColourDiff(p, fg, bg, prev.P[x], prev.Fg[x], prev.Bg[x]) : 0;
          d.D = hasDown ? ColourDiff(p, fg, bg, next.P[x], next.Fg[x], next.Bg[x]) : 0;
          const uint8_t any = d.L | d.R | d.U | d.D;
          if (any != 0) {
            const uint8_t two = TwoOf(d);
            Paint(out, any & Not8(two), static_cast<uint8_t>(0x20 | br | fg));
            Paint(out, two, static_cast<uint8_t>(0x30 | br | fg));
            marked = any;
          }
        }
      } else {
        TDiff d = SameAttrDiff(prev, cur, next, x, y);
        if (!tf && !tb) {
          // Across attribute boundaries the colours decide.
          const uint8_t am = cur.Am[x];
          if (x > 0 && cur.Am[x - 1] != am && LeftmostColour(cur, x) != RightmostColour(cur, x - 1))
            d.L |= 0x80;
          if (x < 31 && cur.Am[x + 1] != am && RightmostColour(cur, x) != LeftmostColour(cur, x + 1))
            d.R |= 0x01;
          if (hasUp && prev.Am[x] != am) d.U |= ColourDiff(p, fg, bg, prev.P[x], prev.Fg[x], prev.Bg[x]);
          if (hasDown && next.Am[x] != am)
            d.D |= ColourDiff(p, fg, bg, next.P[x], next.Fg[x], next.Bg[x]);
        }
        const uint8_t any = d.L | d.R | d.U | d.D;
        if (any != 0) {
          const uint8_t two = TwoOf(d);
          marked = MarkEdges(out, p, fg, bg, br, any & Not8(two), two, params);
        }
      }
      const uint8_t t = cur.T[x];
      if (t != 0) {
        // Clear the inside of a transparent area, keeping a one-pixel rim
        // of its own colour; edge marks stay.
        const uint8_t lb = x > 0 ? (cur.T[x - 1] & 1) : (t & 1);
        const uint8_t rb = x < 31 ? (cur.T[x + 1] >> 7) : (t >> 7);
        const uint8_t left = static_cast<uint8_t>((t >> 1) | (lb << 7));
        const uint8_t right = static_cast<uint8_t>((t << 1) | rb);
        const uint8_t up = hasUp ? prev.T[x] : t;
        const uint8_t down = hasDown ? next.T[x] : t;
        const uint8_t inside = t & left & right & up & down & Not8(marked);
        out &= ~kExpand[inside];
      }
      Store(frame, y, x, out);
    }
  }
}

}  // namespace kvl::reference
