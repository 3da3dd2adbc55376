#pragma once
// The program's table of extra mouse cursors by number. Entries are registered with a loader at
// start-up (before a QGuiApplication may exist) and loaded at their first use.

#include <QCursor>
#include <QGuiApplication>
#include <QWidget>
#include <functional>

namespace kv::ui {

// Registers (or replaces) cursor `id`; the loader runs once, at the first ScreenCursor(id).
void RegisterScreenCursor(int id, std::function<QCursor()> loader);
bool HasScreenCursor(int id);
// The cursor registered as `id`; the arrow for a number nobody registered.
QCursor ScreenCursor(int id);

// While the GUI thread blocks (a query, a wait for a lock): the wait cursor, and `shown` (a
// button just greyed, say) on the screen before the wait begins, as the blocked thread draws
// nothing more. Boxes shown meanwhile have the usual pointer (see ShowMessage).
class TWaitCursor {
public:
  explicit TWaitCursor(QWidget *shown) {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    shown->repaint();
  }
  ~TWaitCursor() { QGuiApplication::restoreOverrideCursor(); }
  TWaitCursor(const TWaitCursor &) = delete;
  TWaitCursor &operator=(const TWaitCursor &) = delete;
};

} // namespace kv::ui
