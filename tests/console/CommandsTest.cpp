// The send button, the auto-send switch with its ticks, and the calibrate button, driven through
// the window's controls. Written bytes are read from the fake port behind the serial link.

#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>
#include <algorithm>
#include <climits>

#include "ConsoleFixture.h"
#include "console/Texts.h"
#include "fixtures/BoxOperator.h"
#include "platform/ui/PlatformTimer.h"
#include "serial/LinkTexts.h"

using console::text::Q;
using platform::ui::BoxInfo;
using platform::ui::BoxKind;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr int kDeadlineMs = 10000;

// The system refuses every timer while this lives.
struct RefusedTimers {
  RefusedTimers() {
    platform::ui::PlatformTimer::RefuseHook() = [] { return true; };
  }
  ~RefusedTimers() { platform::ui::PlatformTimer::RefuseHook() = nullptr; }
};

const QString kNotOpen = Q(console::text::kPortNotOpen);
const QString kEmpty = Q(console::text::kBufferEmpty);
const QString kOff = Q(console::text::kAutoSendOff);
const QString kOn = Q(console::text::kAutoSendOn);

}  // namespace

TEST(Send, ChecksAndWhatReachesTheLine) {
  enum class Button { Send, Calibrate };
  struct Case {
    const char* name;
    bool open;
    const char* command;
    const char* value;
    Button button;
    std::optional<BoxKind> box;
    QString text;
    Bytes written;
  };
  const std::vector<Case> cases = {
      {"send, port closed", false, "A5 55 15 0F", "73", Button::Send, BoxKind::Message, kNotOpen, {}},
      {"calibrate, port closed", false, "A5 55 15 0F", "73", Button::Calibrate, BoxKind::Message, kNotOpen, {}},
      {"send, port closed, empty command", false, "", "73", Button::Send, BoxKind::Message, kNotOpen, {}},
      {"send, empty command", true, "", "73", Button::Send, BoxKind::Message, kEmpty, {}},
      {"calibrate, empty value", true, "A5 55 15 0F", "", Button::Calibrate, BoxKind::Message, kEmpty, {}},
      {"calibrate, empty value and command", true, "", "", Button::Calibrate, BoxKind::Message, kEmpty, {}},
      {"send, blanks only", true, "   ", "73", Button::Send, std::nullopt, {}, {}},
      {"send, no hexadecimal digit", true, " xyz - ", "73", Button::Send, std::nullopt, {}, {}},
      {"send, preset", true, "A5 55 15 0F", "73", Button::Send, std::nullopt, {}, {0xA5, 0x55, 0x15, 0x0F}},
      {"send, text as typed", true, "a5 5601fc", "73", Button::Send, std::nullopt, {}, {0xA5, 0x56, 0x01, 0xFC}},
      {"calibrate, empty command", true, "", "73", Button::Calibrate, std::nullopt, {}, {0xA5, 0xB6, 0x49, 0xA4}},
      {"calibrate, no number",
       true,
       "A5 55 15 0F",
       "abc",
       Button::Calibrate,
       BoxKind::Error,
       "'abc' is not a valid integer value.",
       {}},
      {"calibrate, unit after the number",
       true,
       "",
       "73 ",
       Button::Calibrate,
       BoxKind::Error,
       "'73 ' is not a valid integer value.",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Console console;
    if (c.open) {
      ASSERT_TRUE(console.OpenPort());
    }
    console.ui.ComboBox3->setEditText(c.command);
    console.ui.ComboBox5->setEditText(c.value);
    console.Press(c.button == Button::Send ? console.ui.Button2 : console.ui.Button6);

    if (c.box) {
      ASSERT_EQ(console.boxes.shown.size(), 1u);
      EXPECT_EQ(console.boxes.shown[0].kind, *c.box);
      EXPECT_EQ(console.boxes.shown[0].text, c.text);
      EXPECT_EQ(console.boxes.shown[0].caption, "console_test");
    } else {
      EXPECT_EQ(console.Texts(), QStringList{});
    }
    EXPECT_EQ(console.comm.written(), c.written);
    EXPECT_EQ(console.ui.Label9->text(), QString::number(c.written.size()));
    EXPECT_EQ(TForm1Access::TxCount(*console.form), static_cast<std::int64_t>(c.written.size()));
  }
}

TEST(Calibrate, ValueBecomesAFrameWithItsChecksum) {
  const struct {
    const char* value;
    std::uint8_t parameter, checksum;
  } cases[] = {
      {"73", 0x49, 0xA4}, {"0", 0x00, 0x5B},     {"256", 0x00, 0x5B},  {"255", 0xFF, 0x5A},
      {"-1", 0xFF, 0x5A}, {" +165", 0xA5, 0x00}, {"$1A5", 0xA5, 0x00}, {"-2147483648", 0x00, 0x5B},
  };
  Console console;
  ASSERT_TRUE(console.OpenPort());
  std::size_t sent = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    console.ui.ComboBox5->setEditText(c.value);
    console.Press(console.ui.Button6);
    const Bytes written = console.comm.written();
    ASSERT_EQ(written.size(), sent + 4);
    EXPECT_EQ(Bytes(written.begin() + static_cast<std::ptrdiff_t>(sent), written.end()),
              (Bytes{0xA5, 0xB6, c.parameter, c.checksum}));
    sent += 4;
    EXPECT_EQ(console.ui.Label9->text(), QString::number(sent));
  }
  EXPECT_TRUE(console.boxes.shown.empty());
}

