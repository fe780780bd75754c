// The backgrounds window's preparation dialog is the program's one image
// preparation dialog; only the runner seam for tests lives here.
#include "fx/background_image_prep.h"

#include "package/image_prep_form.h"

namespace kvl {

namespace {
TKvBackgroundPrepRunner g_runner;
}  // namespace

bool RunBackgroundImagePrep(QWidget* owner, const std::filesystem::path& path, int32_t& budgetKb) {
  if (g_runner) return g_runner(owner, path, budgetKb);
  return RunBackgroundImagePrep(owner, QString::fromStdString(path.string()), budgetKb);
}

void SetBackgroundImagePrepRunner(TKvBackgroundPrepRunner runner) { g_runner = std::move(runner); }

}  // namespace kvl
