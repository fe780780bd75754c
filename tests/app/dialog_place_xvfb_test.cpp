// The program's dialog frame on a real X server under a window manager: a
// form that one command shows again and again (the image slot editor after
// each of its buttons) opens where it was each time.
#include <gtest/gtest.h>

#include <QDialog>
#include <QTimer>
#include <vector>

#include "app/image_slot_editor.h"
#include "package/file_roles.h"
#include "x11_window_manager.h"

namespace kvl {
namespace {

using testing::Settle;
using testing::SettleUntil;
using testing::kSettleLimitMs;

using DialogsOnX11 = testing::WindowManagerTest;

TEST_F(DialogsOnX11, ImageSlotEditorOpensAgainWhereItWas) {
  QWidget owner;
  owner.setGeometry(200, 150, 900, 700);
  owner.show();
  ASSERT_TRUE(SettleUntil(kSettleLimitMs, [&] { return owner.isVisible() && owner.frameGeometry() != owner.geometry(); }));

  // Four rounds of "Size / quality..." (nothing to prepare: the slot has no
  // file) and Cancel; each round notes where the form stands.
  std::vector<QPoint> corners;
  TKvImageSlotHooks hooks;
  hooks.exec = [&](QDialog& d) {
    QTimer::singleShot(0, &d, [&] {
      SettleUntil(kSettleLimitMs, [&] { return d.isVisible() && d.frameGeometry() != d.geometry(); });
      Settle(400);  // the window manager's last word on the place
      corners.push_back(d.geometry().topLeft());
      d.done(corners.size() < 4 ? kSlotSizeQuality : QDialog::Rejected);
    });
    return d.exec();
  };
  hooks.browse = [](const QString&, QString&) { return false; };
  hooks.titlePrep = [](const QString&) { return false; };
  hooks.infoPrep = [](const QString&, int32_t&) { return false; };
  QString path;
  int32_t budget = 200;
  EXPECT_FALSE(EditImageSlot(kInfoImageRole, &owner, QString(), 796, 600, path, &budget, hooks));
  ASSERT_EQ(corners.size(), 4u);
  for (size_t i = 1; i < corners.size(); ++i)
    EXPECT_EQ(corners[i], corners[0]) << "round " << i << " moved by " << (corners[i] - corners[0]).x() << ", "
                                      << (corners[i] - corners[0]).y();
}

}  // namespace
}  // namespace kvl
