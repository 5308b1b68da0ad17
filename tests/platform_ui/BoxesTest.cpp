/*
 * Drives the UI layer's message boxes and its exception boundary through BoxRecorder. The
 * recorder's onShow callback receives each box as it opens, and its shown list records each box's
 * kind and text in call order. The callbacks close every box themselves, by accepting it or by a
 * key press. The tests check each box function's caption, icon, button, modality and owner. They
 * also check that a modal loop still dispatches queued calls and timers, and that a notice leaves
 * other windows usable. Finally, an exception that escapes a guarded slot or any event handler
 * becomes an error box, and later events are still handled.
 */
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "fixtures/WindowTestSupport.h"
#include "platform/text/Errors.h"
#include "platform/ui/Guard.h"

using platform::ui::BoxKind;

namespace {

// Upper bound for waiting on window exposure and posted events, so a stuck test fails instead of
// hanging.
constexpr int kDeadlineMs = 10000;

// Returns null unless the box has exactly one button; a box with more buttons then records an
// empty button text and fails the comparison.
QPushButton* OnlyButton(QMessageBox& box) {
  const QList<QAbstractButton*> buttons = box.buttons();
  return buttons.size() == 1 ? qobject_cast<QPushButton*>(buttons.front()) : nullptr;
}

}  // namespace

// Only the notice is captioned "Notice"; the other boxes get "platform_ui_test". Only ErrorBox
// sets the Critical icon and adds a full stop. MessageDialog and ErrorBox are application-modal
// and NoticeBox is non-modal. OwnedNoticeBox is window-modal and parented to the form it is given.
TEST(Boxes, KindsCaptionsIconsAndModality) {
  auto form = std::make_unique<QWidget>();
  struct Seen {
    QString caption, text, button;
    QMessageBox::Icon icon;
    Qt::WindowModality modality;
    QWidget* owner;
  };
  std::vector<Seen> seen;
  BoxRecorder boxes;
  boxes.onShow = [&](const platform::ui::BoxInfo&, QMessageBox& box) {
    QPushButton* ok = OnlyButton(box);
    seen.push_back({box.windowTitle(), box.text(), ok ? ok->text() : QString(), box.icon(), box.windowModality(),
                    box.parentWidget()});
    // Accepting closes the box, which lets the call that opened it return.
    box.accept();
  };
  platform::ui::MessageDialog(QString::fromUtf8("未打开串口"));
  platform::ui::ErrorBox("Boom");
  platform::ui::NoticeBox("ReadFile Error!");
  platform::ui::OwnedNoticeBox(form.get(), "No CreateThread!");

  const std::vector<Seen> expected = {
      {"platform_ui_test", QString::fromUtf8("未打开串口"), "OK", QMessageBox::NoIcon, Qt::ApplicationModal, nullptr},
      {"platform_ui_test", "Boom.", "OK", QMessageBox::Critical, Qt::ApplicationModal, nullptr},
      {"Notice", "ReadFile Error!", "OK", QMessageBox::NoIcon, Qt::NonModal, nullptr},
      {"platform_ui_test", "No CreateThread!", "OK", QMessageBox::NoIcon, Qt::WindowModal, form.get()},
  };
  ASSERT_EQ(seen.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i].caption, expected[i].caption);
    EXPECT_EQ(seen[i].text, expected[i].text);
    EXPECT_EQ(seen[i].button, expected[i].button);
    EXPECT_EQ(seen[i].icon, expected[i].icon);
    EXPECT_EQ(seen[i].modality, expected[i].modality);
    EXPECT_EQ(seen[i].owner, expected[i].owner);
  }
  const std::vector<BoxKind> kinds = {BoxKind::Message, BoxKind::Error, BoxKind::Notice, BoxKind::OwnedNotice};
  ASSERT_EQ(boxes.shown.size(), kinds.size());
  for (std::size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(boxes.shown[i].kind, kinds[i]);
}

// A fresh recorder for each key keeps the shown list at exactly one box per run.
TEST(Boxes, EnterAndEscapeCloseTheMessageDialog) {
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
    SCOPED_TRACE(key);
    BoxRecorder boxes;
    boxes.onShow = [key](const platform::ui::BoxInfo&, QMessageBox& box) { QTest::keyClick(&box, key); };
    platform::ui::MessageDialog("x");  // returns only once the key has closed it
    EXPECT_EQ(boxes.shown.size(), 1u);
  }
}

