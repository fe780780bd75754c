#include "console/kvl_display_sim.h"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstring>
#include <thread>

#include "emulator/screen_probe_memo.h"

namespace kvl {

namespace {
constexpr int kBorderRows = 200;
constexpr int kSpectrumWidth = 256;
constexpr int kSpectrumHeight = 192;
constexpr int kBorderLineTableSize = 320;
constexpr int kBand = kBandRight - kBandLeft + 1;
constexpr int kBandBorder = kPaperLeft - kBandLeft;  // border pixels left and right of the paper
// Fewer changed lines than this are blended on the calling thread alone:
// waking the helpers would cost more than it saves.
constexpr int kLinesWorthHelp = 32;
constexpr int kLinesPerChunk = 8;

// The per-pixel loops below are built twice on x86-64, the wider form
// chosen at start-up where the processor has it.
#if defined(__x86_64__) && defined(__has_attribute)
#if __has_attribute(target_clones)
#define KVL_WIDE_LOOP __attribute__((target_clones("avx2", "default")))
#endif
#endif
#ifndef KVL_WIDE_LOOP
#define KVL_WIDE_LOOP
#endif

// Each emulated pixel becomes three screen pixels across.
KVL_WIDE_LOOP void EnlargeColours(uint32_t* __restrict out, const uint8_t* __restrict pic,
                                  const uint32_t* __restrict colours) {
  uint32_t c[kSpectrumWidth];
  for (int x = 0; x < kSpectrumWidth; ++x) c[x] = colours[pic[x]];
  for (int x = 0; x < kSpectrumWidth; ++x) out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = c[x];
}

KVL_WIDE_LOOP void EnlargeIndices(uint8_t* __restrict out, const uint8_t* __restrict pic) {
  for (int x = 0; x < kSpectrumWidth; ++x) out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = pic[x];
}

// Where the backdrop shows the background (mask bits set) the colour is the
// background itself, which also blends to itself exactly. A mask rather than
// an index test keeps these loops plain byte arithmetic.
KVL_WIDE_LOOP void SelectRow(uint32_t* __restrict out, const uint32_t* __restrict colours,
                             const uint32_t* __restrict bg, const uint32_t* __restrict mask, int n) {
  for (int x = 0; x < n; ++x) out[x] = (colours[x] & ~mask[x]) | (bg[x] & mask[x]);
}

// (background x (255 - a) + colour x a) / 255 for every byte of n pixels;
// (v + 1 + (v >> 8)) >> 8 is the exact quotient for every v up to 255 x 255,
// so the whole sum stays in 16 bits and the loop runs on 16-bit lanes.
KVL_WIDE_LOOP void BlendRow(uint32_t* __restrict out, const uint32_t* __restrict colours,
                            const uint32_t* __restrict bg, const uint32_t* __restrict mask, uint32_t a, int n) {
  const auto* cb = reinterpret_cast<const uint8_t*>(colours);
  const auto* mb = reinterpret_cast<const uint8_t*>(mask);
  const auto* bb = reinterpret_cast<const uint8_t*>(bg);
  auto* ob = reinterpret_cast<uint8_t*>(out);
  const uint16_t wa = static_cast<uint16_t>(a), wn = static_cast<uint16_t>(255 - a);
  for (int i = 0; i < n * 4; ++i) {
    const uint8_t c = static_cast<uint8_t>((cb[i] & ~mb[i]) | (bb[i] & mb[i]));
    const uint16_t v = static_cast<uint16_t>(bb[i] * wn + c * wa);
    ob[i] = static_cast<uint8_t>(static_cast<uint16_t>(v + 1 + (v >> 8)) >> 8);
  }
}

KVL_WIDE_LOOP void BackdropMask(uint32_t* __restrict mask, const uint8_t* __restrict index, uint8_t backdrop) {
  for (int x = 0; x < kBand; ++x) mask[x] = index[x] == backdrop ? ~0u : 0u;
}
}  // namespace

TKvlDisplaySim::TKvlDisplaySim(const std::filesystem::path& executableFolder)
    : background_(kScreenPixels, 0),
      index_(kScreenPixels, 0),
      output_(kScreenPixels, 0),
      lastPicture_(kSpectrumWidth * kSpectrumHeight, 0),
      workers_(std::make_unique<TKvPartWorkers>(TKvPartWorkers::DefaultThreads(std::thread::hardware_concurrency()))),
      // The painter reads the output where it lies; the buffer never moves.
      screenImage_(reinterpret_cast<const uchar*>(output_.data()), kScreenWidth, kScreenHeight, kScreenWidth * 4,
                   QImage::Format_RGB32) {
  colours_.fill(0);
  const uint32_t* table = Machine.GetPixelPalette();
  for (int i = 0; i < 256; ++i) colours_[i] = table[i] & 0xFFFFFF;
  colours_[0] = 0;
  panels_.LoadPanelTexture(executableFolder);
  Machine.Reset(1);
  FullRender();
}

void TKvlDisplaySim::FullRender() {
  frameCounter_ = Machine.FrameCount;
  RefreshPanels();
  ComposeIndexFrame();
  BlendOutput();
}

void TKvlDisplaySim::ResetMachine(int32_t model) {
  Machine.Reset(model);
  FullRender();
}

bool TKvlDisplaySim::LoadGameFile(const std::filesystem::path& path, std::string& message, uint8_t flags) {
  const bool ok = Machine.OpenMediaFile(path, message, flags);
  if (!ok) return false;
  Machine.CaptureScreenNow();
  FullRender();
  return true;
}

void TKvlDisplaySim::ShowScreenMemory() {
  Machine.CaptureScreenNow();
  Render();
}

void TKvlDisplaySim::ApplySettings(const TKvSettings& record) {
  Machine.ApplySettings(record);
  FullRender();
}

bool TKvlDisplaySim::LoadDefaultSettings(std::string& message) {
  const bool ok = Machine.LoadDefaultSettings(message);
  if (ok) FullRender();
  return ok;
}

bool TKvlDisplaySim::SaveSettingsSlot(int32_t slot, std::string& message) {
  return Machine.SaveSettingsSlot(slot, message);
}

bool TKvlDisplaySim::LoadSettingsSlot(int32_t slot, std::string& message) {
  const bool ok = Machine.LoadSettingsSlot(slot, message);
  if (ok) FullRender();
  return ok;
}

void TKvlDisplaySim::LoadFactorySettings() {
  Machine.LoadFactorySettings();
  FullRender();
}

bool TKvlDisplaySim::SaveGameSettings(std::string& message) { return Machine.SaveGameSettings(message); }

bool TKvlDisplaySim::LoadGameSettings(std::string& message) {
  const bool ok = Machine.LoadGameSettings(message);
  if (ok) FullRender();
  return ok;
}

void TKvlDisplaySim::RunFrameAndRender() {
  Machine.RunFrame();
  frameCounter_ = Machine.FrameCount;
  if (PanelsStale()) RefreshPanels();
  ComposeIndexFrame();
  BlendOutput();
}

void TKvlDisplaySim::Render() {
  if (PanelsStale()) RefreshPanels();
  ComposeIndexFrame();
  BlendOutput();
}

bool TKvlDisplaySim::WantedBackground(ByteView& bytes) const {
  bytes = {};
  if (!Machine.IsBackgroundActive()) return false;
  const uint8_t* data = nullptr;
  int32_t length = 0;
  if (Machine.GetBackgroundJpeg(Machine.CurrentBackground, data, length) && data != nullptr && length > 0)
    bytes = ByteView(data, static_cast<size_t>(length));
  return true;
}

// Runs every frame: a comparison of the held bytes, no decode.
bool TKvlDisplaySim::PanelsStale() const {
  ByteView bytes;
  const bool wanted = WantedBackground(bytes);
  if (wanted != backgroundWanted_ || !std::equal(bytes.begin(), bytes.end(), drawnJpeg_.begin(), drawnJpeg_.end()))
    return true;
  return !panels_.HashValid() || panels_.StoredHash() != panels_.ComputeHash(Machine.Settings);
}

void TKvlDisplaySim::RefreshPanels() {
  panels_.DrawPanelBackground(background_.data(), Machine.Settings);
  panelsCopied_ = false;
  panels_.StoreHash(panels_.ComputeHash(Machine.Settings));
  ByteView bytes;
  backgroundWanted_ = WantedBackground(bytes);
  drawnJpeg_.assign(bytes.begin(), bytes.end());
  backgroundActive_ = false;
  if (backgroundWanted_ && !bytes.empty()) {
    ++backgroundDecodes_;
    // A background that does not decode leaves the band black; the same
    // bytes are not tried again until the machine holds other ones.
    backgroundActive_ = DrawInGameBackgroundBytes(background_.data(), bytes.data(), bytes.size());
  }
}

namespace {

// Any of a row's 32 attributes with FLASH set.
bool AnyFlashes(const uint8_t* attrs) {
  uint8_t any = 0;
  for (int i = 0; i < 32; ++i) any |= attrs[i];
  return (any & 0x80) != 0;
}

}  // namespace

void TKvlDisplaySim::ComposeIndexFrame() {
  const uint32_t* table = Machine.GetPixelPalette();
  for (int i = 0; i < 256; ++i) colours_[i] = table[i] & 0xFFFFFF;
  colours_[0] = 0;

  // The frame is kept at the emulated resolution: a border index per line
  // and the 256 x 192 picture. The blend enlarges it; the full-size index
  // buffer is made only when asked for.
  // Border: 200 emulated lines, each three screen lines across the band.
  const uint8_t* border = Machine.GetBorderLineTable();
  const int first = Machine.GetFirstPaperLine() - 4;
  for (int r = 0; r < kBorderRows; ++r) {
    const int line = first + r;
    const uint8_t c = (line >= 0 && line < kBorderLineTableSize) ? static_cast<uint8_t>(0x10 + (border[line] & 7)) : 0x10;
    if (!composeAll_ && c == lastBorder_[r]) continue;
    lastBorder_[r] = c;
    lineDirty_[r] = 1;
    indexStale_ = true;
    NoteComposedColumns(kBandLeft, kBandRight + 1);
  }
  const bool all = composeAll_;
  composeAll_ = false;

  const bool flash = ((frameCounter_ / 16) & 1) != 0;
  // A picture row is kept only when it differs from the last frame's.
  auto emitRow = [&](int y, const uint8_t* picture) {
    uint8_t* last = lastPicture_.data() + y * kSpectrumWidth;
    if (!all && std::memcmp(last, picture, kSpectrumWidth) == 0) return;
    // The pixels that differ, for the painter's sake.
    int first = 0, end = kSpectrumWidth;
    if (!all) {
      while (last[first] == picture[first]) ++first;
      while (last[end - 1] == picture[end - 1]) --end;
    }
    NoteComposedColumns(kPaperLeft + 3 * first, kPaperLeft + 3 * end);
    std::memcpy(last, picture, kSpectrumWidth);
    lineDirty_[kPaperTop / 3 + y] = 1;
    indexStale_ = true;
  };

  if (Machine.IsEdgeShaderOn()) {
    classicValid_ = false;
    const uint8_t* frame = Machine.RenderFxFrame(flash, workers_.get());
    // Rows the shader did not draw again are as composed last time.
    const uint32_t* stamps = Machine.GetFxRowStamps();
    for (int y = 0; y < kSpectrumHeight; ++y) {
      if (all || !fxStampsValid_ || stamps[y] != fxStamps_[y]) emitRow(y, frame + y * kSpectrumWidth);
      fxStamps_[y] = stamps[y];
    }
    fxStampsValid_ = true;
    return;
  }
  fxStampsValid_ = false;

  // Classic picture; transparent colours only with FX on over a background.
  const uint8_t* bitmap = Machine.GetPixelBuffer();
  const uint8_t* attrs = Machine.GetRowAttrBuffer();
  int transA = -1, transB = -1;
  if (Machine.IsFxOn() && backgroundActive_) {
    const uint8_t t = Machine.GetTransparencyColour();
    if ((t & 0x0F) < 8) transA = t & 0x0F;
    if (((t >> 4) & 7) != 0) transB = (t >> 4) & 7;
  }
  // A row whose bitmap and attributes are as last decoded, under the same
  // transparent colours, is not decoded again; nor when only the flash phase
  // turned, unless one of its cells flashes.
  const bool sameRules = classicValid_ && transA == classicTransA_ && transB == classicTransB_;
  const bool flashTurned = flash != classicFlash_;
  classicValid_ = true;
  classicFlash_ = flash;
  classicTransA_ = transA;
  classicTransB_ = transB;
  uint8_t row[kSpectrumWidth];
  for (int y = 0; y < kSpectrumHeight; ++y) {
    uint8_t* source = classicSource_.data() + y * 64;
    if (!all && sameRules && !RowDiffers(source, bitmap + y * 32) && !RowDiffers(source + 32, attrs + y * 32) &&
        !(flashTurned && AnyFlashes(source + 32)))
      continue;
    std::memcpy(source, bitmap + y * 32, 32);
    std::memcpy(source + 32, attrs + y * 32, 32);
    for (int cx = 0; cx < 32; ++cx) {
      const uint8_t a = attrs[y * 32 + cx];
      uint8_t bits = bitmap[y * 32 + cx];
      if (flash && (a & 0x80)) bits = static_cast<uint8_t>(~bits);
      const int ink = a & 7, paper = (a >> 3) & 7;
      const uint8_t bright = (a & 0x40) ? 8 : 0;
      const uint8_t inkIdx = (ink == transA || ink == transB) ? backdropIndex_ : static_cast<uint8_t>(0x10 + bright + ink);
      const uint8_t paperIdx =
          (paper == transA || paper == transB) ? backdropIndex_ : static_cast<uint8_t>(0x10 + bright + paper);
      for (int b = 0; b < 8; ++b) row[cx * 8 + b] = (bits & (0x80 >> b)) ? inkIdx : paperIdx;
    }
    emitRow(y, row);
  }
}

void TKvlDisplaySim::BlendOutput() {
  const uint32_t a = Machine.GetForegroundAlpha();
  const bool bgShows = showBackground_ && backgroundActive_;
  // New panels, colours, opacity or background reach every row; otherwise
  // only the lines the composition changed.
  const bool all = !panelsCopied_ || static_cast<int32_t>(a) != blendedAlpha_ || bgShows != blendedBgShows_ ||
                   colours_ != blendedColours_;
  blendedAlpha_ = static_cast<int32_t>(a);
  blendedBgShows_ = bgShows;
  blendedColours_ = colours_;
  if (!panelsCopied_) MarkChanged(0, 0, kScreenWidth, kScreenHeight);
  const int left = all ? kBandLeft : composedLeft_, right = all ? kBandRight + 1 : composedRight_;
  composedLeft_ = kScreenWidth;
  composedRight_ = 0;
  // The lines to blend, in order; the counts and changed rows are taken
  // here so that the lines themselves can be blended side by side.
  std::array<uint8_t, kBorderRows> lines;
  int count = 0;
  for (int line = 0; line < kBorderRows; ++line) {
    if (!all && !lineDirty_[line]) continue;
    lineDirty_[line] = 0;
    lines[count++] = static_cast<uint8_t>(line);
  }
  if (count > 0) {
    blendedRows_ += 3 * static_cast<uint64_t>(count);
    MarkChanged(left, 3 * lines[0], right, 3 * lines[count - 1] + 3);
    auto blendChunk = [&](int chunk) {
      const int end = std::min(count, (chunk + 1) * kLinesPerChunk);
      for (int i = chunk * kLinesPerChunk; i < end; ++i) BlendLine(lines[i], a, bgShows, left, right);
    };
    RunChunks(count >= kLinesWorthHelp ? workers_.get() : nullptr, (count + kLinesPerChunk - 1) / kLinesPerChunk,
              blendChunk);
  }
  panelsCopied_ = true;
}

void TKvlDisplaySim::BlendLine(int line, uint32_t a, bool bgShows, int left, int right) {
  const uint32_t* bg = background_.data();
  uint32_t* out = output_.data();
  // The three screen rows of one emulated line share their colours and
  // backdrop mask, enlarged here once per line from the emulated resolution.
  uint32_t colourRow[kBand];
  uint32_t mask[kBand];
  std::fill(colourRow, colourRow + kBand, colours_[lastBorder_[line]]);
  if (const uint8_t* pic = LinePicture(line)) EnlargeColours(colourRow + kBandBorder, pic, colours_.data());
  if (bgShows) {
    uint8_t irow[kBand];
    LineIndices(line, irow);
    BackdropMask(mask, irow, backdropIndex_);
  } else {
    std::fill(mask, mask + kBand, 0u);
  }
  for (int y = 3 * line; y < 3 * line + 3; ++y) {
    const int o = y * kScreenWidth;
    // Outside the band only the backdrop is written: the panels show as
    // drawn, copied again only after they were redrawn.
    if (!panelsCopied_) {
      std::memcpy(out + o, bg + o, kBandLeft * sizeof(uint32_t));
      std::memcpy(out + o + kBandRight + 1, bg + o + kBandRight + 1,
                  (kScreenWidth - kBandRight - 1) * sizeof(uint32_t));
    }
    // Only the columns the composition changed: the rest is as blended before.
    const int from = left - kBandLeft, n = right - left;
    const uint32_t* brow = bg + o + left;
    uint32_t* orow = out + o + left;
    if (a == 0) std::memcpy(orow, brow, n * sizeof(uint32_t));
    else if (a != 255) BlendRow(orow, colourRow + from, brow, mask + from, a, n);
    else if (bgShows) SelectRow(orow, colourRow + from, brow, mask + from, n);
    else std::memcpy(orow, colourRow + from, n * sizeof(uint32_t));
  }
}

void TKvlDisplaySim::SetBlendThreads(int threads) { workers_ = std::make_unique<TKvPartWorkers>(threads); }

void TKvlDisplaySim::MarkChanged(int left, int top, int right, int bottom) {
  changed_.left = std::min(changed_.left, left);
  changed_.top = std::min(changed_.top, top);
  changed_.right = std::max(changed_.right, right);
  changed_.bottom = std::max(changed_.bottom, bottom);
}

void TKvlDisplaySim::NoteComposedColumns(int left, int right) {
  composedLeft_ = std::min(composedLeft_, left);
  composedRight_ = std::max(composedRight_, right);
}

bool TKvlDisplaySim::TakeChangedArea(TKvRect& area) {
  area = changed_;
  changed_ = {kScreenWidth, kScreenHeight, 0, 0};
  return area.left < area.right && area.top < area.bottom;
}

void TKvlDisplaySim::SetOverlay(const uint32_t* pixels) {
  MarkChanged(0, 0, kScreenWidth, kScreenHeight);
  if (pixels == nullptr) {
    overlay_.clear();
    overlayImage_ = QImage();
    return;
  }
  overlay_.assign(pixels, pixels + kOverlayWidth * kOverlayHeight);
  overlayImage_ = QImage(reinterpret_cast<const uchar*>(overlay_.data()), kOverlayWidth, kOverlayHeight,
                         kOverlayWidth * 4, QImage::Format_RGB32);
}

void TKvlDisplaySim::Paint(QPainter& painter, const QRect& target) const {
  const int w = target.width(), h = target.height();
  if (w <= 0 || h <= 0) return;
  const QColor bar(static_cast<QRgb>(kLetterboxColour));
  const TKvFit f = FitScreen(w, h);
  if (!f.Valid()) {
    painter.fillRect(target, bar);
    return;
  }
  const QRect dest(target.left() + f.x, target.top() + f.y, f.w, f.h);
  // Only the bars around the picture are filled: the picture covers the rest.
  painter.fillRect(QRect(target.left(), target.top(), w, dest.top() - target.top()), bar);
  painter.fillRect(QRect(target.left(), dest.bottom() + 1, w, target.bottom() - dest.bottom()), bar);
  painter.fillRect(QRect(target.left(), dest.top(), dest.left() - target.left(), f.h), bar);
  painter.fillRect(QRect(dest.right() + 1, dest.top(), target.right() - dest.right(), f.h), bar);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter.drawImage(dest, screenImage_);
  if (!overlay_.empty())
    painter.drawImage(QRect(dest.left() + f.w * kOverlayLeft / kScreenWidth, dest.top(),
                            f.w * kOverlayWidth / kScreenWidth, f.h),
                      overlayImage_);
}

bool TKvlDisplaySim::CopyUnscaled(const QRect& area, int w, int h, uint32_t* out) const {
  const TKvFit f = FitScreen(w, h);
  if (f.w != kScreenWidth || f.h != kScreenHeight || !overlay_.empty()) return false;
  if (area.left() < 0 || area.top() < 0 || area.right() >= w || area.bottom() >= h) return false;
  // The painter's bars and its row copy of the picture, without a painter.
  const uint32_t bar = 0xFF000000u | kLetterboxColour;
  const int left = std::clamp(f.x - area.left(), 0, area.width());
  const int right = std::clamp(f.x + f.w - area.left(), left, area.width());
  for (int y = area.top(); y <= area.bottom(); ++y, out += area.width()) {
    const int sy = y - f.y;
    if (sy < 0 || sy >= kScreenHeight) {
      std::fill_n(out, area.width(), bar);
      continue;
    }
    std::fill_n(out, left, bar);
    std::memcpy(out + left, output_.data() + static_cast<size_t>(sy) * kScreenWidth + (area.left() + left - f.x),
                static_cast<size_t>(right - left) * 4);
    std::fill_n(out + right, area.width() - right, bar);
  }
  return true;
}

const uint8_t* TKvlDisplaySim::LinePicture(int line) const {
  const int p = line - kPaperTop / 3;
  return p >= 0 && p < kSpectrumHeight ? lastPicture_.data() + p * kSpectrumWidth : nullptr;
}

void TKvlDisplaySim::LineIndices(int line, uint8_t* row) const {
  std::memset(row, lastBorder_[line], kBand);
  if (const uint8_t* pic = LinePicture(line)) EnlargeIndices(row + kBandBorder, pic);
}

const std::vector<uint8_t>& TKvlDisplaySim::IndexBuffer() const {
  if (!indexStale_) return index_;
  indexStale_ = false;
  // Outside the band the buffer keeps the backdrop index it was made with.
  for (int line = 0; line < kBorderRows; ++line) {
    uint8_t* row = index_.data() + 3 * line * kScreenWidth + kBandLeft;
    LineIndices(line, row);
    std::memcpy(row + kScreenWidth, row, kBand);
    std::memcpy(row + 2 * kScreenWidth, row, kBand);
  }
  return index_;
}

}  // namespace kvl
