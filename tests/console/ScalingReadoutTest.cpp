// The two hidden scaling read-outs of the window after plotted points: Edit2 the countdowns,
// Edit1 the vertical bounds, written with the decimal separator of the default locale.

#include <gtest/gtest.h>

#include <QLocale>
#include <QTest>

#include "ConsoleFixture.h"
#include "fixtures/ReportFrames.h"

namespace {

// Sets the default locale for one test and puts the old one back.
class DefaultLocale {
 public:
  explicit DefaultLocale(const QLocale& locale) { QLocale::setDefault(locale); }
  ~DefaultLocale() { QLocale::setDefault(saved_); }
  DefaultLocale(const DefaultLocale&) = delete;
  DefaultLocale& operator=(const DefaultLocale&) = delete;

 private:
  QLocale saved_;
};

}  // namespace

TEST(ScalingReadouts, FollowEachPointInTheLocalesSeparator) {
  const struct {
    const char* name;
    QLocale locale;
    QString afterFirst;
    QString afterThird;
  } cases[] = {
      {"point", QLocale::c(), "31.00,0.00", "31.00,29.80"},
      {"comma", QLocale(QLocale::German), "31,00,0,00", "31,00,29,80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DefaultLocale locale(c.locale);
    Console console;
    QTest::mouseClick(console.ui.BitBtn2, Qt::LeftButton);  // plotting on

    // Distances 300, 305 and 298 plot 30.0, 30.5 and 29.8.
    console.Feed(fixtures::DistanceFrame(300));
    EXPECT_EQ(console.ui.Edit2->text(), "255,0");
    EXPECT_EQ(console.ui.Edit1->text(), c.afterFirst);

    console.Feed(fixtures::DistanceFrame(305));
    console.Feed(fixtures::DistanceFrame(298));
    EXPECT_EQ(console.ui.Edit2->text(), "1,2");
    EXPECT_EQ(console.ui.Edit1->text(), c.afterThird);
  }
}