// ErrorBox shows its message after the same full-stop rule, so a trailing blank, quote or full
// stop gets none.
TEST(Boxes, ErrorBoxAddsAFullStopAfterLettersAndDigitsOnly) {
  const struct {
    const char* message;
    const char* shown;
  } cases[] = {
      {"Not enough timers available", "Not enough timers available."},
      {"'12a' is not a valid integer value", "'12a' is not a valid integer value."},
      {"Invalid data type for 'COM1'", "Invalid data type for 'COM1'"},
      {"Ends in a digit 7", "Ends in a digit 7."},
      {"Ends in a full stop.", "Ends in a full stop."},
      {"Ends in a blank ", "Ends in a blank "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    BoxRecorder boxes;
    platform::ui::ErrorBox(c.message);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, c.shown);
  }
}

// While the dialog's modal loop runs, a queued call and a 5 ms single shot must both fire. A 1 ms
// poll timer owned by the box accepts it only once both flags are set, so the dialog stays open
// until then.
TEST(Boxes, ModalLoopsKeepDispatchingPostedEventsAndTimers) {
  BoxRecorder boxes;
  bool posted = false, ticked = false;
  QObject receiver;
  boxes.onShow = [&](const platform::ui::BoxInfo&, QMessageBox& box) {
    QMetaObject::invokeMethod(
        &receiver, [&] { posted = true; }, Qt::QueuedConnection);
    QTimer::singleShot(5, &receiver, [&] { ticked = true; });
    // The QPointer keeps the poll from touching a box that is already gone; the poll timer is
    // parented to the box and goes with it.
    QPointer<QMessageBox> guard(&box);
    auto* poll = new QTimer(&box);
    QObject::connect(poll, &QTimer::timeout, &box, [&, guard] {
      if (guard && posted && ticked) guard->accept();
    });
    poll->start(1);
  };
  platform::ui::MessageDialog("wait");
  EXPECT_TRUE(posted);
  EXPECT_TRUE(ticked);
}

TEST(Boxes, NoticeLeavesTheMainWindowUsable) {
  QWidget form;
  auto* button = new QPushButton("press", &form);
  int pressed = 0;
  QObject::connect(button, &QPushButton::clicked, [&] { ++pressed; });
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form, kDeadlineMs));
  BoxRecorder boxes;
  // Starts true, so the check below also fails if onShow never ran.
  bool modalSeen = true;
  boxes.onShow = [&](const platform::ui::BoxInfo&, QMessageBox& box) {
    modalSeen = QApplication::activeModalWidget() != nullptr;
    // The operator can still use the window: a click runs its handler while the box is open.
    QTest::mouseClick(button, Qt::LeftButton);
    box.accept();
  };
  platform::ui::NoticeBox(QString::fromUtf8("串口打开失败!"));
  EXPECT_FALSE(modalSeen);
  EXPECT_EQ(pressed, 1);
  EXPECT_EQ(boxes.shown.size(), 1u);
}

// guarded turns an exception thrown by a slot into an error box. Both clicks on the failing button
// produce a box, so two boxes are expected. The working slot runs once in between.
TEST(ExceptionBoundary, HandlerErrorsShowTheErrorBoxAndTheProgramGoesOn) {
  BoxRecorder boxes;
  QPushButton failing, working;
  int worked = 0;
  QObject::connect(&failing, &QPushButton::clicked, &failing,
                   platform::ui::guarded([] { throw platform::EConvertError("'12x' is not a valid integer value"); }));
  QObject::connect(&working, &QPushButton::clicked, &working, platform::ui::guarded([&] { ++worked; }));
  QTest::mouseClick(&failing, Qt::LeftButton);
  QTest::mouseClick(&working, Qt::LeftButton);
  QTest::mouseClick(&failing, Qt::LeftButton);
  ASSERT_EQ(boxes.shown.size(), 2u);
  EXPECT_EQ(boxes.shown[0].kind, BoxKind::Error);
  EXPECT_EQ(boxes.shown[0].text, "'12x' is not a valid integer value.");
  EXPECT_EQ(worked, 1);
}

namespace {

// Throws straight out of event() for a User event, outside any guarded slot.
class ThrowingObject : public QObject {
 protected:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::User) throw platform::AxisException("Axis minimum value must be <= maximum");
    return QObject::event(e);
  }
};

}  // namespace

// The first throw arrives through the posted-event loop and the second through a direct send. A
// second box shows the boundary catches on both paths and that the first throw left delivery
// working.
TEST(ExceptionBoundary, ApplicationCatchesWhatEscapesAnyEventHandler) {
  BoxRecorder boxes;
  ThrowingObject target;
  QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.shown.empty(); }, kDeadlineMs));
  EXPECT_EQ(boxes.shown[0].kind, BoxKind::Error);
  EXPECT_EQ(boxes.shown[0].text, "Axis minimum value must be <= maximum.");
  QEvent again(QEvent::User);
  QCoreApplication::sendEvent(&target, &again);
  EXPECT_EQ(boxes.shown.size(), 2u);
}
