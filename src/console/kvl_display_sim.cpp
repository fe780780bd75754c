#include "console/kvl_display_sim.h"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstring>

#include "tools/screenshot_files.h"

namespace kvl {

namespace {
constexpr int kBorderRows = 200;
constexpr int kSpectrumWidth = 256;
constexpr int kSpectrumHeight = 192;
constexpr int kBorderLineTableSize = 320;
}  // namespace

TKvlDisplaySim::TKvlDisplaySim(const std::filesystem::path& executableFolder)
    : background_(kScreenPixels, 0),
      index_(kScreenPixels, 0),
      output_(kScreenPixels, 0),
      lastPicture_(kSpectrumWidth * kSpectrumHeight, 0) {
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
  if (ok) FullRender();
  return ok;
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

bool TKvlDisplaySim::PanelsStale() const {
  return lastBackground_ != Machine.CurrentBackground || backgroundActive_ != Machine.IsBackgroundActive() ||
         !panels_.HashValid() || panels_.StoredHash() != panels_.ComputeHash(Machine.Settings);
}

void TKvlDisplaySim::RefreshPanels() {
  panels_.DrawPanelBackground(background_.data(), Machine.Settings);
  panelsCopied_ = false;
  lastBackground_ = Machine.CurrentBackground;
  backgroundActive_ = Machine.IsBackgroundActive();
  panels_.StoreHash(panels_.ComputeHash(Machine.Settings));
  if (backgroundActive_) {
    const uint8_t* data = nullptr;
    int32_t length = 0;
    // A background that does not decode leaves the band black; the machine
    // still calls it active, so the next frame tries again.
    if (!Machine.GetBackgroundJpeg(lastBackground_, data, length) || data == nullptr || length <= 0 ||
        !DrawInGameBackgroundBytes(background_.data(), data, static_cast<size_t>(length)))
      backgroundActive_ = false;
  }
}

void TKvlDisplaySim::ComposeIndexFrame() {
  const uint32_t* table = Machine.GetPixelPalette();
  for (int i = 0; i < 256; ++i) colours_[i] = table[i] & 0xFFFFFF;
  colours_[0] = 0;

  // Outside the band the buffer holds only the backdrop index from its
  // creation on, and the border lines below cover the whole band, so no
  // per-frame clearing is needed.
  uint8_t* idx = index_.data();

  // Border: 200 emulated lines, each three screen lines across the band.
  const uint8_t* border = Machine.GetBorderLineTable();
  const int first = Machine.GetFirstPaperLine() - 4;
  for (int r = 0; r < kBorderRows; ++r) {
    const int line = first + r;
    const uint8_t c = (line >= 0 && line < kBorderLineTableSize) ? static_cast<uint8_t>(0x10 + (border[line] & 7)) : 0x10;
    if (!composeAll_ && c == lastBorder_[r]) continue;
    lastBorder_[r] = c;
    for (int k = 0; k < 3; ++k) {
      std::memset(idx + (3 * r + k) * kScreenWidth + kBandLeft, c, kBandRight - kBandLeft + 1);
      rowDirty_[3 * r + k] = 1;
    }
  }
  const bool all = composeAll_;
  composeAll_ = false;

  const bool flash = ((frameCounter_ / 16) & 1) != 0;
  uint8_t row[kSpectrumWidth];
  // A picture row is written only when it differs from the last frame's or
  // the border under it was just redrawn.
  auto emitRow = [&](int y) {
    const int top = kPaperTop + 3 * y;
    uint8_t* last = lastPicture_.data() + y * kSpectrumWidth;
    if (!all && !rowDirty_[top] && std::memcmp(last, row, kSpectrumWidth) == 0) return;
    std::memcpy(last, row, kSpectrumWidth);
    rowDirty_[top] = rowDirty_[top + 1] = rowDirty_[top + 2] = 1;
    uint8_t* dst = idx + top * kScreenWidth + kPaperLeft;
    for (int x = 0; x < kSpectrumWidth; ++x) {
      const uint8_t v = row[x];
      dst[3 * x] = v;
      dst[3 * x + 1] = v;
      dst[3 * x + 2] = v;
    }
    std::memcpy(dst + kScreenWidth, dst, 3 * kSpectrumWidth);
    std::memcpy(dst + 2 * kScreenWidth, dst, 3 * kSpectrumWidth);
  };

  if (Machine.IsEdgeShaderOn()) {
    const uint8_t* frame = Machine.RenderFxFrame(flash);
    for (int y = 0; y < kSpectrumHeight; ++y) {
      std::memcpy(row, frame + y * kSpectrumWidth, kSpectrumWidth);
      emitRow(y);
    }
    return;
  }

  // Classic picture; transparent colours only with FX on over a background.
  const uint8_t* bitmap = Machine.GetPixelBuffer();
  const uint8_t* attrs = Machine.GetRowAttrBuffer();
  int transA = -1, transB = -1;
  if (Machine.IsFxOn() && backgroundActive_) {
    const uint8_t t = Machine.GetTransparencyColour();
    if ((t & 0x0F) < 8) transA = t & 0x0F;
    if (((t >> 4) & 7) != 0) transB = (t >> 4) & 7;
  }
  for (int y = 0; y < kSpectrumHeight; ++y) {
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
    emitRow(y);
  }
}

void TKvlDisplaySim::BlendOutput() {
  const uint32_t a = Machine.GetForegroundAlpha();
  const bool bgShows = showBackground_ && backgroundActive_;
  const uint8_t* idx = index_.data();
  const uint32_t* bg = background_.data();
  uint32_t* out = output_.data();
  const uint32_t na = 255 - a;
  constexpr int kBand = kBandRight - kBandLeft + 1;
  // New panels, colours, opacity or background reach every row; otherwise
  // only the rows the composition changed.
  const bool all = !panelsCopied_ || static_cast<int32_t>(a) != blendedAlpha_ || bgShows != blendedBgShows_ ||
                   colours_ != blendedColours_;
  blendedAlpha_ = static_cast<int32_t>(a);
  blendedBgShows_ = bgShows;
  blendedColours_ = colours_;
  for (int y = 0; y < kScreenHeight; ++y) {
    if (!all && !rowDirty_[y]) continue;
    rowDirty_[y] = 0;
    ++blendedRows_;
    const int o = y * kScreenWidth;
    // Outside the band only the backdrop is written: the panels show as
    // drawn, copied again only after they were redrawn.
    if (!panelsCopied_) {
      std::memcpy(out + o, bg + o, kBandLeft * sizeof(uint32_t));
      std::memcpy(out + o + kBandRight + 1, bg + o + kBandRight + 1,
                  (kScreenWidth - kBandRight - 1) * sizeof(uint32_t));
    }
    const uint8_t* irow = idx + o + kBandLeft;
    const uint32_t* brow = bg + o + kBandLeft;
    uint32_t* orow = out + o + kBandLeft;
    // Gather the picture's colours; where the backdrop shows the background
    // the colour is the background itself, which blends to itself exactly.
    for (int x = 0; x < kBand; ++x) {
      const uint8_t i = irow[x];
      orow[x] = (i == backdropIndex_ && bgShows) ? brow[x] : colours_[i];
    }
    if (a == 255) continue;
    if (a == 0) {
      std::memcpy(orow, brow, kBand * sizeof(uint32_t));
      continue;
    }
    // (background x (255 - a) + colour x a) / 255 for every byte (the fourth
    // is 0 in both and stays 0); (v + 1 + (v >> 8)) >> 8 is the exact
    // quotient for every v up to 255 x 255, in 16 bits.
    const uint8_t* bb = reinterpret_cast<const uint8_t*>(brow);
    uint8_t* ob = reinterpret_cast<uint8_t*>(orow);
    const uint16_t a16 = static_cast<uint16_t>(a), na16 = static_cast<uint16_t>(na);
    for (int x = 0; x < 4 * kBand; ++x) {
      const uint16_t v = static_cast<uint16_t>(bb[x] * na16 + ob[x] * a16);
      ob[x] = static_cast<uint8_t>((v + 1 + (v >> 8)) >> 8);
    }
  }
  panelsCopied_ = true;
}

void TKvlDisplaySim::SetOverlay(const uint32_t* pixels) {
  overlay_.clear();
  if (pixels != nullptr) overlay_.assign(pixels, pixels + kOverlayWidth * kOverlayHeight);
}

void TKvlDisplaySim::Paint(QPainter& painter, const QRect& target) const {
  const int w = target.width(), h = target.height();
  if (w <= 0 || h <= 0) return;
  painter.fillRect(target, QColor(12, 12, 12));
  const TKvFit f = FitScreen(w, h);
  if (!f.Valid()) return;
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  const QImage screen(reinterpret_cast<const uchar*>(output_.data()), kScreenWidth, kScreenHeight,
                      kScreenWidth * 4, QImage::Format_RGB32);
  const QRect dest(target.left() + f.x, target.top() + f.y, f.w, f.h);
  painter.drawImage(dest, screen);
  if (!overlay_.empty()) {
    const QImage over(reinterpret_cast<const uchar*>(overlay_.data()), kOverlayWidth, kOverlayHeight,
                      kOverlayWidth * 4, QImage::Format_RGB32);
    painter.drawImage(QRect(dest.left() + f.w * kOverlayLeft / kScreenWidth, dest.top(),
                            f.w * kOverlayWidth / kScreenWidth, f.h),
                      over);
  }
}

bool TKvlDisplaySim::SaveForegroundPng(const std::filesystem::path& path, std::string& message) const {
  std::vector<uint8_t> image(kScreenshotPngWidth * kScreenshotPngHeight);
  for (int y = 0; y < kSpectrumHeight; ++y)
    for (int x = 0; x < kSpectrumWidth; ++x) {
      const uint8_t v = index_[(kPaperTop + 3 * y) * kScreenWidth + kPaperLeft + 3 * x];
      uint8_t* d = image.data() + (2 * y) * kScreenshotPngWidth + 2 * x;
      d[0] = d[1] = d[kScreenshotPngWidth] = d[kScreenshotPngWidth + 1] = v;
    }
  return SaveScreenshotPng(path, image.data(), colours_.data(), message);
}

bool TKvlDisplaySim::SaveWholeScreenJpeg(const std::filesystem::path& path, std::string& message) const {
  if (output_.empty()) {
    message = "Nothing on screen to capture yet.";
    return false;
  }
  return SaveScreenshotJpeg(path, output_.data(), kScreenWidth, kScreenHeight, 90, message);
}

}  // namespace kvl
