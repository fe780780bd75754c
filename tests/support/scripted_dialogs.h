#pragma once
// Scripted answers for the program's message boxes, file choosers and input
// boxes. Install one for the length of a test; every question is recorded,
// and a question with no scripted answer fails the test and gets "cancel".
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <QFileDialog>
#include <deque>
#include <functional>
#include <vector>

#include "widgets/kv_dialog_provider.h"
#include "widgets/kv_dialogs.h"
#include "widgets/kv_save_file_dialog.h"

namespace kvl::test {

// The patterns of a filter's first type ("*.kpk", "*.tap", ...), sorted: the
// kinds a file dialog lists when it opens.
inline QStringList FirstFilterKinds(const QString& filter) {
  const QString first = filter.section(QStringLiteral(";;"), 0, 0);
  const qsizetype open = first.lastIndexOf(u'('), close = first.lastIndexOf(u')');
  QStringList kinds = first.mid(open + 1, close - open - 1).split(u' ', Qt::SkipEmptyParts);
  kinds.sort();
  return kinds;
}

class ScriptedDialogs : public TKvDialogProvider {
 public:
  ScriptedDialogs() { SetKvDialogProvider(this); }
  ~ScriptedDialogs() override { SetKvDialogProvider(nullptr); }
  ScriptedDialogs(const ScriptedDialogs&) = delete;
  ScriptedDialogs& operator=(const ScriptedDialogs&) = delete;

  struct Question {
    QString text;
    TKvMsgDlgType type;
    unsigned buttons;
    unsigned defaultButton;
  };

  // What was shown, in order.
  std::vector<QString> messages;
  std::vector<Question> questions;
  std::vector<TKvFileDialogRequest> fileRequests;
  std::vector<QString> inputPrompts;

  // Answers, taken front first. An empty QString in a file queue means Cancel.
  std::deque<int> answers;
  std::deque<QString> files;
  std::deque<QStringList> fileLists;
  std::deque<QString> inputs;  // a null QString means Cancel
  // Drivers of dialogs run with RunFileDialog: each works the dialog object
  // (signals, selected file) and returns whether the user accepted.
  std::deque<std::function<bool(QFileDialog&)>> dialogDrivers;
  int dialogsRun = 0;
  bool failOnUnscripted = true;
  // Questions show the real box (still recorded); the test answers it with
  // keys or clicks, so its default and Esc buttons count.
  bool realQuestionBoxes = false;
  // Save dialogs are the real ones (still recorded); the test works them,
  // e.g. with SaveAs of file_dialog_driver.h.
  bool realSaveDialogs = false;
  // Folder choosers are the real ones (still recorded); the test works them,
  // e.g. with ChooseIn of file_dialog_driver.h.
  bool realFolderDialogs = false;

  void ShowMessage(const QString& text) override { messages.push_back(text); }
  int MessageDlg(const QString& text, TKvMsgDlgType type, unsigned buttons, unsigned defaultButton = 0) override {
    questions.push_back({text, type, buttons, defaultButton});
    if (realQuestionBoxes) return KvMessageDlgBox(text, type, buttons, defaultButton);
    if (answers.empty()) {
      if (failOnUnscripted) ADD_FAILURE() << "unscripted question: " << text.toStdString();
      return mrCancel;
    }
    const int a = answers.front();
    answers.pop_front();
    return a;
  }
  bool OpenFile(const TKvFileDialogRequest& r, QString& path) override { return NextFile(r, path); }
  // Each name scripted goes through what the real dialog does with it: a
  // name the request refuses gets its message, and another existing file
  // the replace question, which takes the next answer scripted; the dialog
  // stays open for the next name scripted until one is taken.
  bool SaveFile(const TKvFileDialogRequest& r, QString& path) override {
    fileRequests.push_back(r);
    if (realSaveDialogs) return TKvQtDialogProvider().SaveFile(r, path);
    while (TakeFile(r, path))
      if (KvSaveChoiceAccepted(r, path)) return true;
    return false;
  }
  bool ChooseFolder(const TKvFileDialogRequest& r, QString& path) override {
    if (!realFolderDialogs) return NextFile(r, path);
    fileRequests.push_back(r);
    return TKvQtDialogProvider().ChooseFolder(r, path);
  }
  bool OpenFiles(const TKvFileDialogRequest& r, QStringList& paths) override {
    fileRequests.push_back(r);
    if (fileLists.empty()) {
      if (failOnUnscripted) ADD_FAILURE() << "unscripted file list: " << r.caption.toStdString();
      return false;
    }
    paths = fileLists.front();
    fileLists.pop_front();
    return !paths.isEmpty();
  }
  bool RunFileDialog(QFileDialog& dialog) override {
    ++dialogsRun;
    if (dialogDrivers.empty()) {
      if (failOnUnscripted) ADD_FAILURE() << "unscripted dialog: " << dialog.windowTitle().toStdString();
      return false;
    }
    const auto driver = std::move(dialogDrivers.front());
    dialogDrivers.pop_front();
    return driver(dialog);
  }
  bool InputText(QWidget*, const QString&, const QString& prompt, QString& text) override {
    inputPrompts.push_back(prompt);
    if (inputs.empty()) {
      if (failOnUnscripted) ADD_FAILURE() << "unscripted input: " << prompt.toStdString();
      return false;
    }
    const QString a = inputs.front();
    inputs.pop_front();
    if (a.isNull()) return false;
    text = a;
    return true;
  }
  // The project-name box takes its answer from inputs too (its caption is
  // recorded among the prompts); with no input scripted the real form shows.
  bool ProjectName(QWidget* owner, const QString& caption, QString& name) override {
    if (inputs.empty()) return TKvDialogProvider::ProjectName(owner, caption, name);
    return InputText(owner, caption, caption, name);
  }

 private:
  bool NextFile(const TKvFileDialogRequest& r, QString& path) {
    fileRequests.push_back(r);
    return TakeFile(r, path);
  }
  // The next scripted name for the dialog of r; false for Cancel.
  bool TakeFile(const TKvFileDialogRequest& r, QString& path) {
    if (files.empty()) {
      if (failOnUnscripted) ADD_FAILURE() << "unscripted file dialog: " << r.caption.toStdString();
      return false;
    }
    const QString a = files.front();
    files.pop_front();
    if (a.isEmpty()) return false;
    path = a;
    return true;
  }
};

}  // namespace kvl::test
