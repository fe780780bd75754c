#pragma once
// The FX manager window: the At Start entry, the 50 screen markers (a cell
// pattern captured from the paused picture, and what the console does when
// it appears) and the 10 FX slots of the machine's FX manager block. Every
// command goes to the machine at once; the window keeps no copy of the block
// and writes only the descriptions into the project.
#include <QColor>
#include <QStyledItemDelegate>
#include <array>
#include <cstdint>
#include <string>

#include "emulator/fx_types.h"
#include "fx/fx_tool_window.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPainter;
class QPushButton;
class QTabWidget;
class QTableWidget;

namespace kvl {

class TKvlDisplaySim;
struct TKvGameProject;

// Colours of the miniatures: entry colour * 2 + level of the live palette.
using TFxCellColours = std::array<QRgb, 16>;
TFxCellColours FxCellColoursOf(const TKorvelEmulator& machine);

// Draws a marker's cell pattern scaled into the rectangle; nothing for an
// undefined marker or an unknown shape. BRIGHT cells use level 0.
void PaintFxMarkerCell(QPainter& painter, const QRect& rect, bool defined, int shape, const uint8_t* pixels,
                       const uint8_t* attributes, const TFxCellColours& colours);

class TFxManagerForm : public TFxToolWindow {
  Q_OBJECT
 public:
  explicit TFxManagerForm(QWidget* owner);

  void BindManager(TKvlDisplaySim* displaySim, TKvGameProject* project, bool paused);
  void SyncFromEmulator() override;  // the refresh
  void SetPaused(bool paused) { paused_ = paused; }
  void SetProject(TKvGameProject* project);
  // What the machine holds changed (another block, or settings loaded over the
  // effects): the window shows it with the project given (nullptr: none
  // active), and no slot load made before can be undone into it.
  void FollowSwitch(TKvGameProject* project);
  bool Paused() const { return paused_; }

  void FillCombos();
  void FillBackgroundChoices();  // the background half of FillCombos
  void FillSlotChoices();        // the slot half
  // The project's background list changed: the choices name the new list, and
  // the row being edited keeps its unapplied choices.
  void FollowBackgrounds();
  void FillMarkerGrid();
  void FillSlotGrid();
  void LoadRowEditor(int row);
  void UpdateEditorControls();
  void UpdateSlotEditor();
  void SyncEnableCheck();

  void MarkerGridSelectCell(int gridRow);
  // Makes the grid row the table's current row and loads it into the editor.
  void SelectMarkerGridRow(int gridRow);
  void MarkerCaptureButtonClick();
  void MarkerApplyButtonClick();
  void MarkerDeleteButtonClick();
  void MarkerMoveUpButtonClick();
  void MarkerMoveDownButtonClick();
  void MarkerCopyButtonClick();
  void SlotGridSelectCell(int gridRow);
  void SlotApplyButtonClick();
  void SlotStoreCurrentButtonClick();
  void SlotLoadButtonClick();
  void SlotClearButtonClick();
  void SlotUndoLoadButtonClick();
  void EnableCheckClick();

  bool GetCaptureCell(int& column, int& row, int& shape) const;
  void SetCaptureCell(int column, int row);

  // The editor's state (read by the tests and the miniature painter).
  struct TEditor {
    bool Defined = false;
    bool CapturePending = false;
    int Column = 0, Row = 0, Shape = 0, Detect = 2;
    int Background = -1, ColourA = 7, ColourB = 7, Slot = -1;
    std::u16string Description;
    uint8_t Pixels[16] = {};
    uint8_t Attributes[16] = {};
  };
  const TEditor& Editor() const { return ed_; }
  int SelectedRow() const { return selectedRow_; }
  int SelectedSlot() const { return selectedSlot_; }
  bool UndoAvailable() const { return undoAvailable_; }
  TFxCellColours CellColours() const;
  bool Bound() const { return displaySim_ != nullptr; }
  bool MarkerInfo(int marker, TKvFxMarkerInfo& info) const;
  // Show: no row or slot selected, nothing to undo.
  void ResetSelection();

  QTabWidget* PageControl = nullptr;
  QCheckBox* EnableCheck = nullptr;
  QTableWidget* MarkerGrid = nullptr;
  QWidget* MarkerPreviewBox = nullptr;
  QComboBox* DetectModeCombo = nullptr;
  QLineEdit* MarkerXEdit = nullptr;
  QLineEdit* MarkerYEdit = nullptr;
  QComboBox* MarkerBgCombo = nullptr;
  QComboBox* MarkerColorACombo = nullptr;
  QComboBox* MarkerColorBCombo = nullptr;
  QComboBox* MarkerSlotCombo = nullptr;
  QLabel* ShapeValueLabel = nullptr;
  QLineEdit* MarkerDescEdit = nullptr;
  QComboBox* ShapeCombo = nullptr;
  QPushButton* MarkerCaptureButton = nullptr;
  QPushButton* MarkerApplyButton = nullptr;
  QPushButton* MarkerDeleteButton = nullptr;
  QPushButton* MarkerMoveUpButton = nullptr;
  QPushButton* MarkerMoveDownButton = nullptr;
  QLineEdit* MarkerCopyToEdit = nullptr;
  QPushButton* MarkerCopyButton = nullptr;
  QTableWidget* SlotGrid = nullptr;
  QLineEdit* SlotDescEdit = nullptr;
  QPushButton* SlotApplyButton = nullptr;
  QPushButton* SlotStoreCurrentButton = nullptr;
  QPushButton* SlotLoadButton = nullptr;
  QPushButton* SlotClearButton = nullptr;
  QPushButton* SlotUndoLoadButton = nullptr;
  QLabel* NoProjectLabel = nullptr;  // says why the descriptions are off

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void CellTyped();           // X or Y edited by hand
  void DropPendingCapture();  // the cell moved away from the captured one
  QString ShapeValueText() const;
  void ShowProjectState();  // the description controls need a project
  int ReadCellEdit(QLineEdit* edit, int fallback) const;
  void RefreshColourWindows();
  void SlotFilledOrEmptied();  // a slot stored or cleared
  std::u16string* MarkerDescription(int marker);
  std::u16string* SlotDescription(int slot);

  TKvlDisplaySim* displaySim_ = nullptr;
  TKvGameProject* project_ = nullptr;
  bool paused_ = false;
  int selectedRow_ = -1;
  int selectedSlot_ = -1;
  bool undoAvailable_ = false;
  bool gridFilling_ = false;
  bool captureDropped_ = false;  // the word stays until the user acts again
  TKvFxState undoState_{};
  TEditor ed_;
};

void ShowFxManagerForm(QWidget* owner, TKvlDisplaySim* displaySim, TKvGameProject* project, bool paused);
void RefreshFxManagerFormIfOpen();
void RefreshFxManagerFormAfterSwitch(TKvGameProject* project);
void RefreshFxManagerBackgroundsIfOpen();
// The project whose descriptions and background names the open window uses
// (nullptr: none active, the machine's backgrounds are listed).
void SetFxManagerProject(TKvGameProject* project);
void CloseFxManagerForm();
void SetFxManagerPaused(bool paused);
bool GetFxManagerCaptureCell(int& column, int& row, int& shape);
void SetFxManagerCaptureCell(int column, int row);
TFxWindowFrame& FxManagerFrame();
TFxManagerForm* FxManagerForm();  // the open window, or nullptr

}  // namespace kvl