TEST(AutoSend, TicksSendTheCommandBoxAsItIsAtEachTick) {
  Console console;
  ASSERT_TRUE(console.OpenPort());
  console.ui.ComboBox4->setEditText(" +5");  // leading blanks and a sign convert
  console.Press(console.ui.Button4);
  EXPECT_EQ(console.ui.Button4->text(), kOn);
  EXPECT_EQ(console.form->Timer1->Interval(), 5u);
  EXPECT_TRUE(console.form->Timer1->Enabled());
  // The switch sends nothing itself.
  EXPECT_TRUE(console.comm.written().empty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return console.comm.written().size() >= 12; }, kDeadlineMs));

  // An edit changes what the next tick sends.
  console.ui.ComboBox3->setEditText("A5 56 01 FC");
  const Bytes query{0xA5, 0x56, 0x01, 0xFC};
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const Bytes w = console.comm.written();
        return w.size() >= 4 && Bytes(w.end() - 4, w.end()) == query;
      },
      kDeadlineMs));
  // Every write is a whole command.
  const Bytes written = console.comm.written();
  EXPECT_EQ(written.size() % 4, 0u);
  EXPECT_EQ(console.ui.Label9->text(), QString::number(TForm1Access::TxCount(*console.form)));

  // Emptying the box makes the next tick report it, once.
  console.ui.ComboBox3->setEditText("");
  ASSERT_TRUE(QTest::qWaitFor([&] { return console.Texts().contains(kEmpty); }, kDeadlineMs));
  const int ticksAfter = console.form->ticks;
  ASSERT_TRUE(QTest::qWaitFor([&] { return console.form->ticks >= ticksAfter + 5; }, kDeadlineMs));
  EXPECT_EQ(console.boxes.shown.size(), 1u);

  console.Press(console.ui.Button4);
  EXPECT_EQ(console.ui.Button4->text(), kOff);
  EXPECT_FALSE(console.form->Timer1->Enabled());
  EXPECT_FALSE(console.form->Timer1->isArmed());
  EXPECT_EQ(console.form->Timer1->Interval(), 5u);
  for (const BoxInfo& info : console.boxes.shown) EXPECT_EQ(info.text, kEmpty);
}

TEST(AutoSend, PeriodsThatNeverTick) {
  const struct {
    const char* period;
    std::uint32_t interval;
  } cases[] = {{"0", 0u}, {"-1", 4294967295u}, {"$FFFFFFFF", 4294967295u}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.period);
    Console console;
    ASSERT_TRUE(console.OpenPort());
    console.ui.ComboBox4->setEditText(c.period);
    console.Press(console.ui.Button4);
    EXPECT_TRUE(console.boxes.shown.empty());
    EXPECT_EQ(console.form->Timer1->Interval(), c.interval);
    EXPECT_TRUE(console.form->Timer1->Enabled());
    EXPECT_EQ(console.ui.Button4->text(), kOn);
    EXPECT_FALSE(console.form->Timer1->isArmed());
    console.Press(console.ui.Button4);
    EXPECT_EQ(console.ui.Button4->text(), kOff);
    EXPECT_FALSE(console.form->Timer1->Enabled());
    EXPECT_EQ(console.form->ticks, 0);
  }
}

