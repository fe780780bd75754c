#pragma once
// The toolbar's owner-drawn button: a framed rectangle whose colours tell its
// state, with one image of a shared image list in the middle, or a bold
// caption when it has no image. It can work as a toggle.
#include <QColor>
#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

namespace kvl {

// The desktop's own colours with every role set, so that a strip on the
// main window's dark background (toolbar, side panel) keeps them.
QPalette KvDesktopPalette();

// Images the buttons share (straight alpha); the greyed look of each is made
// once, by the style, the first time a disabled button draws it.
class TKvImageList {
 public:
  void Add(const QImage& image);
  int Count() const { return static_cast<int>(images_.size()); }
  const QImage& Image(int index) const { return images_[static_cast<size_t>(index)]; }
  const QPixmap& Disabled(int index, const QWidget* widget);

 private:
  std::vector<QImage> images_;
  std::vector<QPixmap> disabled_;
};

// Fill and border colours of a button state, in their order of precedence.
struct TKvIconButtonColours {
  QColor fill;
  QColor border;
};
TKvIconButtonColours IconButtonColours(bool enabled, bool down, bool hover, bool alert);

class TIconButton : public QWidget {
 public:
  explicit TIconButton(QWidget* parent);

  // Changing a field does not repaint; whoever changes Down, Alert,
  // ImageIndex or Caption calls update().
  bool Down = false;
  bool Hover = false;
  bool Alert = false;
  int ImageIndex = -1;
  TKvImageList* Images = nullptr;  // shared, not owned
  QString Caption;
  bool Toggle = false;
  std::function<void()> OnClick;

  // A disabled button ignores the click, also from code. A toggle flips Down
  // first, so its handler sees the new state.
  void Click();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  bool pressed_ = false;
};

}  // namespace kvl
