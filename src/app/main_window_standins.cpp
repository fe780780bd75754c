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


void TForm4::ShowPhysicalKeys() { NotAvailable("Physical keys"); }
void TForm4::ShowSideKeyboards() { NotAvailable("Side keyboards"); }
void TForm4::ShowJoystickSettings() { NotAvailable("Joystick settings"); }

void TForm4::RefreshFxNodeCaptions() {}

void TForm4::OpenConsoleConnection() { NotAvailable("Korvel console connection"); }

// The project tree shows only the dashboards section.
void TForm4::RebuildProjectTree() {
  if (!ProjectTree) return;
  ProjectTree->clear();
  AddDashboardNodes();
}
void TForm4::ProjectTreeDblClick() {
  if (ProjectTree && ProjectTree->currentItem())
    DashboardNodeDblClick(ProjectTree->currentItem()->data(0, Qt::UserRole).toInt());
}

}  // namespace kvl
