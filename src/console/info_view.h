#pragma once
// The simulated console's game-info screen: the info image over the whole
// screen (or the title on black) with "Start", "Cancel" and, when the game
// has an info text, "Story"; and the story page with its optional heading,
// vertical scrolling and "Back". Renders into its own 796x600 surface.
#include <QFont>
#include <QImage>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "console/art_bitmap.h"

namespace kvl {

// An info text split into its optional heading and body. White space is
// every code unit of 32 or less.
struct TKvStory {
  std::u16string heading;
  std::u16string body;
  bool hasStory = false;
};
// A first line with text followed by a blank second line is the heading; the
// body is then the third and further lines joined with CR LF. Otherwise the
// body is the whole text unchanged.
TKvStory ParseStory(std::u16string_view story);

// The info text block of a package as text: its bytes up to the first zero
// byte, Windows-1252.
std::u16string StoryFromBlock(ByteView block);

enum TKvInfoHit : int32_t { kInfoHitNothing = 0, kInfoHitStart = 1, kInfoHitCancel = 2, kInfoHitStory = 3, kInfoHitBack = 4 };

inline constexpr int32_t kInfoStoryVisibleHeight = 470;
inline constexpr int32_t kInfoStoryScrollPerNotch = 60;

class TKvInfoView {
 public:
  TKvInfoView() = default;
  TKvInfoView(const TKvInfoView&) = delete;
  TKvInfoView& operator=(const TKvInfoView&) = delete;

  void SetContent(const QString& title, const ByteBuffer& infoJpeg, std::u16string_view story);
  void ShowStory(bool show);
  void ScrollStory(int32_t delta);
  void Render();
  const uint32_t* Pixels() const;
  int32_t HitTest(int32_t x, int32_t y) const;

  bool HasStory() const { return story_.hasStory; }
  bool StoryShown() const { return storyShown_; }
  int32_t Scroll() const { return scroll_; }
  int32_t ContentHeight() const { return contentHeight_; }
  const QString& Title() const { return title_; }
  const TKvStory& Story() const { return story_; }
  bool InfoImageDecoded() const { return !infoPixels_.empty(); }

 private:
  void CreateSurface();
  void DecodeInfoImage();
  void DrawInfoPage(uint32_t* px);
  void DrawStoryPage(uint32_t* px);
  void DrawButton(uint32_t* px, const QRect& r, const QString& label);

  QImage surface_;
  QFont labelFont_, titleFont_, bodyFont_;
  TKvArtBitmap buttonFrame_;
  QString title_;
  ByteBuffer infoJpeg_;
  std::vector<uint32_t> infoPixels_;
  TKvStory story_;
  bool storyShown_ = false;
  int32_t scroll_ = 0;
  int32_t contentHeight_ = 0;
};

}  // namespace kvl
