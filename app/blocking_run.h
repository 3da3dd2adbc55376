#pragma once
// A synchronisation run's hold on "Synchronisieren" and on the pointer, and the wait cursor of
// any wait that blocks the GUI thread.

#include <QGuiApplication>
#include <QPointer>
#include <QWidget>

class QToolButton;

namespace kv::app {

// The button is greyed from the run's start to its end, and then put back as the run found it.
// A dial-up run ends only after its hang-up or its failure, long after NTPSync has returned, so
// the window keeps its run as a member until then.
class TBlockingRun {
public:
  explicit TBlockingRun(QToolButton *button);
  ~TBlockingRun();
  TBlockingRun(const TBlockingRun &) = delete;
  TBlockingRun &operator=(const TBlockingRun &) = delete;

  // While the run (or a save waiting for the settings' lock) blocks the GUI thread: the wait
  // cursor, and `shown` (the greyed button) on the screen before the wait begins (the blocked
  // thread draws nothing more). Boxes shown meanwhile have the usual pointer (see ShowMessage).
  class TWait {
  public:
    explicit TWait(QWidget *shown) {
      QGuiApplication::setOverrideCursor(Qt::WaitCursor);
      shown->repaint();
    }
    ~TWait() { QGuiApplication::restoreOverrideCursor(); }
    TWait(const TWait &) = delete;
    TWait &operator=(const TWait &) = delete;
  };

private:
  QPointer<QToolButton> button_;
  bool wasEnabled_;
};

} // namespace kv::app
