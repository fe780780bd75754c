/*
 * Paints a game's info screen and its scrollable story page into one pixel surface. SetContent
 * stores the title, the still encoded image and the parsed story; Render creates the surface on
 * first use, decodes the image when the info page needs it and draws the page that storyShown_
 * selects. HitTest uses the same rectangles and the same flag as the drawing. Scrolling is bounded
 * by the height measured in the last story render, so the story page has to be rendered before
 * ScrollStory can move it.
 */
#include "console/info_view.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cstring>

#include "common/text_codec.h"
#include "console/console_art.h"
#include "console/console_fonts.h"
#include "package/jpeg_codec.h"

namespace kvl {

namespace {

constexpr int32_t kWidth = 796, kHeight = 600;
const QRect kTitleRect(40, 240, 756 - 40, 300 - 240);
const QRect kStartRect(648, 522, 110, 50);
const QRect kCancelRect(478, 522, 110, 50);
const QRect kStoryRect(303, 522, 110, 50);
// The same place as Cancel; storyShown_ decides which of the two a click means.
const QRect kBackRect(478, 522, 110, 50);
constexpr int32_t kTextLeft = 60, kTextRight = 736, kTextTop = 34;
constexpr int32_t kHeadingGap = 18, kBottomGap = 20, kBandTop = 510;
const QColor kLabelColour(201, 201, 201);
const QColor kBodyColour(222, 226, 230);

bool Inside(const QRect& r, int32_t x, int32_t y) {
  return x >= r.left() && x < r.left() + r.width() && y >= r.top() && y < r.top() + r.height();
}

// Qt breaks lines at LF only.
QString ForDrawing(std::u16string_view text) {
  QString s = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
  // CR LF pairs go first; replacing single CRs first would turn each pair into two line breaks.
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return s;
}

int32_t WrappedHeight(const QFont& font, const QString& text, int32_t width) {
  if (text.isEmpty()) return 0;
  // The flags wrap the text as the story page's drawText calls do, so the measured height fits
  // what is drawn; the huge rectangle height leaves the text unbounded.
  return QFontMetrics(font).boundingRect(QRect(0, 0, width, 1 << 24), Qt::AlignLeft | Qt::TextWordWrap, text).height();
}

// Word-wrapped, centred lines from the top of the rectangle; the last line
// that fits ends in an ellipsis when text is left over.
void DrawWrappedCentred(QPainter& p, const QRect& r, const QString& text) {
  QTextLayout layout(text, p.font());
  QTextOption option(Qt::AlignHCenter);
  option.setWrapMode(QTextOption::WordWrap);
  layout.setTextOption(option);
  struct Line {
    int start, length;
    qreal height;
  };
  std::vector<Line> lines;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(r.width());
    lines.push_back({line.textStart(), line.textLength(), line.height()});
  }
  layout.endLayout();
  const QFontMetrics fm(p.font());
  p.save();
  p.setClipRect(r, Qt::IntersectClip);
  qreal y = r.top();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // A line is the last one if its successor would not fit below it. With 30-pixel lines in the
    // title area (240 to 300), the first passes at 240 + 30 + 30 = 300 and the second, reaching
    // 330, ends the text.
    const bool lastThatFits = i + 1 == lines.size() || y + lines[i].height + lines[i + 1].height > r.bottom() + 1;
    // The last line takes all remaining text (-1), so the elision sees what is left over and adds
    // the ellipsis.
    QString piece = text.mid(lines[i].start, lastThatFits ? -1 : lines[i].length).trimmed();
    if (lastThatFits && i + 1 < lines.size()) piece = fm.elidedText(piece, Qt::ElideRight, r.width());
    p.drawText(QRectF(r.left(), y, r.width(), lines[i].height), Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
               piece);
    if (lastThatFits) break;
    y += lines[i].height;
  }
  p.restore();
}

}  // namespace

TKvStory ParseStory(std::u16string_view story) {
  TKvStory s;
  s.body.assign(story);
  s.hasStory = !TrimU16(story).empty();
  if (!s.hasStory) return s;
  std::vector<std::u16string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < story.size(); ++i) {
    if (story[i] != u'\r' && story[i] != u'\n') continue;
    lines.push_back(story.substr(start, i - start));
    // CR LF counts as one break; otherwise an empty line would follow each such line and ordinary
    // text would be split into heading and body.
    if (story[i] == u'\r' && i + 1 < story.size() && story[i + 1] == u'\n') ++i;
    start = i + 1;
  }
  if (start < story.size()) lines.push_back(story.substr(start));
  // "Title", an empty line and "Body" give that heading and body; "Title" directly followed by
  // "Body" stays one body. A heading and a blank line alone leave the body empty.
  if (lines.size() < 2 || !TrimU16(lines[1]).empty() || TrimU16(lines[0]).empty()) return s;
  s.heading = TrimU16(lines[0]);
  s.body.clear();
  for (std::size_t i = 2; i < lines.size(); ++i) {
    if (i > 2) s.body += u"\r\n";
    s.body += lines[i];
  }
  return s;
}

std::u16string StoryFromBlock(ByteView block) {
  const auto end = std::find(block.begin(), block.end(), uint8_t{0});
  return Win1252ToUtf16(block.first(static_cast<std::size_t>(end - block.begin())));
}

void TKvInfoView::SetContent(const QString& title, const ByteBuffer& infoJpeg, std::u16string_view story) {
  title_ = title;
  infoJpeg_ = infoJpeg;
  // An empty cache is the signal for DecodeInfoImage to decode the new image.
  infoPixels_.clear();
  story_ = ParseStory(story);
  storyShown_ = false;
  scroll_ = 0;
}