TEST(AutoSend, PeriodThatDoesNotConvertHalts) {
  for (const char* period : {"abc", "", "50 ", "50ms", "5.0", "2147483648"}) {
    SCOPED_TRACE(period);
    Console console;
    // A period that converted once stays in the timer.
    console.ui.ComboBox4->setEditText("7");
    console.Press(console.ui.Button4);
    console.Press(console.ui.Button4);
    ASSERT_EQ(console.form->Timer1->Interval(), 7u);

    console.ui.ComboBox4->setEditText(period);
    console.Press(console.ui.Button4);
    ASSERT_EQ(console.boxes.shown.size(), 1u);
    EXPECT_EQ(console.boxes.shown[0].kind, BoxKind::Error);
    EXPECT_EQ(console.boxes.shown[0].text, QString("'%1' is not a valid integer value.").arg(period));
    EXPECT_EQ(console.ui.Button4->text(), kOn);
    EXPECT_FALSE(console.form->Timer1->Enabled());
    EXPECT_EQ(console.form->Timer1->Interval(), 7u);

    // Halted: the next press turns the switch off, and the one after reads the period anew.
    console.Press(console.ui.Button4);
    EXPECT_EQ(console.ui.Button4->text(), kOff);
    EXPECT_FALSE(console.form->Timer1->Enabled());
    console.ui.ComboBox4->setEditText("1000");
    console.Press(console.ui.Button4);
    EXPECT_EQ(console.ui.Button4->text(), kOn);
    EXPECT_TRUE(console.form->Timer1->isArmed());
    EXPECT_EQ(console.form->Timer1->Interval(), 1000u);
    console.Press(console.ui.Button4);
  }
}

TEST(AutoSend, RefusedTimerIsReportedAndTheNextPressTurnsItOff) {
  Console console;
  console.ui.ComboBox4->setEditText("20");
  {
    RefusedTimers refused;
    console.Press(console.ui.Button4);
  }
  ASSERT_EQ(console.boxes.shown.size(), 1u);
  EXPECT_EQ(console.boxes.shown[0].kind, BoxKind::Error);
  EXPECT_EQ(console.boxes.shown[0].text, "Not enough timers available.");
  EXPECT_EQ(console.ui.Button4->text(), kOn);
  EXPECT_TRUE(console.form->Timer1->Enabled());
  EXPECT_EQ(console.form->Timer1->Interval(), 20u);
  EXPECT_FALSE(console.form->Timer1->isArmed());

  console.Press(console.ui.Button4);
  EXPECT_EQ(console.ui.Button4->text(), kOff);
  EXPECT_FALSE(console.form->Timer1->Enabled());
  EXPECT_EQ(console.boxes.shown.size(), 1u);
}

TEST(AutoSend, CloseOfAnOpenPortHaltsItAndTurnsPlottingOff) {
  Console console;
  Ui::TForm1& ui = console.ui;
  console.ui.ComboBox4->setEditText("1000");

  // A close while the port does not count as open does nothing.
  console.Press(ui.Button4);
  console.Press(ui.Button1);
  EXPECT_TRUE(console.form->Timer1->isArmed());
  console.Press(ui.Button4);

  ASSERT_TRUE(console.OpenPort());
  console.Press(ui.Button5);
  console.Press(ui.BitBtn2);
  console.Press(ui.Button4);
  ASSERT_TRUE(console.form->Timer1->isArmed());
  console.Press(ui.Button1);
  EXPECT_FALSE(TForm1Access::PortOpen(*console.form));
  EXPECT_FALSE(console.form->Timer1->Enabled());
  EXPECT_FALSE(console.form->Timer1->isArmed());
  EXPECT_EQ(ui.Button4->text(), kOn);
  EXPECT_EQ(ui.BitBtn2->text(), Q(console::text::kPlotOff));
  EXPECT_EQ(ui.Button5->text(), Q(console::text::kDumpOn));

  // Opening again does not resume it; one press shows "自动发送", the next starts it anew.
  ASSERT_TRUE(console.OpenPort());
  EXPECT_FALSE(console.form->Timer1->Enabled());
  EXPECT_EQ(ui.Button4->text(), kOn);
  console.Press(ui.Button4);
  EXPECT_EQ(ui.Button4->text(), kOff);
  ui.ComboBox4->setEditText("5");
  console.Press(ui.Button4);
  EXPECT_EQ(console.form->Timer1->Interval(), 5u);
  ASSERT_TRUE(QTest::qWaitFor([&] { return console.comm.written().size() >= 8; }, kDeadlineMs));
  console.Press(ui.Button4);
  EXPECT_TRUE(console.boxes.shown.empty());
}

