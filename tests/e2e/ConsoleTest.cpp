// The whole console against the module simulator on a pseudo-terminal, through the system's real
// serial devices: the operator's clicks and keys on the window, the module's answers on the line.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <chrono>
#include <memory>

#include "E2ESupport.h"
#include "console/TForm1.h"
#include "console/Texts.h"
#include "fixtures/BoxOperator.h"
#include "fixtures/TestLockFolder.h"
#include "platform/chart/TChart.h"
#include "protocol/CommandEncoder.h"
#include "sensor-sim/SensorSimulator.h"
#include "serial/LinkTexts.h"
#include "ui_TForm1.h"

using console::text::Q;
using platform::chart::ChartAxis;
using platform::chart::ChartSeries;
using sensorsim::Command;
using sensorsim::SensorSimulator;
using sensorsim::SimulatorOptions;

namespace {

constexpr int kDeadlineMs = 20000;
// Auto-send every 50 ms needs about 10 s for 200 points; a slow machine gets much longer.
constexpr int kLongDeadlineMs = 120000;
constexpr auto kMustReturn = std::chrono::seconds(20);

// 291 is 29.1 cm: the frame 5A 5A 45 02 01 23 1F.
constexpr std::uint16_t kDistance = 291;
const QString kDistanceLine = "5A5A450201231F";
const QString kAddressLine = "5A5A150200E0AB";  // the factory address E0

SimulatorOptions Distance(std::uint16_t value) {
  SimulatorOptions options;
  options.distance = value;
  return options;
}

SimulatorOptions Rate(double reportsPerSecond) {
  SimulatorOptions options;
  options.rateHz = reportsPerSecond;
  return options;
}

long long Number(const QLabel* label) { return label->text().toLongLong(); }

class Console : public testing::Test {
 protected:
  void SetUp() override {
    form = std::make_unique<TForm1>(std::make_unique<e2e::NoPorts>(), fixtures::TestComm());
    ui = form->ui.get();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get(), kDeadlineMs));
  }

  void TearDown() override {
    // Closing the window with the port open closes it first; that must return, streaming or not.
    e2e::Watchdog dog("closing the window", kMustReturn);
    form->close();
    form.reset();
  }

  static std::unique_ptr<SensorSimulator> StartSimulator(SimulatorOptions options = {}) {
    if (!options.distance) options.distance = kDistance;
    auto sim = std::make_unique<SensorSimulator>();
    if (!sim->start(options)) return nullptr;
    return sim;
  }

  // Types the device path into the port box and presses the open button.
  void Open(const SensorSimulator& sim) {
    QLineEdit* edit = ui->ComboBox1->lineEdit();
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, QString::fromStdString(sim.devicePath()));
    ASSERT_EQ(ui->ComboBox1->currentText().toStdString(), sim.devicePath());
    QTest::mouseClick(ui->BitBtn1, Qt::LeftButton);
  }

  void CloseAndReturn() {
    e2e::Watchdog dog("the close button", kMustReturn);
    QTest::mouseClick(ui->Button1, Qt::LeftButton);
  }

  // Steps onto preset i of the command box with an arrow key, as the operator would.
  void PickPreset(int i) {
    QComboBox* box = ui->ComboBox3;
    box->setFocus();
    box->setCurrentIndex(i == 0 ? 1 : i - 1);
    QTest::keyClick(box, i == 0 ? Qt::Key_Up : Qt::Key_Down);
    ASSERT_EQ(box->currentIndex(), i);
    ASSERT_EQ(box->currentText(), Q(protocol::kPresetCommands[static_cast<std::size_t>(i)]));
  }

  void Click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

  // Runs the event loop until the RX read-out reaches n bytes.
  bool WaitForRx(long long n, int deadline = kDeadlineMs) {
    return QTest::qWaitFor([&] { return Number(ui->Label10) >= n; }, deadline);
  }

  static bool WaitForCommands(const SensorSimulator& sim, std::size_t n) {
    return QTest::qWaitFor([&] { return sim.commands().size() >= n; }, kDeadlineMs);
  }

  // Handles every event already posted, such as notifications queued before a close.
  static void Drain() {
    for (int i = 0; i < 3; ++i) {
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents();
    }
  }

  // Sends the command box until the distance read-out shows text. The decoder keeps a frame
  // that a close cut short and completes it with the next bytes, whichever port they come from,
  // so after a close mid-stream the first answers (up to 91 bytes) can go into that frame.
  bool SendUntilDistance(const QString& text) {
    for (int i = 0; i < 20 && ui->Label4->text() != text; ++i) {
      const long long rx = Number(ui->Label10);
      Click(ui->Button2);
      if (!WaitForRx(rx + 7)) return false;
    }
    return ui->Label4->text() == text;
  }

  ChartSeries& Series() { return ui->Chart1->Series1(); }
  // The memo's text, with the dump that waits for its next refresh inserted.
  QString MemoText() {
    form->FlushDump();
    return ui->Memo1->toPlainText();
  }
  ChartAxis& Bottom() { return ui->Chart1->BottomAxis(); }

  e2e::BoxRecorder boxes;
  std::unique_ptr<TForm1> form;
  Ui::TForm1* ui = nullptr;
};

