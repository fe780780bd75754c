#pragma once
// The simulated Korvel console screen: the emulated picture enlarged three
// times inside the 1024x600 screen with its side panels, the display effects
// blended over in-game backgrounds, and the console screens' overlay. It
// owns the one emulated machine of the process and re-renders after every
// operation that changes the picture.
#include <QImage>
#include <QRect>
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/part_workers.h"
#include "console/console_geometry.h"
#include "console/console_panels.h"
#include "emulator/korvel_emulator.h"

class QPainter;

namespace kvl {

class TKvlDisplaySim {
 public:
  // executableFolder: where the optional panel texture file is looked for.
  explicit TKvlDisplaySim(const std::filesystem::path& executableFolder = {});
  TKvlDisplaySim(const TKvlDisplaySim&) = delete;
  TKvlDisplaySim& operator=(const TKvlDisplaySim&) = delete;

  // The machine, for every operation not forwarded here.
  TKorvelEmulator Machine;

  void ResetMachine(int32_t model);
  bool LoadGameFile(const std::filesystem::path& path, std::string& message, uint8_t flags);
  void ApplySettings(const TKvSettings& record);
  bool LoadDefaultSettings(std::string& message);
  bool SaveSettingsSlot(int32_t slot, std::string& message);
  bool LoadSettingsSlot(int32_t slot, std::string& message);
  void LoadFactorySettings();
  bool SaveGameSettings(std::string& message);
  bool LoadGameSettings(std::string& message);

  void RunFrameAndRender();
  void Render();
  // The machine's memory changed between frames: the picture shows its
  // screen memory as it is now, not the last frame's (a stopped machine
  // runs no frame that would).
  void ShowScreenMemory();
  // Frame counter from the machine, panels redrawn, composed and blended.
  void FullRender();

  // 796 x 600 pixels (0x00RRGGBB) or nullptr to remove the overlay.
  void SetOverlay(const uint32_t* pixels);
  bool HasOverlay() const { return !overlay_.empty(); }

  void Paint(QPainter& painter, const QRect& target) const;
  // What Paint draws into `area` of a w x h view, area.width() pixels per row
  // into out, when the picture needs no scaling and no overlay; false otherwise.
  bool CopyUnscaled(const QRect& area, int w, int h, uint32_t* out) const;
  bool ViewToScreen(int x, int y, int w, int h, int& sx, int& sy) const { return MapViewToScreen(x, y, w, h, sx, sy); }
  bool ViewToCell(int x, int y, int w, int h, int& column, int& row) const { return MapViewToCell(x, y, w, h, column, row); }
  TKvRect CellToViewRect(int column, int row, int shape, int w, int h) const { return MapCellToView(column, row, shape, w, h); }

  void RefreshPanels();
  // The panels or the in-game background drawn behind the band no longer
  // match the settings or the picture the machine holds at its index now.
  bool PanelsStale() const;
  void ComposeIndexFrame();
  void BlendOutput();

  // Panels (side keys, face buttons, texture).
  TKvConsolePanels& Panels() { return panels_; }
  void SetHighlightedSideKey(int32_t slot) { panels_.SetHighlightedSideKey(slot); }
  void SetPressedFaceButton(int32_t button) { panels_.SetPressedFaceButton(button); }
  void SetFaceButtonLit(int32_t button, bool lit) { panels_.SetFaceButtonLit(button, lit); }
  bool HitTestFaceButton(int x, int y, int w, int h, int32_t& button) const {
    return panels_.HitTestFaceButton(x, y, w, h, button);
  }
  bool HitTestSideKey(int x, int y, int w, int h, int32_t& keyIndex, int32_t& slot) {
    return panels_.HitTestSideKey(x, y, w, h, Machine.Settings, keyIndex, slot);
  }

