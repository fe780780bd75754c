#include "emulator/fx_render.h"

#include <bit>
#include <cstddef>
#include <cstring>
#include <utility>

namespace kvl {

namespace {

inline uint8_t Mask(bool b) { return static_cast<uint8_t>(-static_cast<int>(b)); }

// One captured pixel row decoded for the edge tests, every field a byte per
// cell so that a whole row is tested at once. In the padded fields cell x
// sits at index x + 1; indices 0 and 33 stand for the outside of the screen
// at the sides: clear pixels of the side cell's own attribute (so the side
// cells compare pixels with a clear outside and never colours), and a copy of
// the side cell's transparency, whose far pixel then stands for the one
// beyond the side.
struct TRow {
  uint8_t P[34];   // pixels, bit 7 the leftmost
  uint8_t Am[34];  // attribute without FLASH: neighbours with the same one compare pixels
  uint8_t T[34];   // pixels showing a transparent colour
  uint8_t C[3][34];  // colour bit planes: plane k holds bit k of each pixel's colour
  uint8_t Lc[34];    // colour of the leftmost pixel
  uint8_t Rc[34];    // and of the rightmost
  uint8_t Fgv[32];   // plain index of set pixels (0x10 | bright | colour)
  uint8_t Bgv[32];   // and of clear pixels
  uint8_t Uni[32];   // 0xFF when both pixel kinds show one colour
  uint8_t Opq[32];   // 0xFF when neither colour is transparent
  uint8_t Swap[32];  // 0xFF when the clear pixels are the shape (only the ink is a back colour)
};

// What every cell of a frame is decoded with.
struct TFrameRules {
  uint8_t FlashBit;  // 0x80 in the flash phase
  uint8_t A, B, C, D;
  uint8_t Ground;  // 0xFF when edges mark the ground (Paper, Both)
  uint8_t Shape;   // 0xFF when edges mark the shape (Ink, Both)