TEST_F(Console, OpenSendAndReadOuts) {
  auto sim = StartSimulator();
  ASSERT_TRUE(sim);

  // Nothing goes out before the port is open.
  Click(ui->Button2);
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, Q(console::text::kPortNotOpen));
  EXPECT_EQ(ui->Label9->text(), "0");

  Open(*sim);
  EXPECT_FALSE(ui->BitBtn1->isEnabled());
  EXPECT_EQ(boxes.shown.size(), 1u);

  // Preset 1 asks for one distance: 4 bytes out, one 7-byte frame back.
  PickPreset(1);
  Click(ui->Button2);
  ASSERT_TRUE(WaitForRx(7));
  EXPECT_EQ(ui->Label4->text(), "291");
  EXPECT_EQ(ui->Label9->text(), "4");
  EXPECT_EQ(ui->Label10->text(), "7");
  ASSERT_TRUE(WaitForCommands(*sim, 1));
  EXPECT_EQ(sim->commands()[0], (Command{0xA5, 0x56, 0x01, 0xFC}));

  // Preset 0 asks for the IIC address.
  PickPreset(0);
  Click(ui->Button2);
  ASSERT_TRUE(WaitForRx(14));
  EXPECT_EQ(ui->Label13->text(), "E0");
  EXPECT_EQ(ui->Label9->text(), "8");
  EXPECT_EQ(ui->Label10->text(), "14");
  EXPECT_EQ(ui->Label4->text(), "291");

  // A command typed by hand goes out as typed: the module is told a new address and reports it.
  QLineEdit* edit = ui->ComboBox3->lineEdit();
  edit->selectAll();
  QTest::keyClicks(edit, "A5 57 32 2E");
  Click(ui->Button2);
  PickPreset(0);
  Click(ui->Button2);
  ASSERT_TRUE(WaitForRx(21));
  EXPECT_EQ(ui->Label13->text(), "32");
  EXPECT_EQ(ui->Label9->text(), "16");
  EXPECT_EQ(sim->state().address, 0x32);

  EXPECT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(static_cast<long long>(sim->bytesSent()), Number(ui->Label10));
}

