/*
 * Supplies the real Qt dialogs behind the provider interface and the switch that selects which
 * provider answers. Callers reach a provider through KvDialogs(), which falls back to the built-in
 * one while none is installed. The open and save choosers share RunPrepared, which builds, fills
 * and runs one dialog per request; the folder chooser shares only the filling step. The output
 * arguments are written only after the user accepted, so a cancelled dialog leaves the caller's
 * values alone.
 */
#include "widgets/kv_dialog_provider.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QEvent>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <memory>

#include "widgets/caption_fit.h"
#include "widgets/kv_dialogs.h"
#include "widgets/kv_folder_dialog.h"
#include "widgets/kv_save_file_dialog.h"

namespace kvl {

namespace {
TKvQtDialogProvider g_qtProvider;
// Borrowed, never deleted here: whoever installs a provider keeps it alive until it is replaced or
// reset to nullptr.
TKvDialogProvider* g_provider = nullptr;

// Owned by the dialog as its child, so it lives exactly as long as the dialog it watches.
class TFileDialogKeeper : public QObject {
 public:
  explicit TFileDialogKeeper(QFileDialog* dialog) : QObject(dialog), dialog_(dialog) {
    // The class has no Q_OBJECT, so a findChild for its type would match any QObject child; this
    // name is what tells the keeper apart.
    setObjectName(QStringLiteral("kvlFileDialogKeeper"));
    dialog->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != dialog_) return false;
    if (event->type() == QEvent::Show) {
      if (QLineEdit* name = FileDialogNameBox(*dialog_)) {
        name->setFocus();
        name->selectAll();
      }
    } else if (event->type() == QEvent::Hide) {
      // A completion list is a window of its own: it would stay over the
      // main window after the dialog has gone.
      for (QLineEdit* edit : dialog_->findChildren<QLineEdit*>())
        if (QCompleter* c = edit->completer(); c != nullptr && c->popup() != nullptr) c->popup()->hide();
    }
    // The event is only observed: returning true would keep the dialog from handling its own show
    // and hide.
    return false;
  }

 private:
  QFileDialog* dialog_;
};

void Prepare(QFileDialog& dlg, const TKvFileDialogRequest& r) {
  // Without a caption of its own the dialog keeps its standard one ("Open",
  // "Save As"), not the program's name.
  if (!r.caption.isEmpty()) dlg.setWindowTitle(r.caption);
  ManageFileDialog(dlg);
  if (!r.filter.isEmpty()) dlg.setNameFilter(r.filter);
  // The folder goes before the name, so that a bare file name is selected inside it.
  if (!r.folder.isEmpty()) dlg.setDirectory(r.folder);
  if (!r.fileName.isEmpty()) dlg.selectFile(r.fileName);
  if (!r.defaultSuffix.isEmpty()) dlg.setDefaultSuffix(r.defaultSuffix);
}

// One file dialog for the request, run modally; chosen is set only when the
// user picked something.
bool RunPrepared(const TKvFileDialogRequest& r, QFileDialog::AcceptMode accept, QFileDialog::FileMode mode,
                 QStringList& chosen) {
  std::unique_ptr<QFileDialog> dlg;
  if (accept == QFileDialog::AcceptSave) {
    dlg = std::make_unique<TKvSaveFileDialog>(r.owner, r);
  } else {
    dlg = std::make_unique<QFileDialog>(r.owner);
  }
  Prepare(*dlg, r);
  dlg->setAcceptMode(accept);
  dlg->setFileMode(mode);
  // Accepting with nothing selected counts as cancelling, so a true result promises at least one
  // entry; the callers that take first() rely on that.
  if (dlg->exec() != QDialog::Accepted || dlg->selectedFiles().isEmpty()) return false;
  chosen = dlg->selectedFiles();
  return true;
}

}  // namespace

void ManageFileDialog(QFileDialog& dialog) {
  // Calling this twice for one dialog adds no second filter. Only direct children count, since a
  // keeper is parented to its own dialog.
  if (dialog.findChild<TFileDialogKeeper*>(QStringLiteral("kvlFileDialogKeeper"), Qt::FindDirectChildrenOnly)) return;
  new TFileDialogKeeper(&dialog);
}

TKvDialogProvider& KvDialogs() { return g_provider ? *g_provider : g_qtProvider; }
void SetKvDialogProvider(TKvDialogProvider* provider) { g_provider = provider; }

void TKvQtDialogProvider::ShowMessage(const QString& text) { KvShowMessageBox(text); }

int TKvQtDialogProvider::MessageDlg(const QString& text, TKvMsgDlgType type, unsigned buttons,
                                    unsigned defaultButton) {
  return KvMessageDlgBox(text, type, buttons, defaultButton);
}

bool TKvQtDialogProvider::OpenFile(const TKvFileDialogRequest& r, QString& path) {
  QStringList chosen;
  if (!RunPrepared(r, QFileDialog::AcceptOpen, QFileDialog::ExistingFile, chosen)) return false;
  path = chosen.first();
  return true;
}

bool TKvQtDialogProvider::OpenFiles(const TKvFileDialogRequest& r, QStringList& paths) {
  return RunPrepared(r, QFileDialog::AcceptOpen, QFileDialog::ExistingFiles, paths);
}

bool TKvQtDialogProvider::SaveFile(const TKvFileDialogRequest& r, QString& path) {
  QStringList chosen;
  if (!RunPrepared(r, QFileDialog::AcceptSave, QFileDialog::AnyFile, chosen)) return false;
  path = chosen.first();
  return true;
}

bool TKvQtDialogProvider::ChooseFolder(const TKvFileDialogRequest& r, QString& path) {
  TKvFolderDialog dlg(r.owner);
  Prepare(dlg, r);
  // value(0) gives an empty string for an empty list, so one test covers both no selection and an
  // empty path.
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().value(0).isEmpty()) return false;
  path = dlg.selectedFiles().first();
  return true;
}

// The dialog runs as the caller built it: neither Prepare nor ManageFileDialog is applied here.
bool TKvDialogProvider::RunFileDialog(QFileDialog& dialog) { return dialog.exec() == QDialog::Accepted; }

bool TKvQtDialogProvider::InputText(QWidget* owner, const QString& caption, const QString& prompt, QString& text) {
  QInputDialog dlg(owner);
  dlg.setWindowTitle(caption);
  dlg.setLabelText(prompt);
  dlg.setTextValue(text);
  // A short prompt would leave the box too narrow for its title.
  if (auto* edit = dlg.findChild<QLineEdit*>()) MakeRoomForTitle(&dlg, edit);
  if (dlg.exec() != QDialog::Accepted) return false;
  text = dlg.textValue();
  return true;
}

}  // namespace kvl
