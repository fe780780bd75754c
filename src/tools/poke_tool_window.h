#pragma once
// The POKE tool: a modeless window that lists the trainers of a POK file or
// of the loaded package's poke block, lets the user tick them (click or
// Space), type values for those that ask one, and writes them into the
// running machine; a "Custom POKE" line writes a single byte. At most one
// window exists; it is deleted when closed and its position is kept for the
// run. The rules live in poke_apply.h; this file gathers inputs and shows
// results.
#include <QPointer>
#include <QString>
#include <QTableWidget>
#include <QWidget>
#include <string>
#include <vector>

#include "package/pok_file.h"
#include "tools/poke_apply.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kvl {

class TKvlDisplaySim;

// The list: Space and left presses reach the window before the table acts,
// and a pending cell edit can be committed on demand.
class TKvPokeGrid : public QTableWidget {
  Q_OBJECT
 public:
  using QTableWidget::QTableWidget;
  void CommitPendingEdit();
};

class TPokeToolForm : public QWidget {
  Q_OBJECT
 public:
  explicit TPokeToolForm(QWidget* owner);
  ~TPokeToolForm() override;

  TKvlDisplaySim* DisplaySim = nullptr;  // not owned
  QString PokePath;                      // the caller's POK path; Browse leaves it
  std::vector<TKvPokeTrainer> Trainers;

  QLabel* PokeFileLabel = nullptr;
  QLineEdit* PokeFileEdit = nullptr;
  QPushButton* BrowseButton = nullptr;
  QPushButton* ReloadButton = nullptr;
  TKvPokeGrid* PokeGrid = nullptr;
  QPushButton* SelectAllButton = nullptr;
  QPushButton* SelectNoneButton = nullptr;
  QPushButton* ApplyTickedButton = nullptr;
  QLabel* CustomPokeLabel = nullptr;
  QLabel* BankLabel = nullptr;
  QComboBox* BankCombo = nullptr;
  QLabel* AddressLabel = nullptr;
  QLineEdit* AddressEdit = nullptr;
  QLabel* ValueLabel = nullptr;
  QLineEdit* ValueEdit = nullptr;
  QPushButton* ApplyCustomButton = nullptr;
  QLabel* StatusLabel = nullptr;
  QPushButton* CloseButton = nullptr;

  // Loads the list from the first source that exists: the caller's path,
  // else the loaded package.
  void LoadFromCallerPath();
  void LoadFromPokeFile(const QString& path);
  void LoadFromPackage();
  void FillGrid();
  void UpdateButtons();
  void SetTick(int row, bool ticked);  // row 1..n as the list counts them
  bool IsTicked(int row) const;
  int TrainerRows() const { return static_cast<int>(Trainers.size()); }

  // Handlers.
  void BrowseClick();
  void ReloadClick();
  // True when the key was used (consumed).
  bool GridKeyDown(int key);
  void GridMouseDown(Qt::MouseButton button, const QPoint& viewportPos);
  void SelectAllClick();
  void SelectNoneClick();
  void ApplyTickedClick();
  void ApplyCustomClick();
  void CloseClick() { close(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Anchored {
    QWidget* widget;
    QRect design;      // at the client size 640 x 500
    unsigned anchors;  // bits of Anchor
  };
  void BuildControls();
  void ShowLoad(const TKvPokeListLoad& load);
  QWidget* Place(QWidget* w, int left, int top, int width, int height, unsigned anchors);
  std::vector<Anchored> anchored_;
};

// Opens the one window (or brings it up), points it at sim and pokePath and
// loads its trainers again.
void ShowPokeTool(QWidget* owner, TKvlDisplaySim* sim, const QString& pokePath);
// An open, visible window is pointed at sim and pokePath and reloads; else nothing.
void RetargetPokeTool(TKvlDisplaySim* sim, const QString& pokePath);
// The open window, or null.
TPokeToolForm* PokeToolWindow();

}  // namespace kvl