TEST_F(Console, HexDumpShowsOneLinePerFrameWhileOn) {
  auto sim = StartSimulator();
  ASSERT_TRUE(sim);
  Open(*sim);
  PickPreset(1);

  // Off: the frame is decoded but not shown.
  Click(ui->Button2);
  ASSERT_TRUE(WaitForRx(7));
  EXPECT_EQ(MemoText(), "");

  Click(ui->Button5);
  EXPECT_EQ(ui->Button5->text(), Q(console::text::kDumpOn));
  for (int i = 0; i < 3; ++i) {
    Click(ui->Button2);
    ASSERT_TRUE(WaitForRx(7 * (i + 2)));
  }
  PickPreset(0);
  Click(ui->Button2);
  ASSERT_TRUE(WaitForRx(35));
  EXPECT_EQ(MemoText(), kDistanceLine + "\n" + kDistanceLine + "\n" + kDistanceLine + "\n" + kAddressLine + "\n");

  // Off again: later frames leave the memo as it was.
  Click(ui->Button5);
  Click(ui->Button2);
  ASSERT_TRUE(WaitForRx(42));
  EXPECT_EQ(MemoText().count('\n'), 4);
  EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(Console, AutoSendPlotsScrollsTheChartAndClearResets) {
  auto sim = StartSimulator();
  ASSERT_TRUE(sim);
  Open(*sim);
  PickPreset(0);
  Click(ui->Button2);
  ASSERT_TRUE(WaitForRx(7));
  ASSERT_EQ(ui->Label13->text(), "E0");

  Click(ui->Button5);
  Click(ui->BitBtn2);
  EXPECT_EQ(ui->BitBtn2->text(), Q(console::text::kPlotOn));
  PickPreset(1);
  QLineEdit* period = ui->ComboBox4->lineEdit();
  period->selectAll();
  QTest::keyClicks(period, "50");
  Click(ui->Button4);
  EXPECT_EQ(ui->Button4->text(), Q(console::text::kAutoSendOn));

  // Each tick asks for one distance; after 200 points the horizontal view slides along.
  ASSERT_TRUE(QTest::qWaitFor([&] { return Series().Count() > 210; }, kLongDeadlineMs)) << Series().Count();
  Click(ui->Button4);
  EXPECT_EQ(ui->Button4->text(), Q(console::text::kAutoSendOff));
  // Every command sent so far (the address query and the ticks) has its answer on the window.
  const auto commands = static_cast<std::size_t>(Number(ui->Label9) / 4);
  const std::size_t sent = commands - 1;
  ASSERT_TRUE(WaitForCommands(*sim, commands));
  ASSERT_TRUE(WaitForRx(static_cast<long long>(7 * commands)));
  EXPECT_EQ(static_cast<std::size_t>(Series().Count()), sent);
  EXPECT_EQ(Number(ui->Label10), static_cast<long long>(7 * commands));
  EXPECT_EQ(static_cast<long long>(sim->bytesSent()), Number(ui->Label10));
  EXPECT_DOUBLE_EQ(Series().MaxX(), static_cast<double>(sent - 1));
  EXPECT_FLOAT_EQ(static_cast<float>(Series().LastY()), 29.1f);
  EXPECT_GT(Bottom().Minimum(), 0.0);
  EXPECT_DOUBLE_EQ(Bottom().Maximum() - Bottom().Minimum(), 199.0);
  EXPECT_DOUBLE_EQ(Bottom().Maximum(), Series().MaxX());
  EXPECT_EQ(MemoText().count('\n'), static_cast<qsizetype>(sent));

  // The clear empties the dump, the counters and the chart; the read-outs and switches stay.
  Click(ui->Button3);
  EXPECT_EQ(MemoText(), "");
  EXPECT_EQ(ui->Label9->text(), "0");
  EXPECT_EQ(ui->Label10->text(), "0");
  EXPECT_EQ(Series().Count(), 0);
  EXPECT_DOUBLE_EQ(Bottom().Minimum(), 0.0);
  EXPECT_DOUBLE_EQ(Bottom().Maximum(), 199.0);
  EXPECT_EQ(ui->Label4->text(), "291");
  EXPECT_EQ(ui->Label13->text(), "E0");
  EXPECT_EQ(ui->Button5->text(), Q(console::text::kDumpOn));
  EXPECT_EQ(ui->BitBtn2->text(), Q(console::text::kPlotOn));

  // The next frame starts everything afresh.
  Click(ui->Button2);
  ASSERT_TRUE(WaitForRx(7));
  EXPECT_EQ(ui->Label9->text(), "4");
  EXPECT_EQ(ui->Label10->text(), "7");
  ASSERT_EQ(Series().Count(), 1);
  EXPECT_DOUBLE_EQ(Series().MaxX(), 0.0);
  EXPECT_EQ(MemoText(), kDistanceLine + "\n");
  EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(Console, CalibrateReachesTheModule) {
  auto sim = StartSimulator();
  ASSERT_TRUE(sim);
  Open(*sim);
  // The calibrate button and its value box are hidden; the operator cannot reach them.
  ASSERT_FALSE(ui->Button6->isVisible());
  EXPECT_EQ(ui->ComboBox5->currentText(), "73");
  ui->Button6->click();
  ASSERT_TRUE(WaitForCommands(*sim, 1));
  EXPECT_EQ(sim->commands()[0], (Command{0xA5, 0xB6, 0x49, 0xA4}));
  EXPECT_EQ(sim->receivedBytes(), (std::vector<std::uint8_t>{0xA5, 0xB6, 0x49, 0xA4}));
  EXPECT_EQ(sim->state().calibration, 0x49);
  EXPECT_EQ(ui->Label9->text(), "4");
  EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(Console, CloseWhileTheModuleFloodsReturnsAndTheWindowGoesOn) {
  SimulatorOptions options;
  options.flood = true;
  auto sim = StartSimulator(options);
  ASSERT_TRUE(sim);
  Click(ui->BitBtn2);
  Open(*sim);
  ASSERT_FALSE(ui->BitBtn1->isEnabled());
  ASSERT_TRUE(WaitForRx(200000)) << Number(ui->Label10) << " of " << sim->bytesSent();
  EXPECT_GT(Series().Count(), 0);

  CloseAndReturn();
  EXPECT_TRUE(ui->BitBtn1->isEnabled());
  EXPECT_EQ(ui->BitBtn2->text(), Q(console::text::kPlotOff));
  // Notifications queued before the close are dropped: nothing more is read.
  const long long rx = Number(ui->Label10);
  Drain();
  EXPECT_EQ(Number(ui->Label10), rx);
  EXPECT_LE(static_cast<std::uint64_t>(rx), sim->bytesSent());
  Click(ui->Button2);
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, Q(console::text::kPortNotOpen));

  // The same device opens again and the stream comes in again; several times over.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const long long before = Number(ui->Label10);
    QTest::mouseClick(ui->BitBtn1, Qt::LeftButton);
    ASSERT_FALSE(ui->BitBtn1->isEnabled());
    ASSERT_TRUE(WaitForRx(before + 100000));
    CloseAndReturn();
    EXPECT_TRUE(ui->BitBtn1->isEnabled());
  }

  // Sending and receiving still work: the decoder picks the frames up from a fresh stream.
  auto quiet = StartSimulator(Distance(1234));
  ASSERT_TRUE(quiet);
  Open(*quiet);
  Click(ui->Button3);
  PickPreset(1);
  ASSERT_TRUE(SendUntilDistance("1234")) << ui->Label4->text().toStdString();
  EXPECT_EQ(Number(ui->Label9), 4 * static_cast<long long>(quiet->commands().size()));
  EXPECT_EQ(Number(ui->Label10), static_cast<long long>(quiet->bytesSent()));
  EXPECT_EQ(boxes.shown.size(), 1u);

  // Closing the window with the port open during a flood returns too (TearDown).
  CloseAndReturn();
  const long long before = Number(ui->Label10);
  Open(*sim);
  ASSERT_FALSE(ui->BitBtn1->isEnabled());
  ASSERT_TRUE(WaitForRx(before + 100000));
}

TEST_F(Console, ModuleGoneGivesOneReadErrorAndTheWindowGoesOn) {
  auto sim = StartSimulator(Rate(200));
  ASSERT_TRUE(sim);
  Open(*sim);
  PickPreset(2);  // the module reports by itself from now on
  Click(ui->Button2);
  ASSERT_TRUE(WaitForRx(70));

  sim->closeFarEnd();
  const QString readError = Q(serial::kTextReadFileError);
  ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.count(readError) > 0; }, kDeadlineMs));
  // The port still counts as open until the operator closes it; after the close no late
  // notification can show a second box.
  EXPECT_FALSE(ui->BitBtn1->isEnabled());
  CloseAndReturn();
  Drain();
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].kind, platform::ui::BoxKind::Notice);
  EXPECT_EQ(boxes.shown[0].caption, "Notice");
  EXPECT_EQ(boxes.shown[0].text, readError);
  EXPECT_TRUE(ui->BitBtn1->isEnabled());

  // A new module on a new device: open, send, receive.
  auto next = StartSimulator(Distance(1234));
  ASSERT_TRUE(next);
  Open(*next);
  ASSERT_FALSE(ui->BitBtn1->isEnabled());
  PickPreset(1);
  ASSERT_TRUE(SendUntilDistance("1234")) << ui->Label4->text().toStdString();
  ASSERT_TRUE(WaitForCommands(*next, 1));
  EXPECT_EQ(next->commands()[0], (Command{0xA5, 0x56, 0x01, 0xFC}));
  EXPECT_EQ(boxes.shown.size(), 1u);
}

