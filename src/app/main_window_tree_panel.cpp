// The side panel: the project tree beside the console picture, its width set
// by a splitter. What the tree shows and what its nodes do belongs to the
// game projects and the dashboards; the panel binds the tree's events to them.
#include <QApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/icon_button.h"
#include "app/main_window.h"

namespace kvl {

namespace {

constexpr int kSidePanelWidth = 240;
constexpr int kSidePanelMinWidth = 120;
constexpr int kSplitterWidth = 4;

// A drag may start on any node; only the form decides where it may land, and
// the tree never moves items by itself.
class TKvProjectTree : public QTreeWidget {
 public:
  TKvProjectTree(TForm4* form, QWidget* parent) : QTreeWidget(parent), form_(form) {
    setHeaderHidden(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setContextMenuPolicy(Qt::NoContextMenu);
    // Whole captions: the one column is as wide as its longest caption, and
    // a panel narrower than that scrolls sideways instead of cutting them.
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  }

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    QTreeWidget::mousePressEvent(e);
    const QPoint p = e->position().toPoint();
    form_->ProjectTreeMouseDown(e->button(), p.x(), p.y());
  }
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    QTreeWidget::mouseDoubleClickEvent(e);
    form_->ProjectTreeDblClick();
  }
  void dragEnterEvent(QDragEnterEvent* e) override {
    if (e->source() == this) e->acceptProposedAction();
    else e->ignore();
  }
  void dragMoveEvent(QDragMoveEvent* e) override {
    if (Accepts(e)) e->acceptProposedAction();
    else e->ignore();
  }
  void dropEvent(QDropEvent* e) override {
    if (!Accepts(e)) {
      e->ignore();
      return;
    }
    const QPoint p = e->position().toPoint();
    form_->ProjectTreeDragDrop(currentItem(), p.x(), p.y());
    // Copy, not move: the view would otherwise delete the dragged rows itself.
    e->setDropAction(Qt::CopyAction);
    e->accept();
  }

 private:
  bool Accepts(QDropEvent* e) {
    if (e->source() != this) return false;
    const QPoint p = e->position().toPoint();
    return form_->ProjectTreeDragOver(currentItem(), p.x(), p.y());
  }
  TForm4* form_;
};

}  // namespace

void TForm4::BuildProjectTree() {
  TreeSplitter = new QSplitter(Qt::Horizontal, this);
  TreeSplitter->setHandleWidth(kSplitterWidth);
  TreeSplitter->setChildrenCollapsible(false);
  TreeSplitter->setOpaqueResize(true);

  SidePanel = new QWidget(TreeSplitter);
  SidePanel->setMinimumWidth(kSidePanelMinWidth);
  SidePanel->setPalette(KvDesktopPalette());
  SidePanel->setBackgroundRole(QPalette::Button);
  SidePanel->setAutoFillBackground(true);
  auto* column = new QVBoxLayout(SidePanel);
  column->setContentsMargins(0, 0, 0, 0);
  ProjectTree = new TKvProjectTree(this, SidePanel);
  ProjectTree->setPalette(KvDesktopPalette());
  column->addWidget(ProjectTree);
  TreeSplitter->addWidget(SidePanel);
  TreeSplitter->setStretchFactor(0, 0);
  SidePanel->resize(kSidePanelWidth, SidePanel->height());

  BuildDashboardPopup();
  RebuildProjectTree();
}

}  // namespace kvl
