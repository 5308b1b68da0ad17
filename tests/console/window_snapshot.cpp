// Test-side tool: builds the main window as the program does, reports the time from entering
// main() to the window's first paint, and saves a picture of the window.
//   window_snapshot OUT.png

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QTimer>
#include <cstdio>

#include "console/TForm1.h"
#include "platform/ui/Fonts.h"
#include "platform/ui/Guard.h"

namespace {

class FirstPaint : public QObject {
 public:
  explicit FirstPaint(const QElapsedTimer& clock) : FClock(clock) {}
  qint64 elapsed = -1;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::Paint && elapsed < 0) {
      elapsed = FClock.nsecsElapsed();
      QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    }
    return QObject::eventFilter(watched, e);
  }

 private:
  const QElapsedTimer& FClock;
};

}  // namespace

int main(int argc, char** argv) {
  QElapsedTimer clock;
  clock.start();
  platform::ui::GuardedApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT.png\n", argv[0]);
    return 2;
  }
  platform::ui::RegisterFontSubstitutes();
  TForm1 form;
  FirstPaint probe(clock);
  form.installEventFilter(&probe);
  form.show();
  app.exec();
  std::printf("start-up to first paint: %.1f ms\n", static_cast<double>(probe.elapsed) / 1e6);
  // Let the first activation and any late layout settle before the picture is taken.
  QTimer::singleShot(200, qApp, &QCoreApplication::quit);
  app.exec();
  if (!form.grab().save(QString::fromLocal8Bit(argv[1]))) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
