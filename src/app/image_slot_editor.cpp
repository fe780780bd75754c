/*
 * Runs the modal editor for one project image. The dialog's own buttons end a round with a special
 * result code, and a loop acts on that code and shows the same dialog again until OK or Cancel.
 * All edits go to a working copy of the path, which reaches the caller only on OK. Choosing,
 * preparing and running the dialog go through hooks; the overload with a start folder fills them
 * with the real dialogs.
 */
#include "app/image_slot_editor.h"

#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <memory>

#include "widgets/kv_dialogs.h"
#include "package/file_roles.h"
#include "package/image_budgets.h"
#include "package/image_prep_form.h"
#include "widgets/qt_text.h"

namespace kvl {

namespace {

constexpr int kPreviewSize = 280;

}  // namespace

// An empty path, a missing file and a file that cannot be decoded all end in the same cleared
// preview and placeholder text.
void ShowSlotImage(const QString& path, QLabel* label, QLabel* preview) {
  if (!path.isEmpty() && QFileInfo(path).isFile()) {
    QImageReader reader(path);
    const QImage image = reader.read();
    if (!image.isNull()) {
      preview->setPixmap(QPixmap::fromImage(
          image.scaled(kPreviewSize, kPreviewSize, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
      label->setText(QFileInfo(path).fileName());
      return;
    }
  }
  preview->clear();
  label->setText(QStringLiteral("(no image set)"));
}

bool EditImageSlot(std::string_view role, QWidget* owner, const QString& filter, int targetWidth, int targetHeight,
                   QString& path, int32_t* budgetKb, const QString& startFolder) {
  TKvImageSlotHooks hooks;
  hooks.exec = [](QDialog& d) { return d.exec(); };
  // The start folder is captured by value, so the hook keeps its own copy.
  hooks.browse = [owner, startFolder](const QString& f, QString& p) { return BrowseForFile(f, owner, p, startFolder); };
  hooks.titlePrep = [owner](const QString& p) { return RunTitleImagePrep(owner, p); };
  hooks.infoPrep = [owner](const QString& p, int32_t& b) { return RunInfoImagePrep(owner, p, b); };
  return EditImageSlot(role, owner, filter, targetWidth, targetHeight, path, budgetKb, hooks);
}

bool EditImageSlot(std::string_view role, QWidget* owner, const QString& filter, int targetWidth, int targetHeight,
                   QString& path, int32_t* budgetKb, const TKvImageSlotHooks& hooks) {
  const bool withBudget = budgetKb != nullptr;
  const QString caption = Q(RoleCaption(role));
  // The budget variant is 31 pixels taller, exactly the step from the first button's row at 330 to
  // the second's at 361.
  std::unique_ptr<TKvDialogForm> dlg(MakeDialogForm(caption, owner, 312, withBudget ? 446 : 415));
  auto* preview = new QLabel(dlg.get());
  preview->setObjectName(QStringLiteral("SlotPreview"));
  preview->setGeometry(16, 16, kPreviewSize, kPreviewSize);
  preview->setAlignment(Qt::AlignCenter);
  auto* label = new QLabel(dlg.get());
  label->setObjectName(QStringLiteral("SlotLabel"));
  label->setGeometry(16, 308, kPreviewSize, label->sizeHint().height());
  label->setAlignment(Qt::AlignHCenter);
  auto* load = new QPushButton(QStringLiteral("Load new..."), dlg.get());
  load->setGeometry(16, 330, kPreviewSize, 27);
  // done() ends the current exec round and hides the dialog without destroying it, so the loop can
  // show it again.
  QObject::connect(load, &QPushButton::clicked, dlg.get(), [d = dlg.get()] { d->done(kSlotLoadNew); });
  if (withBudget) {
    auto* size = new QPushButton(QStringLiteral("Size / quality..."), dlg.get());
    size->setGeometry(16, 361, kPreviewSize, 27);
    QObject::connect(size, &QPushButton::clicked, dlg.get(), [d = dlg.get()] { d->done(kSlotSizeQuality); });
  }

  QString working = path;
  ShowSlotImage(working, label, preview);
  for (;;) {
    const int result = hooks.exec(*dlg);
    if (result == kSlotSizeQuality) {
      // The hook takes the budget by reference, so a change lands directly in the caller's
      // variable, not in a working copy. Nothing opens while the slot has no existing file.
      if (withBudget && !working.isEmpty() && QFileInfo(working).isFile()) hooks.infoPrep(working, *budgetKb);
      continue;
    }
    if (result == kSlotLoadNew) {
      // The candidate starts as the current file and stays separate from working: a cancelled
      // chooser, a refused image or an unconfirmed preparation leaves the slot as it was.
      QString candidate = working;
      if (!hooks.browse(filter, candidate)) continue;
      // Asked against the budget the preparation dialog opens with.
      const int64_t budgetBytes =
          withBudget ? static_cast<int64_t>(PrepDialogBudgetKb(*budgetKb, kInfoImageDefaultBudgetKb)) * 1024 : 0;
      if (!AcceptChosenImage(candidate, targetWidth, targetHeight, budgetBytes,
                             {.kind = role, .part = std::string(role)}))
        continue;
      const bool confirmed = withBudget ? hooks.infoPrep(candidate, *budgetKb) : hooks.titlePrep(candidate);
      if (confirmed) {
        working = candidate;
        ShowSlotImage(working, label, preview);
      }
      continue;
    }
    if (result == QDialog::Accepted) {
      // OK with an unchanged path reports false, so the caller sees true only when path has been
      // replaced.
      if (working == path) return false;
      path = working;
      return true;
    }
    return false;  // Cancel or the close box
  }
}

}  // namespace kvl
