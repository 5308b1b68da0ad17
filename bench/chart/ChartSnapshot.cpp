// Renders the live chart after a run of made-up points to a PNG, for the documentation.
// Usage: chart_snapshot OUTPUT.png [POINTS] [TITLE]

#include <QApplication>
#include <QString>

#include <cstdio>
#include <cstdlib>

#include "LiveChart.h"

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.png [POINTS] [TITLE]\n", argv[0]);
    return 2;
  }
  const long points = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 300;
  LiveChart chart;
  if (argc > 3) chart.Chart().SetTitle(QString::fromUtf8(argv[3]));
  chart.Chart().resize(953, 313);
  chart.Chart().show();
  chart.Add(points > 0 ? points : 0);
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  if (!chart.Chart().grab().save(QString::fromLocal8Bit(argv[1]))) {
    std::fprintf(stderr, "could not write %s\n", argv[1]);
    return 1;
  }
  std::printf("%ld points; vertical %s; countdowns %s\n", points, chart.Texts().Edit1.c_str(),
              chart.Texts().Edit2.c_str());
  return 0;
}
