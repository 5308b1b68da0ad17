// The send button, the auto-send switch with its ticks, and the calibrate button, driven through
// the window's controls. Written bytes are read from the fake port behind the serial link.

#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>
#include <algorithm>
#include <climits>

#include "ConsoleFixture.h"
#include "console/Texts.h"
#include "platform/ui/PlatformTimer.h"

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
      {"calibrate, no number", true, "A5 55 15 0F", "abc", Button::Calibrate, BoxKind::Error,
       "'abc' is not a valid integer value.", {}},
      {"calibrate, unit after the number", true, "", "73 ", Button::Calibrate, BoxKind::Error,
       "'73 ' is not a valid integer value.", {}},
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
      {"73", 0x49, 0xA4}, {"0", 0x00, 0x5B},   {"256", 0x00, 0x5B}, {"255", 0xFF, 0x5A},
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

  // Emptying the box makes the ticks report it.
  console.ui.ComboBox3->setEditText("");
  ASSERT_TRUE(QTest::qWaitFor([&] { return console.Texts().contains(kEmpty); }, kDeadlineMs));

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
        int periods = 0;
        QTimer period;
        QObject::connect(&period, &QTimer::timeout, [&] { ++periods; });
        period.start(1);
        const bool outerOfSend = sendFirst && depth == 1;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return periods >= kHeldPeriods && (!outerOfSend || console.form->ticks > ticksBefore); },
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

    // Each later tick reports the closed port again; once the port is open, the ticks send.
    ASSERT_TRUE(QTest::qWaitFor([&] { return console.boxes.shown.size() >= boxesWhileHeld + 2; }, kDeadlineMs));
    ASSERT_TRUE(console.OpenPort());
    ASSERT_TRUE(QTest::qWaitFor([&] { return console.comm.written().size() >= 8; }, kDeadlineMs));
    console.Press(console.ui.Button4);
    for (const BoxInfo& info : console.boxes.shown) {
      EXPECT_EQ(info.kind, BoxKind::Message);
      EXPECT_EQ(info.text, kNotOpen);
    }
  }
}
