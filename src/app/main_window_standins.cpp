// Commands whose subsystem is not built yet. Each says so when chosen; the
// work that builds a subsystem moves its commands out of this file.
#include <QString>
#include <QTreeWidget>

#include "app/kv_dialogs.h"
#include "app/main_window.h"

namespace kvl {

namespace {
void NotAvailable(const char* what) { KvShowMessage(QString::fromUtf8(what) + QStringLiteral(" is not available in this build.")); }
}  // namespace

void TForm4::NewProjectClick() { NotAvailable("New Project"); }
void TForm4::OpenProjectClick() { NotAvailable("Open Project"); }
void TForm4::SaveProjectClick() { NotAvailable("Save Project"); }
void TForm4::SaveProjectAsClick() { NotAvailable("Save Project As"); }
void TForm4::CloseProjectClick() { NotAvailable("Close Project"); }

void TForm4::CreateProjectFromKpkClick() { NotAvailable("Create Project from KPK"); }
void TForm4::ExportProjectAsKpkClick() { NotAvailable("Export Project as KPK"); }
void TForm4::SaveKpkWithoutGameClick() { NotAvailable("Save KPK without Game"); }
void TForm4::SendProjectToConsoleClick() { NotAvailable("Send Project to Console"); }

void TForm4::NewDashboardProjectClick() { NotAvailable("New Dashboard Project"); }
void TForm4::OpenDashboardProjectClick() { NotAvailable("Open Dashboard Project"); }
void TForm4::SaveDashboardProjectClick() { NotAvailable("Save Dashboard Project"); }
void TForm4::SaveDashboardProjectAsClick() { NotAvailable("Save Dashboard Project As"); }
void TForm4::CloseDashboardProjectClick() { NotAvailable("Close Dashboard Project"); }
void TForm4::ExportDashboardsAndLibraryClick() { NotAvailable("Export Dashboards and Library"); }

void TForm4::RefreshFxNodeCaptions() {}


// The project tree stays empty, its nodes do nothing and no drag lands.
void TForm4::RebuildProjectTree() {
  if (ProjectTree) ProjectTree->clear();
}
void TForm4::ProjectTreeDblClick() {}
void TForm4::ProjectTreeMouseDown(Qt::MouseButton, int, int) {}
bool TForm4::ProjectTreeDragOver(QTreeWidgetItem*, int, int) { return false; }
void TForm4::ProjectTreeDragDrop(QTreeWidgetItem*, int, int) {}
bool TForm4::SelectDashboardNode(int32_t, int32_t) { return false; }

}  // namespace kvl
