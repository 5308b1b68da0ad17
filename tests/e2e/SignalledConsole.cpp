// The console as the program runs it (ConsoleMain), with the port that the test names opened, for
// the tests that end the program by a signal. Usage: signalled_console LOCKFOLDER DEVICE [box |
// late SIGNAL]. The port's lock file goes to LOCKFOLDER.
// Prints "open" on a line of its own once the port is open; with "box", only once a message
// dialog is on screen as well (an empty command box sent), so that its event loop runs. With
// "late", it then closes the window and raises the signal (a number) once the event loop has
// ended. Prints "not open" when the port does not open, and "box: TEXT" for any other box, which
// it closes.

#include <signal.h>

#include <QCoreApplication>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/ConsoleMain.h"
#include "console/TForm1.h"
#include "console/Texts.h"
#include "platform/ui/Boxes.h"
#include "ui_TForm1.h"

namespace {

void Report(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string lockFolder = argv[1];
  const std::string device = argv[2];
  const std::string mode = argc > 3 ? argv[3] : "";
  const bool withBox = mode == "box";
  const int lateSignal = mode == "late" && argc > 4 ? std::atoi(argv[4]) : 0;
  return ConsoleMain(argc, argv, lockFolder, [&](TForm1& form) {
    using console::text::Q;
    platform::ui::SetBoxHook([withBox](const platform::ui::BoxInfo& info, QMessageBox& box) {
      if (withBox && info.text == Q(console::text::kBufferEmpty)) return Report("open");  // stays up
      Report("box: " + info.text.toStdString());
      box.accept();
    });
    form.ui->ComboBox1->setEditText(QString::fromStdString(device));
    form.ui->BitBtn1->click();
    if (form.ui->BitBtn1->isEnabled()) return Report("not open");
    if (lateSignal != 0) {
      // The application says it is about to quit once its event loop has returned.
      QObject::connect(qApp, &QCoreApplication::aboutToQuit, [lateSignal] { ::raise(lateSignal); });
      Report("open");
      form.close();
      return;
    }
    if (!withBox) return Report("open");
    form.ui->ComboBox3->setEditText(QString());
    form.ui->Button2->click();
  });
}