void TKvInfoView::ShowStory(bool show) {
  if (show && story_.hasStory) {
    storyShown_ = true;
  } else {
    // Leaving the story page, or asking for a story that does not exist, goes back to the top;
    // showing it again while open keeps the position.
    storyShown_ = false;
    scroll_ = 0;
  }
}

void TKvInfoView::ScrollStory(int32_t delta) {
  // A content height of 1000 allows scrolling to 530; content of 470 or less does not scroll.
  const int32_t largest = std::max(contentHeight_ - kInfoStoryVisibleHeight, 0);
  scroll_ = std::clamp(scroll_ + delta, 0, largest);
}

int32_t TKvInfoView::HitTest(int32_t x, int32_t y) const {
  if (storyShown_) return Inside(kBackRect, x, y) ? kInfoHitBack : kInfoHitNothing;
  if (Inside(kStartRect, x, y)) return kInfoHitStart;
  if (story_.hasStory && Inside(kStoryRect, x, y)) return kInfoHitStory;
  if (Inside(kCancelRect, x, y)) return kInfoHitCancel;
  return kInfoHitNothing;
}

const uint32_t* TKvInfoView::Pixels() const {
  return surface_.isNull() ? nullptr : reinterpret_cast<const uint32_t*>(surface_.constBits());
}

void TKvInfoView::CreateSurface() {
  surface_ = QImage(kWidth, kHeight, QImage::Format_RGB32);
  if (surface_.isNull()) return;
  surface_.fill(0);
  const auto png = ConsoleArtPng(TKvConsoleArt::ButtonFrame);
  buttonFrame_.LoadPng(png.data(), png.size());
  labelFont_ = ConsoleScreenFont(17, true);
  titleFont_ = ConsoleScreenFont(25, true);
  bodyFont_ = ConsoleScreenFont(17, false);
}

void TKvInfoView::Render() {
  if (surface_.isNull()) CreateSurface();
  if (surface_.isNull()) return;
  auto* px = reinterpret_cast<uint32_t*>(surface_.bits());
  if (storyShown_) DrawStoryPage(px);
  else DrawInfoPage(px);
}

void TKvInfoView::DecodeInfoImage() {
  if (!infoPixels_.empty() || infoJpeg_.empty()) return;
  RgbImage rgb;
  std::string error;
  if (!DecodeJpegBytes(infoJpeg_, rgb, error) || !rgb.IsValid()) return;  // tried again at the next render
  // This QImage only borrows rgb's pixels, so scaling must finish before rgb goes away. The line
  // length is passed because the rows are packed at 3 bytes a pixel, while Qt would otherwise
  // assume rows padded to 4 bytes.
  const QImage source(rgb.pixels.data(), rgb.width, rgb.height, rgb.width * 3, QImage::Format_RGB888);
  const QImage scaled = source.scaled(kWidth, kHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                            .convertToFormat(QImage::Format_RGB32);
  if (scaled.width() != kWidth || scaled.height() != kHeight) return;
  infoPixels_.resize(static_cast<std::size_t>(kWidth) * kHeight);
  for (int32_t y = 0; y < kHeight; ++y)
    std::memcpy(infoPixels_.data() + static_cast<std::size_t>(y) * kWidth, scaled.constScanLine(y), kWidth * 4);
}

void TKvInfoView::DrawButton(uint32_t* px, const QRect& r, const QString& label) {
  if (!buttonFrame_.Empty()) buttonFrame_.BlendAt(px, kWidth, kHeight, r.left(), r.top());
  QPainter p(&surface_);
  p.setFont(labelFont_);
  p.setPen(kLabelColour);
  p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, label);
}

void TKvInfoView::DrawInfoPage(uint32_t* px) {
  DecodeInfoImage();
  if (!infoPixels_.empty()) {
    std::memcpy(px, infoPixels_.data(), infoPixels_.size() * sizeof(uint32_t));
  } else {
    QPainter p(&surface_);
    p.fillRect(0, 0, kWidth, kHeight, Qt::black);
    p.setFont(titleFont_);
    p.setPen(Qt::white);
    DrawWrappedCentred(p, kTitleRect, title_);
  }
  DrawButton(px, kStartRect, QStringLiteral("Start"));
  DrawButton(px, kCancelRect, QStringLiteral("Cancel"));
  if (story_.hasStory) DrawButton(px, kStoryRect, QStringLiteral("Story"));
}

void TKvInfoView::DrawStoryPage(uint32_t* px) {
  const int32_t width = kTextRight - kTextLeft;
  int32_t y = kTextTop - scroll_;
  {
    // The block ends this painter before DrawButton opens its own; Qt allows one active painter on
    // an image at a time.
    QPainter p(&surface_);
    p.fillRect(0, 0, kWidth, kHeight, Qt::black);
    if (!story_.heading.empty()) {
      const QString heading = ForDrawing(story_.heading);
      const int32_t h = WrappedHeight(titleFont_, heading, width);
      p.setFont(titleFont_);
      p.setPen(Qt::white);
      p.drawText(QRect(kTextLeft, y, width, h), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, heading);
      y += h + kHeadingGap;
    }
    const QString body = ForDrawing(story_.body);
    const int32_t h = WrappedHeight(bodyFont_, body, width);
    p.setFont(bodyFont_);
    p.setPen(kBodyColour);
    if (h > 0) p.drawText(QRect(kTextLeft, y, width, h), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, body);
    // y already contains minus scroll_, so adding it back gives a height that does not depend on
    // the scroll position.
    contentHeight_ = scroll_ + y + h + kBottomGap;
    // Covers text that runs on below 510, so it does not show behind the button.
    p.fillRect(0, kBandTop, kWidth, kHeight - kBandTop, Qt::black);
  }
  DrawButton(px, kBackRect, QStringLiteral("Back"));
}

}  // namespace kvl
