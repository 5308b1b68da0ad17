// Test-side tool: builds the main window as the program does, reports the time from entering
// main() to the window's first paint, and saves a picture of the window.
//   window_snapshot OUT.png            the window as it starts
//   window_snapshot --live OUT.png     after a few seconds of reports from the module simulator,
//                                      with the hex dump and the chart on

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPixmap>
#include <QTimer>
#include <cstdio>

#include "console/TForm1.h"
#include "platform/serial/LockFile.h"
#include "platform/serial/PortList.h"
#include "platform/serial/SystemComm.h"
#include "platform/ui/Fonts.h"
#include "platform/ui/Guard.h"
#include "sensor-sim/SensorSimulator.h"
#include "ui_TForm1.h"

namespace {

class FirstPaint : public QObject {
 public:
  explicit FirstPaint(const QElapsedTimer& clock) : clock_(clock) {}
  qint64 elapsed = -1;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::Paint && elapsed < 0) {
      elapsed = clock_.nsecsElapsed();
      QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    }
    return QObject::eventFilter(watched, e);
  }

 private:
  const QElapsedTimer& clock_;
};

}  // namespace

int main(int argc, char** argv) {
  QElapsedTimer clock;
  clock.start();
  platform::ui::GuardedApplication app(argc, argv);
  const bool live = argc == 3 && QByteArray(argv[1]) == "--live";
  if (argc != 2 && !live) {
    std::fprintf(stderr, "usage: %s [--live] OUT.png\n", argv[0]);
    return 2;
  }
  const char* out = argv[argc - 1];
  platform::ui::RegisterFontSubstitutes();
  platform::SystemComm comm(platform::SystemLockFolder());
  TForm1 form(platform::DefaultPortListSource(), comm);
  FirstPaint probe(clock);
  if (!live) form.installEventFilter(&probe);
  form.show();
  // After a quit the application counts as closing, which stops widgets from resizing: the live
  // picture is taken without one.
  if (!live) {
    app.exec();
    std::printf("start-up to first paint: %.1f ms\n", static_cast<double>(probe.elapsed) / 1e6);
  }
  sensorsim::SensorSimulator sim;
  if (live) {
    sensorsim::SimulatorOptions options;
    options.rateHz = 100;
    if (!sim.start(options)) {
      std::fprintf(stderr, "the module simulator did not start\n");
      return 1;
    }
    Ui::TForm1& ui = *form.ui;
    ui.ComboBox1->setEditText(QString::fromStdString(sim.devicePath()));
    ui.BitBtn1->click();
    ui.Button5->click();
    ui.BitBtn2->click();
    ui.ComboBox3->setCurrentIndex(2);  // automatic output
    ui.Button2->click();
    QTimer::singleShot(3500, qApp, [&ui] {
      ui.ComboBox3->setCurrentIndex(0);  // the module's address, then a look at the dump's end
      ui.Button2->click();
    });
  }
  // Let the first activation and any late layout settle before the picture is taken.
  // A local loop: quitting the application would close the window first.
  QEventLoop settle;
  QTimer::singleShot(live ? 4000 : 200, &settle, &QEventLoop::quit);
  settle.exec();
  form.FlushDump();
  app.processEvents();
  if (!form.grab().save(QString::fromLocal8Bit(out))) {
    std::fprintf(stderr, "cannot write %s\n", out);
    return 1;
  }
  return 0;
}
