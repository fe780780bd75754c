#pragma once
// The editor the project tree opens on the project's title and info images.
#include <QString>
#include <cstdint>
#include <functional>
#include <string_view>

class QDialog;
class QLabel;
class QWidget;

namespace kvl {

// Modal editor of one image slot; true when a new image path was accepted (it
// is then in path). role is the slot's part in the package (package/file_roles.h);
// it names the file in messages and, capitalised, is the dialog's caption.
// budgetKb is null for a slot without a byte budget; a budget confirmed inside
// the editor stays changed whatever the result. Its file chooser starts in the
// folder of the slot's file, else in startFolder.
bool EditImageSlot(std::string_view role, QWidget* owner, const QString& filter, int targetWidth, int targetHeight,
                   QString& path, int32_t* budgetKb, const QString& startFolder = QString());

// The editor's modal loop ends with OK, Cancel or one of these.
inline constexpr int kSlotLoadNew = 100;
inline constexpr int kSlotSizeQuality = 101;

// What the editor calls outside itself; tests replace them.
struct TKvImageSlotHooks {
  std::function<int(QDialog& dialog)> exec;                      // one round of the modal loop
  std::function<bool(const QString& filter, QString& path)> browse;
  std::function<bool(const QString& path)> titlePrep;
  std::function<bool(const QString& path, int32_t& budgetKb)> infoPrep;
};
bool EditImageSlot(std::string_view role, QWidget* owner, const QString& filter, int targetWidth, int targetHeight,
                   QString& path, int32_t* budgetKb, const TKvImageSlotHooks& hooks);

// Shows a slot's file in the preview, or "(no image set)".
void ShowSlotImage(const QString& path, QLabel* label, QLabel* preview);

}  // namespace kvl
