#include "app/ConsoleMain.h"

#include <signal.h>

#include <QCoreApplication>
#include <QTimer>

#include "console/TForm1.h"
#include "platform/serial/PortList.h"
#include "platform/serial/SystemComm.h"
#include "platform/ui/Fonts.h"
#include "platform/ui/Guard.h"
#include "platform/ui/TerminationSignals.h"

namespace {

// Ends the process by the signal's default action, so that its parent sees which signal ended it.
int EndBySignal(int number) {
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  ::sigaction(number, &byDefault, nullptr);
  ::raise(number);
  return 128 + number;  // the conventional status, should the signal not end the process
}

}  // namespace

int ConsoleMain(int argc, char** argv, const std::string& lockFolder, const std::function<void(TForm1&)>& started) {
  int endedBy = 0;
  int status = 0;
  {
    platform::ui::GuardedApplication app(argc, argv);
    platform::ui::RegisterFontSubstitutes();
    platform::SystemComm comm(lockFolder);
    TForm1 form(platform::DefaultPortListSource(), comm);
    // The window closes first, which closes the port and removes its lock file; then every event
    // loop ends, a box's or a dialog's too, and no new one starts.
    platform::ui::TerminationSignals endOnSignal([&](int number) {
      endedBy = number;
      form.close();
      QCoreApplication::exit(0);
    });
    form.show();
    if (started) QTimer::singleShot(0, &form, [&] { started(form); });
    status = app.exec();
    // A signal that came when the loop no longer took it ends the program all the same.
    const int late = endOnSignal.restore();
    if (endedBy == 0) endedBy = late;
  }
  return endedBy != 0 ? EndBySignal(endedBy) : status;
}