// The module goes away while auto-send runs at the default period. The operator answers each
// box with a click on the one on top and, once no box has come for several periods, reaches the
// switch and then the close button. Only a few boxes come, each takes its click, and a new open
// works afterwards.
TEST_F(Console, ModuleGoneDuringAutoSendLeavesTheOperatorInCharge) {
  auto sim = StartSimulator();
  ASSERT_TRUE(sim);
  Open(*sim);
  PickPreset(1);
  ASSERT_EQ(ui->ComboBox4->currentText(), "50");
  Click(ui->Button4);
  ASSERT_TRUE(WaitForRx(7 * 3));

  // Steps of the operator without a box before a button is reached: several periods.
  constexpr int kReachSteps = 40;
  constexpr int kMostBoxes = 3;
  const QString stopSending = Q(console::text::kAutoSendOn);
  {
    BoxOperator op(boxes);
    int quiet = 0, seen = 0;
    bool done = false;
    op.whenNoBox = [&] {
      if (op.answered + op.ignored != seen) {
        seen = op.answered + op.ignored;
        quiet = 0;
      }
      if (++quiet < kReachSteps) return;
      quiet = 0;
      if (ui->Button4->text() == stopSending)
        BoxOperator::Post([&] { OperatorClick(ui->Button4); });
      else if (!ui->BitBtn1->isEnabled())
        BoxOperator::Post([&] { OperatorClick(ui->Button1); });
      else
        done = true;
    };
    sim->closeFarEnd();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done || op.answered + op.ignored > kMostBoxes; }, kLongDeadlineMs));
    EXPECT_LE(op.answered + op.ignored, kMostBoxes);
    EXPECT_EQ(op.ignored, 0);
    if (!done) {
      // Trapped: end the ticks from code so that the test can finish.
      form->Timer1->setEnabled(false);
      ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, kLongDeadlineMs));
    }
  }
  for (const auto& box : boxes.shown) {
    EXPECT_TRUE(box.text == Q(serial::kTextSendError) || box.text == Q(serial::kTextReadFileError))
        << box.text.toStdString();
  }
  EXPECT_EQ(ui->Button4->text(), Q(console::text::kAutoSendOff));
  EXPECT_TRUE(ui->BitBtn1->isEnabled());
  const std::size_t shown = boxes.shown.size();

  // A new module on a new device: open, send, receive.
  auto next = StartSimulator(Distance(1234));
  ASSERT_TRUE(next);
  Open(*next);
  ASSERT_FALSE(ui->BitBtn1->isEnabled());
  ASSERT_TRUE(SendUntilDistance("1234")) << ui->Label4->text().toStdString();
  EXPECT_EQ(boxes.shown.size(), shown);
}

}  // namespace