  TFrameRules(uint8_t flash, const TKvEdgeShaderParams& p)
      : FlashBit(flash != 0 ? 0x80 : 0), A(p.A), B(p.B), C(p.C), D(p.D), Ground(Mask(p.Mode != 1)),
        Shape(Mask(p.Mode != 0)) {}
};

template <bool kLite>
void DecodeRow(const uint8_t* bitmap, const uint8_t* attrs, int y, const TFrameRules& k, TRow& r) {
  // Local copies: the row cannot alias the captured screen, so the loop
  // runs on whole vectors of cells.
  uint8_t pb[32], pa[32];
  std::memcpy(pb, bitmap + y * 32, 32);
  std::memcpy(pa, attrs + y * 32, 32);
  const uint8_t flashBit = k.FlashBit, ca = k.A, cb = k.B, cc = k.C, cd = k.D;
  for (int x = 0; x < 32; ++x) {
    const uint8_t a = pa[x];
    const uint8_t p = pb[x];
    const uint8_t ink = a & 7;
    const uint8_t paper = (a >> 3) & 7;
    const uint8_t swap = (ink ^ paper) & Mask((a & flashBit) != 0);
    const uint8_t fg = ink ^ swap;
    const uint8_t bg = paper ^ swap;
    const uint8_t br = (a >> 3) & 8;
    const uint8_t tf = Mask(fg == ca) | Mask(fg == cb);
    const uint8_t tb = Mask(bg == ca) | Mask(bg == cb);
    r.P[x + 1] = p;
    r.Am[x + 1] = a & 0x7F;
    r.T[x + 1] = (tf & p) | (tb & static_cast<uint8_t>(~p));
    r.Fgv[x] = 0x10 | br | fg;
    r.Bgv[x] = 0x10 | br | bg;
    r.Uni[x] = Mask(fg == bg);
    r.Swap[x] = (Mask(fg == cc) | Mask(fg == cd)) & static_cast<uint8_t>(~(Mask(bg == cc) | Mask(bg == cd)));
    if constexpr (!kLite) {
      r.Opq[x] = static_cast<uint8_t>(~(tf | tb));
      r.C[0][x + 1] = (p & Mask(fg & 1)) | (static_cast<uint8_t>(~p) & Mask(bg & 1));
      r.C[1][x + 1] = (p & Mask(fg & 2)) | (static_cast<uint8_t>(~p) & Mask(bg & 2));
      r.C[2][x + 1] = (p & Mask(fg & 4)) | (static_cast<uint8_t>(~p) & Mask(bg & 4));
      r.Lc[x + 1] = (p & 0x80) ? fg : bg;
      r.Rc[x + 1] = (p & 1) ? fg : bg;
    }
  }
  r.P[0] = r.P[33] = 0;
  r.Am[0] = r.Am[1];
  r.Am[33] = r.Am[32];
  r.T[0] = r.T[1];
  r.T[33] = r.T[32];
  for (int b = 0; b < 3; ++b) r.C[b][0] = r.C[b][33] = 0;
  r.Lc[0] = r.Lc[33] = r.Rc[0] = r.Rc[33] = 0;
}

// Pixels of a padded row field differing from their left and right neighbours.
inline uint8_t LeftDiff(const uint8_t* f, int i) {
  return f[i] ^ static_cast<uint8_t>((f[i] >> 1) | (f[i - 1] << 7));
}
inline uint8_t RightDiff(const uint8_t* f, int i) {
  return f[i] ^ static_cast<uint8_t>((f[i] << 1) | (f[i + 1] >> 7));
}

// Frame row y from its captured row and the rows above and below (the row
// itself at the top and bottom of the screen, where nothing differs).
//
// A pixel differs from a neighbour in a cell of the same attribute when the
// pixels differ, and in a cell of another attribute (Standard only, and only
// when neither colour of the cell is transparent) when the colours differ.
// Cells of one colour (Standard only) take colour differences alone. A pixel
// with one differing neighbour takes edge index 0x20, with two or more 0x30,
// on the side (shape or ground) the mode marks. Standard then clears the
// inside of transparent areas, keeping a one-pixel rim and the edge marks;
// Lite clears every unmarked transparent pixel.
// Sixteen cells' bytes as one vector (the compiler's own vector type: plain
// byte operations, lowered to whatever the target offers).
// Sixteen cells' bytes as one vector: the compiler's own vector type, with
// plain byte operations lowered to whatever the target offers.
using TBytes = uint8_t __attribute__((vector_size(16)));

inline TBytes Load(const uint8_t* p) {
  TBytes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
// 0xFF in the cells whose pixel bit is set.
inline TBytes Bit(TBytes v, uint8_t bit) { return std::bit_cast<TBytes>((v & bit) == bit); }

// Byte i of the low (half 0) or high (half 1) halves of vectors a and b
// interleaved in runs of `width` bytes: a's first run, b's first run, ...
constexpr int InterleavedByte(int width, int half, int i) {
  const int run = i / width;
  return (run % 2) * 16 + half * 8 + (run / 2) * width + i % width;
}
template <int kWidth, int kHalf, size_t... I>
TBytes Interleave(TBytes a, TBytes b, std::index_sequence<I...>) {
  return __builtin_shufflevector(a, b, InterleavedByte(kWidth, kHalf, static_cast<int>(I))...);
}
template <int kWidth, int kHalf>
TBytes Interleave(TBytes a, TBytes b) {
  return Interleave<kWidth, kHalf>(a, b, std::make_index_sequence<16>{});
}

// The 128 pixel indices of 16 cells from their pixels, edge marks (one
// differing neighbour, two or more), cleared pixels and plain indices of set
// and clear pixels: one pixel column of all 16 cells at a time, then turned
// round into eight bytes per cell.
void ExpandCells(const uint8_t* pixels, const uint8_t* one, const uint8_t* two, const uint8_t* clear,
                 const uint8_t* fgv, const uint8_t* bgv, uint8_t* out) {
  const TBytes p = Load(pixels), o = Load(one), t = Load(two), c = Load(clear), bg = Load(bgv);
  const TBytes fx = Load(fgv) ^ bg;
  TBytes col[8];
  for (int j = 0; j < 8; ++j) {
    const uint8_t bit = static_cast<uint8_t>(0x80 >> j);
    TBytes v = bg ^ (Bit(p, bit) & fx);
    v ^= Bit(o, bit) & 0x30;  // 0x10 becomes 0x20
    v |= Bit(t, bit) & 0x20;  // 0x10 becomes 0x30
    col[j] = v & ~Bit(c, bit);
  }
  // Eight columns of 16 cells become 16 cells of eight columns: interleave
  // the columns by bytes, then by pairs, then by quads.
  TBytes bytes[8], pairs[8], cells[8];
  for (int m = 0; m < 4; ++m) {
    bytes[2 * m] = Interleave<1, 0>(col[2 * m], col[2 * m + 1]);
    bytes[2 * m + 1] = Interleave<1, 1>(col[2 * m], col[2 * m + 1]);
  }
  for (int m = 0; m < 4; ++m) {
    const int k = (m / 2) * 4 + m % 2;
    pairs[2 * m] = Interleave<2, 0>(bytes[k], bytes[k + 2]);
    pairs[2 * m + 1] = Interleave<2, 1>(bytes[k], bytes[k + 2]);
  }
  for (int m = 0; m < 4; ++m) {
    cells[2 * m] = Interleave<4, 0>(pairs[m], pairs[m + 4]);
    cells[2 * m + 1] = Interleave<4, 1>(pairs[m], pairs[m + 4]);
  }
  std::memcpy(out, cells, sizeof cells);
}

template <bool kLite>
void RenderRow(const TRow& prev, const TRow& cur, const TRow& next, const TFrameRules& k, uint8_t* out) {
  uint8_t one[32], two[32], clear[32];
  for (int x = 0; x < 32; ++x) {
    const int i = x + 1;
    const uint8_t am = cur.Am[i];
    const uint8_t ds = static_cast<uint8_t>(~cur.Uni[x]);
    // Same attribute: the pixels inside the cell, and the cell's own side
    // bits when the neighbour cell shares the attribute.
    const uint8_t el = Mask(cur.Am[i - 1] == am) | 0x7F;
    const uint8_t er = Mask(cur.Am[i + 1] == am) | 0xFE;
    const uint8_t eu = Mask(prev.Am[i] == am);
    const uint8_t ed = Mask(next.Am[i] == am);
    const uint8_t p = cur.P[i];
    uint8_t l = el & ds & LeftDiff(cur.P, i);
    uint8_t r = er & ds & RightDiff(cur.P, i);
    uint8_t u = eu & ds & (p ^ prev.P[i]);
    uint8_t d = ed & ds & (p ^ next.P[i]);
    if constexpr (!kLite) {
      uint8_t cu = 0, cd = 0;
      for (int b = 0; b < 3; ++b) {
        cu |= cur.C[b][i] ^ prev.C[b][i];
        cd |= cur.C[b][i] ^ next.C[b][i];
      }
      // A one-colour cell compares colours with every neighbour, but those
      // of its own attribute show its colour anyway. Sideways only the
      // cell's own side pixel can meet another attribute.
      const uint8_t opq = cur.Opq[x];
      l |= static_cast<uint8_t>(~el) & opq & Mask(cur.Lc[i] != cur.Rc[i - 1]);
      r |= static_cast<uint8_t>(~er) & opq & Mask(cur.Rc[i] != cur.Lc[i + 1]);
      u |= static_cast<uint8_t>(~eu) & opq & cu;
      d |= static_cast<uint8_t>(~ed) & opq & cd;
    }
    const uint8_t any = l | r | u | d;
    const uint8_t many = (l & r) | ((l | r) & (u | d)) | (u & d);
    const uint8_t shape = p ^ cur.Swap[x];
    const uint8_t marks = any & (cur.Uni[x] | (k.Ground & static_cast<uint8_t>(~shape)) | (k.Shape & shape));
    one[x] = marks & static_cast<uint8_t>(~many);
    two[x] = marks & many;
    const uint8_t t = cur.T[i];
    if constexpr (kLite) {
      clear[x] = t & static_cast<uint8_t>(~marks);
    } else {
      const uint8_t left = static_cast<uint8_t>((t >> 1) | (cur.T[i - 1] << 7));
      const uint8_t right = static_cast<uint8_t>((t << 1) | (cur.T[i + 1] >> 7));
      clear[x] = t & left & right & prev.T[i] & next.T[i] & static_cast<uint8_t>(~marks);
    }
  }
  for (int x = 0; x < 32; x += 16)
    ExpandCells(cur.P + 1 + x, one + x, two + x, clear + x, cur.Fgv + x, cur.Bgv + x, out + 8 * x);
}

template <bool kLite>
void RenderRows(const uint8_t* bitmap, const uint8_t* attrs, uint8_t* frame, uint8_t flash,
                const TKvEdgeShaderParams& params, int firstRow, int endRow) {
  if (firstRow < 0) firstRow = 0;
  if (endRow > kFxFrameHeight) endRow = kFxFrameHeight;
  if (firstRow >= endRow) return;
  const TFrameRules k(flash, params);
  // Three rotating decoded rows: row y lives in slot y % 3.
  TRow rows[3];
  if (firstRow > 0) DecodeRow<kLite>(bitmap, attrs, firstRow - 1, k, rows[(firstRow - 1) % 3]);
  DecodeRow<kLite>(bitmap, attrs, firstRow, k, rows[firstRow % 3]);
  for (int y = firstRow; y < endRow; ++y) {
    if (y + 1 < kFxFrameHeight) DecodeRow<kLite>(bitmap, attrs, y + 1, k, rows[(y + 1) % 3]);
    const TRow& cur = rows[y % 3];
    const TRow& prev = y > 0 ? rows[(y + 2) % 3] : cur;
    const TRow& next = y + 1 < kFxFrameHeight ? rows[(y + 1) % 3] : cur;
    RenderRow<kLite>(prev, cur, next, k, frame + y * kFxFrameWidth);
  }
}

}  // namespace

void RenderEdgeShaderLite(const uint8_t* bitmap, const uint8_t* attrs, uint8_t* frame,
                          uint8_t flash, const TKvEdgeShaderParams& params, int firstRow, int endRow) {
  RenderRows<true>(bitmap, attrs, frame, flash, params, firstRow, endRow);
}

void RenderEdgeShaderStandard(const uint8_t* bitmap, const uint8_t* attrs, uint8_t* frame,
                              uint8_t flash, const TKvEdgeShaderParams& params, int firstRow, int endRow) {
  RenderRows<false>(bitmap, attrs, frame, flash, params, firstRow, endRow);
}

uint8_t DominantPaperColour(const uint8_t* bitmap, const uint8_t* attrs, uint8_t flash) {
  uint32_t counts[8] = {};
  for (int i = 0; i < kCapturedScreenSize; ++i) {
    const uint8_t p = bitmap[i];
    if (p != 0 && p != 0xFF) continue;
    const uint8_t a = attrs[i];
    const bool inv = flash != 0 && (a & 0x80) != 0;
    const uint8_t ink = a & 7;
    const uint8_t paper = (a >> 3) & 7;
    // All clear shows bg, all set shows fg.
    const uint8_t colour = (p == 0) == !inv ? paper : ink;
    ++counts[colour];
  }
  uint8_t best = 0;
  for (uint8_t c = 1; c < 8; ++c)
    if (counts[c] > counts[best]) best = c;
  return best;
}

TKvEdgeShaderParams ChooseFxParams(const TKvFxScreenInput& in, uint8_t flash) {
  TKvEdgeShaderParams p;
  const uint8_t sf = in.ShaderFlags;
  if ((sf & 0x08) && !in.FxManagerOn) {
    p.A = DominantPaperColour(in.Bitmap, in.Attributes, flash);
    p.B = kFxNoColour;
  } else {
    p.A = in.TransparencyByte & 0x0F;
    const uint8_t b = (in.TransparencyByte >> 4) & 7;
    p.B = b == 0 ? kFxNoColour : b;
  }
  if (sf & 0x04) {
    p.C = p.A;
    p.D = p.B;
  }
  p.Mode = sf & 3;
  return p;
}

void RenderFxRows(const TKvFxScreenInput& in, uint8_t flash, const TKvEdgeShaderParams& p, uint8_t* frame,
                  int firstRow, int endRow) {
  if (firstRow < 0) firstRow = 0;
  if (endRow > kFxFrameHeight) endRow = kFxFrameHeight;
  if (firstRow >= endRow) return;
  const uint8_t type = (in.ShaderFlags >> 4) & 7;
  if (type == 1 || in.TurboMode != 0)
    RenderEdgeShaderLite(in.Bitmap, in.Attributes, frame, flash, p, firstRow, endRow);
  else
    RenderEdgeShaderStandard(in.Bitmap, in.Attributes, frame, flash, p, firstRow, endRow);
}

TKvEdgeShaderParams RenderFxScreen(const TKvFxScreenInput& in, uint8_t flash, uint8_t* frame) {
  const TKvEdgeShaderParams p = ChooseFxParams(in, flash);
  RenderFxRows(in, flash, p, frame, 0, kFxFrameHeight);
  return p;
}

}  // namespace kvl
