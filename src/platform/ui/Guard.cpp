#include "platform/ui/Guard.h"

#include "platform/ui/Boxes.h"

namespace platform::ui {

void ReportCurrentException() {
  try {
    throw;
  } catch (const std::exception& e) {
    ErrorBox(QString::fromUtf8(e.what()));
  }
}

namespace {

// Runs before the application object exists: Qt picks its event dispatcher while constructing it.
// The native one (poll on the descriptors, its own timer list) costs far less per wake than the
// GLib main loop, and the serial link wakes the window thread for every batch it receives. A
// value that is already set is left as it is.
int& BeforeApplication(int& argc) {
  if (qEnvironmentVariableIsEmpty("QT_NO_GLIB")) qputenv("QT_NO_GLIB", "1");
  return argc;
}

}  // namespace

GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(BeforeApplication(argc), argv) {}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception&) {
    ReportCurrentException();
    return false;
  }
}

}  // namespace platform::ui
