#pragma once
// Drives the next save dialog a command opens as the user does (a name typed
// and given, the question answered), then leaves it: Esc in its name box
// when asked to, and a reject when it is still open.
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QLineEdit>
#include <QTest>

#include "modal_closer.h"
#include "support/file_dialog_driver.h"
#include "support/scripted_dialogs.h"

namespace kvl::testing {

struct TNextSave {
  bool driven = false;        // a save dialog came up and was worked
  test::TSaveOutcome outcome;  // as the name was given
  bool closedByEsc = false;   // Esc afterwards closed it
};

// c's texts must live until the command has run. dialogs gets real save
// dialogs until the caller turns them off again.
inline void OnNextSaveDialog(test::ScriptedDialogs& dialogs, const test::TSaveCase& c, TNextSave& seen,
                             bool escAfter = false) {
  dialogs.realSaveDialogs = true;
  OnNextModal([&dialogs, c, &seen, escAfter](QDialog* w) {
    auto* d = qobject_cast<QFileDialog*>(w);
    if (d == nullptr) {
      ADD_FAILURE() << "not the save dialog: " << w->windowTitle().toStdString();
      w->reject();
      return;
    }
    seen.driven = true;
    seen.outcome = test::SaveAs(*d, c, dialogs);
    if (escAfter) {
      if (QLineEdit* box = test::FileNameBox(*d)) QTest::keyClick(test::KeyTarget(box), Qt::Key_Escape);
      seen.closedByEsc = !d->isVisible();
    }
    if (d->isVisible()) d->reject();  // the user gives up
  });
}

}  // namespace kvl::testing
