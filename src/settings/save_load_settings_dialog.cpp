/*
 * Shows a fixed window of buttons and reports which one was pressed, leaving the work to the
 * caller. Each row of kButtons gives a button its caption, place and action code, and the code
 * comes back as the modal result. SaveLoadActionFor turns that result into an action.
 */
#include "settings/save_load_settings_dialog.h"

#include <QPushButton>
#include <memory>

#include "settings/settings_rules.h"

namespace kvl {

namespace {

struct TKvSaveLoadButton {
  const char* caption;
  int left, top, width;
  int code;  // action code; 0 closes
};

// For the slot buttons odd codes save and even codes load, a pattern SaveLoadActionFor relies on.
// The row order sets the creation order, so "Close" must stay last and "Save default" takes the
// first focus.
constexpr TKvSaveLoadButton kButtons[] = {
    {"Save default", 16, 24, 170, 1},        {"Load default", 208, 24, 170, 2},
    {"Save game settings", 16, 64, 170, 10}, {"Load game settings", 208, 64, 170, 11},
    {"Save slot 1", 16, 104, 170, 3},        {"Load slot 1", 208, 104, 170, 4},
    {"Save slot 2", 16, 144, 170, 5},        {"Load slot 2", 208, 144, 170, 6},
    {"Save slot 3", 16, 184, 170, 7},        {"Load slot 3", 208, 184, 170, 8},
    {"Load factory settings", 16, 232, 228, 9}, {"Close", 288, 232, 90, 0},
};

}  // namespace

TKvSaveLoadSettingsDialog::TKvSaveLoadSettingsDialog(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setWindowTitle(QStringLiteral("Save / Load settings"));
  setFont(QFont(QStringLiteral("Segoe UI"), 9));
  setFixedSize(394, 288);
  for (const TKvSaveLoadButton& b : kButtons) {
    auto* button = new QPushButton(QString::fromUtf8(b.caption), this);
    button->setGeometry(b.left, b.top, b.width, 28);
    if (b.code == 0) {
      // reject ends the window with 0, which lies below the result base and so asks for no action.
      connect(button, &QPushButton::clicked, this, &QDialog::reject);
    } else {
      // The base keeps action codes apart from Qt's own results; without it code 1 would equal
      // QDialog::Accepted.
      const int result = kSaveLoadResultBase + b.code;
      connect(button, &QPushButton::clicked, this, [this, result] { done(result); });
    }
    buttons_.push_back(button);
  }
  // Esc and the close box give reject, as "Close" does; there is no default
  // button, Enter presses the focused one.
  buttons_.front()->setFocus();
}

int RunSaveLoadSettingsDialog(QWidget* owner) {
  auto dialog = std::make_unique<TKvSaveLoadSettingsDialog>(owner);
  return dialog->exec();
}

}  // namespace kvl
