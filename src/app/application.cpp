#include "app/application.h"

#include <QMessageBox>
#include <new>
#include <stdexcept>

#include "editor/editor.h"

namespace kerovan {

// The editor's commands build their results apart and report their own failures; what still
// escapes a handler (a buffer for the next frame, a list for the status bar) ends that event only.
// The model stays as the last completed command left it.
bool KerovanApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  try {
    QMessageBox::critical(activeWindow(), applicationName(), kMsgOutOfMemory);
  } catch (const std::exception&) {
    // Not even the message fits: the event is dropped all the same.
  }
  return false;
}

} // namespace kerovan
