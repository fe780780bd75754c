#pragma once
// A box that shows the key assigned to one console control. The key-mapping
// dialogs select a box, let the user click a key on the keyboard control and
// assign it; they light a box while its control is pressed on the gamepad
// (live) and show controls the user cannot remap as fixed boxes.
#include <QImage>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>

namespace kvl {

class TKvKeyMapBox : public QWidget {
 public:
  static constexpr int kWidth = 75;
  static constexpr int kHeight = 62;

  explicit TKvKeyMapBox(QWidget* owner = nullptr);
  ~TKvKeyMapBox() override;

  // Key index 0..45; anything else (255 unmapped) shows an empty box (-1).
  void SetKey(int32_t keyIndex);
  void SetSelected(bool selected);
  void SetLive(bool live);
  void SetFixed(bool fixed);
  void SetCaption(const QString& caption);  // kept for the dialog, not drawn

  int32_t Key() const { return key_; }
  bool Selected() const { return selected_; }
  bool Live() const { return live_; }
  bool Fixed() const { return fixed_; }
  const QString& Caption() const { return caption_; }
  const QImage& KeyImage() const { return keyImage_; }

  // A click: a fixed box ignores it; otherwise the box becomes selected and
  // OnClick fires.
  void Click();
  std::function<void(TKvKeyMapBox* sender)> OnClick;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  int32_t key_ = -1;
  bool selected_ = false;
  bool live_ = false;
  bool fixed_ = false;
  bool pressInside_ = false;
  QString caption_;
  QImage keyImage_;  // premultiplied normal image of the key, or null
};

}  // namespace kvl