TEST(AutoSend, DialogsOfTicksDoNotNest) {
  // The period is 1 ms and every box is held open for 50 periods; a box opened inside a held box
  // is held as well. Ticks still run inside the send button's dialog, whose tick then opens the
  // one box inside it; inside a tick's own dialog the timer does not tick at all, so at most one
  // tick's box is open at any time.
  constexpr int kHeldPeriods = 50;
  for (const bool sendFirst : {false, true}) {
    SCOPED_TRACE(sendFirst ? "dialog of the send button" : "dialog of a tick");
    Console console;
    console.ui.ComboBox4->setEditText("1");
    int depth = 0, maxDepth = 0, ticksInsideTickBoxes = 0;
    std::size_t boxesWhileHeld = 0;
    bool released = false;
    const int expectedDepth = sendFirst ? 2 : 1;
    console.boxes.onShow = [&](const BoxInfo&, QMessageBox& box) {
      maxDepth = std::max(maxDepth, depth + 1);
      // A box nested deeper than expected is closed at once, so that the fault ends the test fast.
      if (!released && depth < expectedDepth) {
        ++depth;
        const int ticksBefore = console.form->ticks;
        const Periods periods;
        const bool outerOfSend = sendFirst && depth == 1;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return periods.count >= kHeldPeriods && (!outerOfSend || console.form->ticks > ticksBefore); },
            kDeadlineMs));
        if (!outerOfSend) ticksInsideTickBoxes += console.form->ticks - ticksBefore;
        if (--depth == 0) {
          boxesWhileHeld = console.boxes.shown.size();
          released = true;
        }
      }
      box.accept();
    };
    console.Press(console.ui.Button4);
    if (sendFirst) console.Press(console.ui.Button2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return released; }, kDeadlineMs));
    EXPECT_EQ(maxDepth, expectedDepth);
    EXPECT_EQ(boxesWhileHeld, sendFirst ? 2u : 1u);
    EXPECT_EQ(ticksInsideTickBoxes, 0);

    // Later ticks find the port still closed and stay silent; once it is open, they send.
    const int ticksAfter = console.form->ticks;
    ASSERT_TRUE(QTest::qWaitFor([&] { return console.form->ticks >= ticksAfter + 20; }, kDeadlineMs));
    EXPECT_EQ(console.boxes.shown.size(), boxesWhileHeld);
    ASSERT_TRUE(console.OpenPort());
    ASSERT_TRUE(QTest::qWaitFor([&] { return console.comm.written().size() >= 8; }, kDeadlineMs));
    console.Press(console.ui.Button4);
    for (const BoxInfo& info : console.boxes.shown) {
      EXPECT_EQ(info.kind, BoxKind::Message);
      EXPECT_EQ(info.text, kNotOpen);
    }
  }
}

