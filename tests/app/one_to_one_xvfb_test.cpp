// The main window on a real X server under a window manager: "1:1" from a
// maximised window, the tool windows' place above the main window, and the
// project tree's right-click and drag. Run
// under xvfb-run on the xcb platform; KVL_TEST_WM names the window manager.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QElapsedTimer>
#include <QMimeData>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "app/icon_button.h"
#include "app/main_window.h"
#include "app/main_window_fixture.h"
#include "x11_window_manager.h"

namespace kvl {
namespace {

using testing::Settle;
using testing::SettleUntil;
using testing::kSettleLimitMs;

using MainWindowOnX11 = testing::WindowManagerTest;

TEST_F(MainWindowOnX11, FromAMaximisedWindowTheViewportBecomes1024By610) {
  TForm4Options o;
  o.withSound = false;
  TForm4 form(std::move(o));
  form.show();
  ASSERT_TRUE(SettleUntil(kSettleLimitMs, [&] { return Probe(form).Viewport()->size() == QSize(1024, 610); }))
      << "first show: " << Probe(form).Viewport()->width() << "x" << Probe(form).Viewport()->height();
  form.showMaximized();
  ASSERT_TRUE(SettleUntil(kSettleLimitMs, [&] { return form.isMaximized() && Probe(form).Viewport()->width() > 1024; }))
      << "the window manager did not maximise the window";

  Probe(form).OneToOneButton()->Click();
  SettleUntil(kSettleLimitMs, [&] { return !form.isMaximized() && Probe(form).Viewport()->size() == QSize(1024, 610); });
  Settle(500);  // nothing later undoes it
  EXPECT_FALSE(form.isMaximized());
  EXPECT_EQ(Probe(form).Viewport()->size(), QSize(1024, 610))
      << Probe(form).Viewport()->width() << "x" << Probe(form).Viewport()->height();

  // Clicking again changes nothing.
  const QSize window = form.size();
  Probe(form).OneToOneButton()->Click();
  Settle(300);
  EXPECT_EQ(form.size(), window);
}

// The client windows from bottom to top, as the window manager stacks them.
std::vector<WId> Stacking() {
  QProcess xprop;
  xprop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
  if (!xprop.waitForFinished(5000)) return {};
  // "_NET_CLIENT_LIST_STACKING(WINDOW): window id # 0x400007, 0x600003"
  const QString text = QString::fromLocal8Bit(xprop.readAllStandardOutput());
  std::vector<WId> out;
  for (const QString& part : text.section(QLatin1Char('#'), 1).split(QLatin1Char(','), Qt::SkipEmptyParts))
    out.push_back(part.trimmed().toULongLong(nullptr, 16));
  return out;
}

bool Above(const std::vector<WId>& stacking, const QWidget& upper, const QWidget& lower) {
  const auto u = std::find(stacking.begin(), stacking.end(), upper.winId());
  const auto l = std::find(stacking.begin(), stacking.end(), lower.winId());
  return u != stacking.end() && l != stacking.end() && u > l;
}

// The POKE tool and the FX windows are tool windows of the main window: when
// the main window comes to the front (a click on it), they stay above it.
TEST_F(MainWindowOnX11, ToolWindowsStayAboveTheMainWindow) {
  TForm4Options o;
  o.withSound = false;
  TForm4 form(std::move(o));
  form.show();
  ASSERT_TRUE(SettleUntil(kSettleLimitMs, [&] { return form.isActiveWindow(); }));
  Probe(form).PokeToolButton()->Click();
  Probe(form).FxPaletteButton()->Click();
  std::vector<QWidget*> tools;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w != &form && w->isVisible() && !w->inherits("QMenu")) tools.push_back(w);
  ASSERT_EQ(tools.size(), 2u) << "the POKE tool and the palette window";
  Settle(500);
  for (QWidget* tool : tools) EXPECT_TRUE(Above(Stacking(), *tool, form)) << tool->windowTitle().toStdString();

  // The main window raised and activated as a click on it does.
  form.raise();
  form.activateWindow();
  ASSERT_TRUE(SettleUntil(kSettleLimitMs, [&] { return form.isActiveWindow(); }));
  Settle(300);
  const std::vector<WId> stacking = Stacking();
  ASSERT_FALSE(stacking.empty());
  for (QWidget* tool : tools) EXPECT_TRUE(Above(stacking, *tool, form)) << tool->windowTitle().toStdString();
  for (QWidget* tool : tools) tool->close();
}

// The project tree on a real display, where a drag runs as the platform runs
// it: a right-click shows no menu of the tree's own, and the tree takes no
// drop of its own drag that the form does not take (it never moves nodes
// by itself).
TEST_F(MainWindowOnX11, TreeShowsNoMenuOfItsOwnAndTakesNoDropByItself) {
  TForm4Options o;
  o.withSound = false;
  TForm4 form(std::move(o));
  form.resize(1400, 800);
  form.show();
  ASSERT_TRUE(SettleUntil(kSettleLimitMs, [&] { return form.isActiveWindow(); }));
  QTreeWidget* tree = Probe(form).ProjectTree();
  QWindow* window = form.windowHandle();
  const int before = tree->topLevelItemCount();
  auto* node = new QTreeWidgetItem(tree, QStringList{QStringLiteral("Project")});
  auto* other = new QTreeWidgetItem(tree, QStringList{QStringLiteral("Other")});
  const auto inWindow = [&](QTreeWidgetItem* item) {
    return tree->viewport()->mapTo(&form, tree->visualItemRect(item).center());
  };
  // A right-click as the window system delivers it: the press, which the
  // form sees first, then the menu request made of it.
  QTest::mouseClick(window, Qt::RightButton, {}, inWindow(node));
  EXPECT_EQ(tree->currentItem(), node);
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);

  // The tree's own drag, from the node: while it runs, the events below come
  // from the tree itself, so the form is asked where it may land.
  const QPoint at = tree->visualItemRect(other).center();
  bool inDrag = false, entered = false, overAccepted = true, dropAccepted = true;
  QMimeData mime;
  const QPoint start = inWindow(node);
  QTest::mousePress(window, Qt::LeftButton, {}, start);
  QTest::mouseMove(window, start + QPoint(0, 2));
  QTimer::singleShot(0, tree, [&] {
    inDrag = tree->findChild<QDrag*>() != nullptr;
    // Moves and the drop go only where an enter was taken.
    QDragEnterEvent enter(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &enter);
    entered = enter.isAccepted();
    QDragMoveEvent over(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &over);
    overAccepted = over.isAccepted();
    QDropEvent drop(QPointF(at), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &drop);
    dropAccepted = drop.isAccepted();
    QDrag::cancel();
  });
  // Past the drag distance: the drag runs until the timer above ends it.
  QTest::mouseMove(window, start + QPoint(0, 4 * QApplication::startDragDistance()));
  QTest::mouseRelease(window, Qt::LeftButton, {}, start);
  ASSERT_TRUE(inDrag) << "the tree's drag did not start";
  ASSERT_TRUE(entered) << "the tree refuses its own drag";
  EXPECT_FALSE(overAccepted);
  EXPECT_FALSE(dropAccepted);
  EXPECT_EQ(tree->topLevelItemCount(), before + 2);
  EXPECT_EQ(node->parent(), nullptr);
}

}  // namespace
}  // namespace kvl
