// The program block: builds the main window, runs the event loop until the window has closed.

#include "console/TForm1.h"
#include "platform/ui/Fonts.h"
#include "platform/ui/Guard.h"

int main(int argc, char** argv) {
  platform::ui::GuardedApplication app(argc, argv);
  platform::ui::RegisterFontSubstitutes();
  TForm1 form;
  form.show();
  app.exec();
  return 0;
}