// Once a send or a read failure has closed the port handle, ticks stop asking: the failure shows
// its one box and auto-send stops ticking before the box is shown, while the switch keeps reading
// "停止发送" so that the next press turns it off. A press of the send button still reports it.
TEST(AutoSend, AFailureThatClosesThePortStopsTheTicks) {
  using serial_test::FakePort;
  using serial_test::Op;
  const QString sendError = Q(serial::kTextSendError);
  constexpr int kQuietPeriods = 20;
  struct Case {
    const char* name;
    std::function<void(Console&, FakePort&)> fail;
    BoxKind kind;
    QString text;
  };
  const std::vector<Case> cases = {
      {"write fails", [](Console&, FakePort& port) { port.script(Op::Write, 1); }, BoxKind::Message, sendError},
      {"wait for the write fails",
       [](Console&, FakePort& port) {
         port.script(Op::Write, 0, 1);
         port.script(Op::AwaitWrite, 1);
       },
       BoxKind::Message, sendError},
      {"read fails",
       [](Console& console, FakePort& port) {
         port.script(Op::Read, 1);
         port.receive({0x5A});
         QCoreApplication::postEvent(console.form.get(), new QEvent(TForm1::CommNotifyEventType()));
       },
       BoxKind::Notice, Q(serial::kTextReadFileError)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Console console;
    ASSERT_TRUE(console.OpenPort());
    const auto port = console.comm.fake.lastPort();
    console.ui.ComboBox4->setEditText("1");
    console.Press(console.ui.Button4);
    ASSERT_TRUE(QTest::qWaitFor([&] { return console.comm.written().size() >= 8; }, kDeadlineMs));

    int armedInBox = 0;
    console.boxes.onShow = [&](const BoxInfo&, QMessageBox& box) {
      armedInBox += console.form->Timer1->isArmed() ? 1 : 0;
      box.accept();
    };
    c.fail(console, *port);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !console.boxes.shown.empty(); }, kDeadlineMs));
    {
      const Periods periods;
      ASSERT_TRUE(QTest::qWaitFor([&] { return periods.count >= kQuietPeriods; }, kDeadlineMs));
    }
    ASSERT_EQ(console.boxes.shown.size(), 1u);
    EXPECT_EQ(console.boxes.shown[0].kind, c.kind);
    EXPECT_EQ(console.boxes.shown[0].text, c.text);
    EXPECT_EQ(armedInBox, 0);
    EXPECT_FALSE(console.form->Timer1->Enabled());
    EXPECT_EQ(console.ui.Button4->text(), kOn);
    EXPECT_TRUE(TForm1Access::PortOpen(*console.form));
    EXPECT_EQ(port->closeCount(), 1);

    // The send button still reports the failure.
    console.Press(console.ui.Button2);
    ASSERT_EQ(console.boxes.shown.size(), 2u);
    EXPECT_EQ(console.boxes.shown[1].text, sendError);

    // Auto-send turned on again fails on its first tick, shows that once and stops again.
    console.Press(console.ui.Button4);
    EXPECT_EQ(console.ui.Button4->text(), kOff);
    console.Press(console.ui.Button4);
    ASSERT_TRUE(QTest::qWaitFor([&] { return console.boxes.shown.size() >= 3; }, kDeadlineMs));
    {
      const Periods periods;
      ASSERT_TRUE(QTest::qWaitFor([&] { return periods.count >= kQuietPeriods; }, kDeadlineMs));
    }
    EXPECT_EQ(console.boxes.shown.size(), 3u);
    EXPECT_EQ(console.boxes.shown[2].text, sendError);
    EXPECT_EQ(armedInBox, 0);
    EXPECT_FALSE(console.form->Timer1->Enabled());
    EXPECT_EQ(port->windowUsesAfterClose(), 0);

    // Off, closed, opened anew: auto-send runs again on the new port.
    console.Press(console.ui.Button4);
    console.Press(console.ui.Button1);
    ASSERT_TRUE(console.OpenPort());
    ASSERT_NE(console.comm.fake.lastPort(), port);
    console.Press(console.ui.Button4);
    ASSERT_TRUE(QTest::qWaitFor([&] { return console.comm.written().size() >= 8; }, kDeadlineMs));
    console.Press(console.ui.Button4);
    EXPECT_EQ(console.boxes.shown.size(), 3u);
  }
}

// A failed send's dialog is open when a read failure comes: its "Notice" box lies on top of the
// dialog and must take the operator's click, then the dialog does; nothing more comes after.
TEST(AutoSend, AReadFailureBoxInsideTheSendErrorDialogTakesTheClick) {
  using serial_test::Op;
  const QString sendError = Q(serial::kTextSendError);
  Console console;
  console.form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(console.form.get(), kDeadlineMs));
  ASSERT_TRUE(console.OpenPort());
  const auto port = console.comm.fake.lastPort();
  const auto readDone = console.comm.fake.lastEvent();
  BoxOperator op(console.boxes);
  op.onShow = [&](const BoxInfo& info) {
    if (info.text != sendError || console.boxes.shown.size() != 1) return;
    port->script(Op::Read, 1);
    port->receive({0x5A});
    QEvent notify(TForm1::CommNotifyEventType());
    QCoreApplication::sendEvent(console.form.get(), &notify);
  };
  port->script(Op::Write, 1);
  console.ui.ComboBox4->setEditText("1");
  console.Press(console.ui.Button4);
  ASSERT_TRUE(QTest::qWaitFor([&] { return op.answered + op.ignored >= 2; }, kDeadlineMs));
  {
    const Periods periods;
    ASSERT_TRUE(QTest::qWaitFor([&] { return periods.count >= 20; }, kDeadlineMs));
  }
  EXPECT_EQ(console.Texts(), (QStringList{sendError, Q(serial::kTextReadFileError)}));
  EXPECT_EQ(op.ignored, 0);
  EXPECT_EQ(op.answered, 2);
  EXPECT_EQ(port->closeCount(), 1);
  EXPECT_EQ(readDone->closeCount(), 1);
  EXPECT_EQ(port->windowUsesAfterClose(), 0);

  // The operator's clicks reach the switch and the close button.
  OperatorClick(console.ui.Button4);
  EXPECT_EQ(console.ui.Button4->text(), kOff);
  OperatorClick(console.ui.Button1);
  EXPECT_FALSE(TForm1Access::PortOpen(*console.form));
  EXPECT_TRUE(console.ui.BitBtn1->isEnabled());
}

