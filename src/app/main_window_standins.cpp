// Commands whose subsystem is not built yet. Each says so when chosen; the
// work that builds a subsystem moves its commands out of this file.
#include <QString>
#include <QTreeWidget>

#include "app/image_slot_editor.h"
#include "app/kv_dialogs.h"
#include "app/main_window.h"

namespace kvl {

namespace {
void NotAvailable(const char* what) { KvShowMessage(QString::fromUtf8(what) + QStringLiteral(" is not available in this build.")); }
}  // namespace

void TForm4::CreateProjectFromKpkClick() { NotAvailable("Create Project from KPK"); }
void TForm4::ExportProjectAsKpkClick() { NotAvailable("Export Project as KPK"); }
void TForm4::SaveKpkWithoutGameClick() { NotAvailable("Save KPK without Game"); }
void TForm4::SendProjectToConsoleClick() { NotAvailable("Send Project to Console"); }


bool EditImageSlot(const QString&, QWidget*, const QString&, int, int, QString&, int32_t*) {
  NotAvailable("The image slot editor");
  return false;
}
bool RunBackgroundImagePrep(QWidget*, const QString&, int32_t&) {
  NotAvailable("Image preparation");
  return false;
}


}  // namespace kvl
