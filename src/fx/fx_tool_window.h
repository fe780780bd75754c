#pragma once
// The frame the FX tool windows share: one modeless window per kind, owned
// by the main window and deleted when closed; placed centred on the owner the
// first time and where the last one closed afterwards (for the run only);
// bound to the machine on every show; its closed hook lets the main window
// raise the kind's toolbar toggle.
#include <QPoint>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "fx/fx_edit_target.h"

class QCloseEvent;
class QLabel;
class QPushButton;
class QShowEvent;

namespace kvl {

// Module-level state of one window kind.
struct TFxWindowFrame {
  QPointer<QWidget> Instance;
  bool PositionRemembered = false;
  QPoint RememberedPos;
  std::function<void()> ClosedHook;
};

class TFxToolWindow : public QWidget {
  Q_OBJECT
 public:
  TFxToolWindow(QWidget* owner, TFxWindowFrame& frame, const QString& caption, int clientWidth, int clientHeight);

  // Without a target the window syncs nothing and writes nothing.
  void Bind(std::unique_ptr<TKvFxEditTarget> target) { target_ = std::move(target); }
  TKvFxEditTarget* Target() const { return target_.get(); }
  bool Syncing() const { return syncing_; }
  // Fills the controls from the live state; never writes to the machine.
  virtual void SyncFromEmulator() = 0;

 protected:
  void closeEvent(QCloseEvent* event) override;
  // Every caption whole with the fonts in use, once the controls are built.
  void showEvent(QShowEvent* event) override;

  bool syncing_ = false;
  std::unique_ptr<TKvFxEditTarget> target_;

 private:
  TFxWindowFrame& frame_;
};

// A caption or button of a form laid out in code, at x, y with size w x h.
QLabel* Label(QWidget* parent, const char* text, int x, int y, int w, int h, bool bold = false);
QPushButton* Button(QWidget* parent, const char* text, int x, int y, int w, int h);

// Places a new window: where the last one of its kind closed, else centred on
// the owner.
void PlaceNewFxWindow(TFxWindowFrame& frame, QWidget* window, QWidget* owner);

// Show: creates the kind's window when none is open, lets `bind` bind and
// fill it, and brings it to the front.
template <class Form, class BindForm>
Form* ShowFxToolWindow(TFxWindowFrame& frame, QWidget* owner, BindForm bind) {
  auto* w = qobject_cast<Form*>(frame.Instance.data());
  if (w == nullptr) {
    w = new Form(owner);
    PlaceNewFxWindow(frame, w, owner);
    frame.Instance = w;
  }
  bind(*w);
  w->show();
  w->raise();
  w->activateWindow();
  return w;
}

// The same for a window bound to an edit target and synced from it.
template <class Form>
Form* ShowFxToolWindow(TFxWindowFrame& frame, QWidget* owner, std::unique_ptr<TKvFxEditTarget> target) {
  return ShowFxToolWindow<Form>(frame, owner, [&target](Form& w) {
    w.Bind(std::move(target));
    w.SyncFromEmulator();
  });
}

// Refresh and close do nothing while no window of the kind is open.
void RefreshFxToolWindow(TFxWindowFrame& frame);
void CloseFxToolWindow(TFxWindowFrame& frame);

}  // namespace kvl
