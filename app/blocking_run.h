#pragma once
// A synchronisation run's hold on "Synchronisieren".

#include <QPointer>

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

private:
  QPointer<QToolButton> button_;
  bool wasEnabled_;
};

} // namespace kv::app
