// The program block: picks the system's serial devices and port list, builds the main window on
// them, runs the event loop until the window has closed.

#include "console/TForm1.h"
#include "platform/serial/CommApi.h"
#include "platform/serial/PortList.h"
#include "platform/ui/Fonts.h"
#include "platform/ui/Guard.h"

int main(int argc, char** argv) {
  platform::ui::GuardedApplication app(argc, argv);
  platform::ui::RegisterFontSubstitutes();
  TForm1 form(platform::DefaultPortListSource(), platform::systemComm());
  form.show();
  app.exec();
  return 0;
}