// The operator at human speed: auto-send ticks on a closed port or an empty command box. The
// operator answers the box and reaches the switch some 250 ms later, through the window system;
// no new box stands in the way. A second run of the switch reports its first box again; once the
// cause is gone the ticks send, and a cause that comes back after they sent is reported again.
TEST(AutoSend, TheOperatorReachesTheSwitchBetweenTicks) {
  enum class Cause { PortClosed, EmptyCommand };
  struct Case {
    const char* name;
    const char* period;
    Cause cause;
  };
  const Case cases[] = {
      {"port closed, 50 ms", "50", Cause::PortClosed},
      {"empty command, 50 ms", "50", Cause::EmptyCommand},
      {"port closed, 1 ms", "1", Cause::PortClosed},
      {"empty command, 1 ms", "1", Cause::EmptyCommand},
  };
  constexpr int kReachMs = 250;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Console console;
    console.form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(console.form.get(), kDeadlineMs));
    const QString text = c.cause == Cause::PortClosed ? kNotOpen : kEmpty;
    if (c.cause == Cause::EmptyCommand) {
      ASSERT_TRUE(console.OpenPort());
      console.ui.ComboBox3->setEditText("");
    }
    console.ui.ComboBox4->setEditText(c.period);
    // The operator's reach, counted in ticks rather than waited out on a clock.
    const int reachTicks = kReachMs / QString(c.period).toInt();
    BoxOperator op(console.boxes);
    const auto answerAndWait = [&](std::size_t boxes) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return op.answered + op.ignored >= static_cast<int>(boxes); }, kDeadlineMs));
      const int ticks = console.form->ticks;
      ASSERT_TRUE(QTest::qWaitFor([&] { return console.form->ticks >= ticks + reachTicks; }, kDeadlineMs));
    };

    for (std::size_t run = 1; run <= 2; ++run) {
      OperatorClick(console.ui.Button4);
      ASSERT_EQ(console.ui.Button4->text(), kOn);
      answerAndWait(run);
      OperatorClick(console.ui.Button4);
      EXPECT_EQ(console.ui.Button4->text(), kOff);
      EXPECT_FALSE(console.form->Timer1->Enabled());
      EXPECT_EQ(op.ignored, 0);
      ASSERT_EQ(console.boxes.shown.size(), run);
      EXPECT_EQ(console.boxes.shown.back().text, text);
    }

    // With the cause gone after the first box, the ticks send.
    OperatorClick(console.ui.Button4);
    answerAndWait(3);
    if (c.cause == Cause::PortClosed)
      OperatorClick(console.ui.BitBtn1);
    else
      console.ui.ComboBox3->setEditText("A5 56 01 FC");
    ASSERT_TRUE(QTest::qWaitFor([&] { return console.comm.written().size() >= 8; }, kDeadlineMs));
    // An empty command box that comes back after the ticks sent is reported again, once. (A close
    // of the port ends the run.)
    std::size_t boxes = 3;
    if (c.cause == Cause::EmptyCommand) {
      console.ui.ComboBox3->setEditText("");
      answerAndWait(++boxes);
    }
    OperatorClick(console.ui.Button4);
    EXPECT_EQ(console.ui.Button4->text(), kOff);
    EXPECT_EQ(op.ignored, 0);
    ASSERT_EQ(console.boxes.shown.size(), boxes);
    EXPECT_EQ(console.boxes.shown.back().text, text);
  }
}
