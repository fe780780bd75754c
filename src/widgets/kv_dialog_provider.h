#pragma once
// Message boxes, file choosers and small input boxes go through one provider,
// so every flow that asks the user something runs in a test with scripted
// answers. The default provider shows the real (modal) Qt dialogs.
#include <QString>
#include <QStringList>
#include <functional>

class QFileDialog;
class QWidget;

namespace kvl {

enum class TKvMsgDlgType;

struct TKvFileDialogRequest {
  QWidget* owner = nullptr;
  QString caption;
  QString filter;          // Qt syntax: "Projects (*.kvlproj);;All files (*)"
  QString folder;          // start folder; empty: the platform's choice
  QString fileName;        // proposed file name (save) or preselected file
  QString defaultSuffix;   // without the dot; empty: none
  // Save: ask before replacing an existing file, so a stray Enter loses none.
  bool confirmOverwrite = true;
  // Save: the document's own file; choosing it again, by any path to that
  // file, asks nothing (the document saved once more).
  QString ownFile;
  // Save: a file the command may not write. For such a choice it gives the
  // reason, shown while the dialog stays open for another name, before any
  // question; for any other, an empty text.
  std::function<QString(const QString& chosen)> refusal;
  // Save: what else replacing this existing file would lose (an open
  // project's unsaved changes), said in the replace question; empty for
  // nothing more.
  std::function<QString(const QString& chosen)> replaceNote;
};

class TKvDialogProvider {
 public:
  virtual ~TKvDialogProvider() = default;
  virtual void ShowMessage(const QString& text) = 0;
  // Returns the modal result (mrYes, mrNo, mrOk, mrCancel, mrNone); Enter
  // gives defaultButton (0: Yes or OK).
  virtual int MessageDlg(const QString& text, TKvMsgDlgType type, unsigned buttons, unsigned defaultButton = 0) = 0;
  // File choosers: false when the user cancelled; path holds the choice.
  virtual bool OpenFile(const TKvFileDialogRequest& request, QString& path) = 0;
  virtual bool OpenFiles(const TKvFileDialogRequest& request, QStringList& paths) = 0;
  virtual bool SaveFile(const TKvFileDialogRequest& request, QString& path) = 0;
  // An existing folder; the real one is the program's own chooser
  // (TKvFolderDialog), started in request.folder.
  virtual bool ChooseFolder(const TKvFileDialogRequest& request, QString& path) = 0;
  // One-line text input; text holds the initial text and receives the answer.
  virtual bool InputText(QWidget* owner, const QString& caption, const QString& prompt, QString& text) = 0;
  // The project-name box of AskProjectName; name holds the proposed name and
  // receives the text typed. By default the program's own dialog form.
  virtual bool ProjectName(QWidget* owner, const QString& caption, QString& name);
  // Runs a file dialog the caller built itself (one that reacts while it is
  // open); true when the user accepted it. The default shows it modally.
  virtual bool RunFileDialog(QFileDialog& dialog);
};

// What every file dialog of the program does, the kept ones too: each time it
// opens, the proposed name is selected with the focus in the name box (typing
// replaces it), and the name box's completion list closes with the dialog.
void ManageFileDialog(QFileDialog& dialog);

// The provider in use (never null); set nullptr to go back to the real dialogs.
TKvDialogProvider& KvDialogs();
void SetKvDialogProvider(TKvDialogProvider* provider);

// The real dialogs.
class TKvQtDialogProvider : public TKvDialogProvider {
 public:
  void ShowMessage(const QString& text) override;
  int MessageDlg(const QString& text, TKvMsgDlgType type, unsigned buttons, unsigned defaultButton = 0) override;
  bool OpenFile(const TKvFileDialogRequest& request, QString& path) override;
  bool OpenFiles(const TKvFileDialogRequest& request, QStringList& paths) override;
  bool SaveFile(const TKvFileDialogRequest& request, QString& path) override;
  bool ChooseFolder(const TKvFileDialogRequest& request, QString& path) override;
  bool InputText(QWidget* owner, const QString& caption, const QString& prompt, QString& text) override;
};

}  // namespace kvl
