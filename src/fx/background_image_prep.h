#pragma once
// The "Background image" preparation dialog the backgrounds window opens
// after a file is picked and from its Size / quality button: a preview of the
// picture as the console will store it and the size budget slider.
#include <QString>
#include <cstdint>
#include <filesystem>
#include <functional>

class QWidget;

namespace kvl {

// True, with the chosen budget, on OK; false with the budget unchanged on
// Cancel or when the picture cannot be read (the user has been told).
bool RunBackgroundImagePrep(QWidget* owner, const std::filesystem::path& path, int32_t& budgetKb);

// Tests answer the dialog without showing it; an empty function restores it.
using TKvBackgroundPrepRunner = std::function<bool(QWidget* owner, const std::filesystem::path& path, int32_t& budgetKb)>;
void SetBackgroundImagePrepRunner(TKvBackgroundPrepRunner runner);

}  // namespace kvl
