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

void TForm4::NewDashboardProjectClick() { NotAvailable("New Dashboard Project"); }
void TForm4::OpenDashboardProjectClick() { NotAvailable("Open Dashboard Project"); }
void TForm4::SaveDashboardProjectClick() { NotAvailable("Save Dashboard Project"); }
void TForm4::SaveDashboardProjectAsClick() { NotAvailable("Save Dashboard Project As"); }
void TForm4::CloseDashboardProjectClick() { NotAvailable("Close Dashboard Project"); }
void TForm4::ExportDashboardsAndLibraryClick() { NotAvailable("Export Dashboards and Library"); }


// The dashboards section of the tree finds no node yet.
bool TForm4::SelectDashboardNode(int32_t, int32_t) { return false; }

}  // namespace kvl
