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

GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception&) {
    ReportCurrentException();
    return false;
  }
}

}  // namespace platform::ui
