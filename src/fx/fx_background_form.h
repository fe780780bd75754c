#pragma once
// The in-game backgrounds window: edits the active project's background list
// (every change is written into the project at once and reported to the main
// window, which hands the list to the machine) and, with or without a
// project, previews the background the running machine shows, steps through
// the backgrounds and edits the background settings of the live block.
// It is refreshed on every frame tick, so a refresh decodes nothing and
// writes no control unless something changed.
#include <QComboBox>
#include <QImage>
#include <functional>
#include <vector>

#include "fx/fx_tool_window.h"
#include "project/game_project.h"

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace kvl {

class TKvlDisplaySim;

// A drop-down list that knows whether its list is open, so a refresh can
// leave an open list alone. It watches the list itself: Qt also closes it on
// Escape or an outside click without calling hidePopup().
class TFxDropDownCombo : public QComboBox {
  Q_OBJECT
 public:
  explicit TFxDropDownCombo(QWidget* parent);
  bool ListOpen() const { return open_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool open_ = false;
};

// The picture fitted into its box, aspect kept and centred.
class TFxPreviewImage : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;
  void SetImage(const QImage& image);
  const QImage& Image() const { return image_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage image_;
};

class TFxBackgroundForm : public TFxToolWindow {
  Q_OBJECT
 public:
  explicit TFxBackgroundForm(QWidget* owner);

  void BindProject(TKvlDisplaySim* displaySim, TKvGameProject* project, std::function<void()> changed);
  void SyncFromEmulator() override;  // the per-tick refresh without the mode
  // What the machine holds changed (another project, none, a package): the
  // list is filled again, the index of the old backgrounds goes and the
  // preview is drawn anew.
  void FollowSwitch(bool projectActive);

  void SetProjectMode(bool on);
  void FillList();
  void UpdatePreview(bool force);
  // Reads the machine's background settings, then sets the boxes from them.
  void SyncSettingsControls();
  void SelectBackground(int index);
  // The path line and the edit buttons follow the highlighted row.
  void ShowPath();
  // index: the entry the file is for (the list's size for a new one), named
  // in a refusal.
  bool PickBackgroundFile(std::size_t index, const std::u16string& currentPath, std::u16string& newPath,
                          int32_t& budgetKb);

  void BackgroundListClick();
  void AddButtonClick();
  void RemoveButtonClick();
  void RenameButtonClick();
  void ChangeFileButtonClick();
  void QualityButtonClick();
  void MoveUpButtonClick();
  void MoveDownButtonClick();
  void EnableBackgroundsCheckClick();
  void StartWithB00CheckClick();
  void ColorComboChange(const QComboBox* picked);
  void PrevButtonClick();
  void NextButtonClick();

  int CurrentIndex() const { return currentIndex_; }
  bool ProjectMode() const { return projectMode_; }
  // Pictures decoded for the preview since the window was made.
  int PreviewDecodes = 0;

  QLabel* BackgroundsLabel = nullptr;
  QListWidget* BackgroundList = nullptr;
  QLabel* PathLabel = nullptr;
  QPushButton* AddButton = nullptr;
  QPushButton* RemoveButton = nullptr;
  QPushButton* RenameButton = nullptr;
  QPushButton* ChangeFileButton = nullptr;
  QPushButton* QualityButton = nullptr;
  QPushButton* MoveUpButton = nullptr;
  QPushButton* MoveDownButton = nullptr;
  QCheckBox* EnableBackgroundsCheck = nullptr;
  QLabel* PreviewSectionLabel = nullptr;
  QWidget* PreviewPanel = nullptr;
  TFxPreviewImage* PreviewImage = nullptr;
  QPushButton* PrevButton = nullptr;
  QPushButton* NextButton = nullptr;
  QLabel* PreviewLabel = nullptr;
  QCheckBox* StartWithB00Check = nullptr;
  TFxDropDownCombo* ColorACombo = nullptr;
  TFxDropDownCombo* ColorBCombo = nullptr;

 private:
  int HighlightedEntry() const;  // the selected line's entry, -1 when none
  void ShowEditButtons();        // enabled as the highlighted row allows
  void MoveHighlighted(int step);
  bool ListOutOfDate() const;
  void ProjectChanged();         // refill, report, redraw
  void SetListRow(int row);
  void SetPathText(const QString& path);

  TKvlDisplaySim* displaySim_ = nullptr;
  TKvGameProject* project_ = nullptr;
  std::function<void()> changed_;
  bool projectMode_ = false;
  bool projectModeSet_ = false;
  bool listFilling_ = false;
  // What the list was filled from, so the per-tick refresh refills it only
  // when that changed.
  const TKvGameProject* listedProject_ = nullptr;
  bool listedMode_ = false;
  std::vector<TKvBackgroundEntry> listed_;
  int currentIndex_ = -1;
  int shownIndex_ = -1;
  bool previewValid_ = false;
  QString path_;
};

void ShowFxBackgroundForm(QWidget* owner, TKvlDisplaySim* displaySim, TKvGameProject* project, bool projectActive,
                          std::function<void()> changed);
void RefreshFxBackgroundFormIfOpen(bool projectActive);
void RefreshFxBackgroundFormAfterSwitch(bool projectActive);
void CloseFxBackgroundForm();
TFxWindowFrame& FxBackgroundFrame();
TFxBackgroundForm* FxBackgroundForm();  // the open window, or nullptr

}  // namespace kvl
