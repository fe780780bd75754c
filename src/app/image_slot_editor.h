#pragma once
// The editors the project tree opens on the project's images: the image slot
// editor (title and info image) and the background preparation dialog.
#include <QString>
#include <cstdint>

class QWidget;

namespace kvl {

// Modal editor of one image slot; true when a new image path was accepted (it
// is then in path). budgetKb is null for a slot without a byte budget; a
// budget confirmed inside the editor stays changed whatever the result.
bool EditImageSlot(const QString& caption, QWidget* owner, const QString& filter, int targetWidth, int targetHeight,
                   QString& path, int32_t* budgetKb);

// Preview of a background at the console's size with its byte budget; true
// with the chosen budget when confirmed.
bool RunBackgroundImagePrep(QWidget* owner, const QString& path, int32_t& budgetKb);

}  // namespace kvl