  // Buffers, 1024 x 600, row-major from the top.
  const std::vector<uint32_t>& Output() const { return output_; }
  const std::vector<uint32_t>& Background() const { return background_; }
  // Colour indices of the whole screen, made from the kept frame on demand.
  const std::vector<uint8_t>& IndexBuffer() const;
  const std::array<uint32_t, 256>& Colours() const { return colours_; }
  // The Spectrum picture of the last frame: 256 x 192 colour indices, top row first.
  const std::vector<uint8_t>& SpectrumPicture() const { return lastPicture_; }
  uint32_t FrameCounter() const { return frameCounter_; }
  bool BackgroundActive() const { return backgroundActive_; }
  // In-game background pictures decoded into the band so far.
  uint64_t BackgroundDecodes() const { return backgroundDecodes_; }
  // Screen rows blended so far: rows whose picture, colours, opacity and
  // background did not change since the last frame are left as they were.
  uint64_t BlendedRowCount() const { return blendedRows_; }
  // The screen area (right and bottom exclusive) whose output or overlay
  // changed since the last call; false when none did. A painter needs to
  // redraw only this.
  bool TakeChangedArea(TKvRect& area);
  // How many threads share the shader and blend of many changed lines (the
  // caller's included); by default as many as the processors allow, up to four.
  void SetBlendThreads(int threads);

 private:
  std::vector<uint32_t> overlay_;
  std::vector<uint32_t> background_;
  mutable std::vector<uint8_t> index_;
  mutable bool indexStale_ = true;
  std::vector<uint32_t> output_;
  std::array<uint32_t, 256> colours_{};
  uint32_t frameCounter_ = 0;
  bool showBackground_ = true;
  uint8_t backdropIndex_ = 0;
  // What the band's background was drawn from: whether the machine showed
  // one, and its picture's bytes. The machine's index alone is no key: the
  // list behind it changes (another project, a move, a removal, a picture
  // prepared again) while the index stays.
  bool backgroundWanted_ = false;
  ByteBuffer drawnJpeg_;
  bool backgroundActive_ = false;  // the picture decoded and is in the band
  uint64_t backgroundDecodes_ = 0;
  // The bytes of the machine's current background, or empty; false when it shows none.
  bool WantedBackground(ByteView& bytes) const;
  bool panelsCopied_ = false;  // the output outside the band holds the panels
  // What the last frame was made of, to redo only rows that changed.
  bool composeAll_ = true;
  std::array<uint8_t, 200> lastBorder_{};
  std::vector<uint8_t> lastPicture_;
  // The classic picture's source rows (bitmap then attributes) as last decoded.
  std::array<uint8_t, 192 * 64> classicSource_{};
  bool classicValid_ = false;
  // The shader frame's row stamps as last composed; valid while the picture
  // came from the shader frame.
  std::array<uint32_t, 192> fxStamps_{};
  bool fxStampsValid_ = false;
  bool classicFlash_ = false;
  int classicTransA_ = -1, classicTransB_ = -1;
  std::array<uint8_t, 200> lineDirty_{};  // emulated lines to blend again
  std::array<uint32_t, 256> blendedColours_{};
  int32_t blendedAlpha_ = -1;
  bool blendedBgShows_ = false;
  uint64_t blendedRows_ = 0;
  TKvRect changed_{0, 0, kScreenWidth, kScreenHeight};
  // Columns [left, right) of the screen that the lines composed since the
  // last blend changed.
  int composedLeft_ = kScreenWidth, composedRight_ = 0;
  void MarkChanged(int left, int top, int right, int bottom);
  void NoteComposedColumns(int left, int right);
  // Blends one emulated line's three screen rows; lines are independent.
  // Blends screen columns [left, right) of one emulated line's three rows.
  void BlendLine(int line, uint32_t a, bool bgShows, int left, int right);
  std::unique_ptr<TKvPartWorkers> workers_;
  // An emulated line's picture row, or nullptr for a border-only line.
  const uint8_t* LinePicture(int line) const;
  // An emulated line's colour indices across the band.
  void LineIndices(int line, uint8_t* row) const;
  TKvConsolePanels panels_;
  QImage screenImage_;   // over output_
  QImage overlayImage_;  // over overlay_ while there is one
};

}  // namespace kvl
