/*
 * Drives the main console window, TForm1, through Google Test with QTest input and checks its
 * layout, fonts, starting values, focus order, help and note texts, toggling captions, close
 * handling and the store button. Each test builds a fresh form through MakeForm from a list of
 * port entries and a test comm object. A test shows the form only when a check needs real
 * geometry, focus or activation, and every wait shares one ten-second deadline. Private state such
 * as the note text and the port-open flag is read, and in one test written, through TForm1Access.
 * Dialog boxes raised while a BoxRecorder lives are gathered in its shown list, so tests can
 * assert that none, or a given one, appeared.
 */
#include <gtest/gtest.h>

#include <qcustomplot.h>
#include <QAbstractItemView>
#include <QCompleter>
#include <QDesktopServices>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <optional>

#include "TestSupport.h"
#include "console/Texts.h"
#include "fixtures/TestLockFolder.h"
#include "protocol/CommandEncoder.h"
#include "ui_TForm1.h"

using console::text::Q;
using platform::PortEntry;
using platform::ui::BoxKind;

namespace {

// Upper bound in milliseconds for every wait on exposure, activation, focus or a condition.
// qWaitFor returns false once it passes, and the surrounding ASSERT or EXPECT then reports a
// failure instead of hanging.
constexpr int kDeadlineMs = 10000;

// The default entries give two ports whose data strings, not their names, become ComboBox1's
// items, as StartState and ListsThePortsAsGiven check. Callers pass their own list to test empty,
// duplicate or unreadable entries.
std::unique_ptr<TForm1> MakeForm(std::vector<PortEntry> entries = {{"p0", "/dev/ttyS0"}, {"p1", "/dev/ttyUSB0"}}) {
  return std::make_unique<TForm1>(Ports(std::move(entries)), fixtures::TestComm());
}

// Collects the item texts in index order so a whole combo box list can be compared with one
// QStringList; an empty box gives an empty list.
QStringList Items(const QComboBox* box) {
  QStringList items;
  for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
  return items;
}

// Shows the form and waits until the first activation has put a help note in place. A fatal ASSERT
// inside a void helper returns only from the helper, so the calling test goes on after a failure
// here.
void ShowAndWaitForHelp(TForm1& form) {
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form, kDeadlineMs));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !TForm1Access::NoteText(form).isEmpty(); }, kDeadlineMs));
}

// Makes the window the active one again and waits until it is.
bool Reactivate(TForm1& form) {
  // Asks for activation through both the widget and the application. Activation arrives
  // asynchronously, hence the polled wait on isActiveWindow that follows.
  form.activateWindow();
  QApplication::setActiveWindow(&form);
  return QTest::qWaitFor([&] { return form.isActiveWindow(); }, kDeadlineMs);
}

}  // namespace

// Each row gives a widget's expected class, rectangle, caption and visibility. The form is shown
// first because geometry and isVisible are only final once the window is exposed.
TEST(Form, ControlsHaveTheirPlacesCaptionsAndVisibility) {
  BoxRecorder boxes;
  auto form = MakeForm();
  Ui::TForm1& ui = *form->ui;
  struct Row {
    QWidget* widget;
    const char* className;
    QRect place;  // within the client area, or within Panel1 for its labels
    std::optional<QString> text;
    bool visible;
  };
  const QString none;
  // The last four rows are expected to be hidden, yet every row, hidden or not, must be enabled.
  const std::vector<Row> rows = {
      {ui.ComboBox1, "QComboBox", {736, 40, 105, 21}, std::nullopt, true},
      {ui.ComboBox2, "QComboBox", {736, 88, 105, 21}, std::nullopt, true},
      {ui.Label1, "QLabel", {664, 40, 68, 16}, "端口号：", true},
      {ui.Label2, "QLabel", {664, 88, 68, 16}, "波特率：", true},
      {ui.BitBtn1, "QPushButton", {856, 32, 81, 33}, "打开串口", true},
      {ui.Panel1, "QFrame", {0, 0, 633, 169}, std::nullopt, true},
      {ui.Button1, "QPushButton", {856, 80, 81, 33}, "关闭", true},
      {ui.ComboBox3, "QComboBox", {736, 128, 105, 21}, std::nullopt, true},
      {ui.Button2, "QPushButton", {856, 120, 81, 33}, "发送", true},
      {ui.Label4, "QLabel", {240, 56, 25, 48}, "", true},
      {ui.Label7, "QLabel", {48, 57, 96, 37}, "距离:", true},
      {ui.Label3, "QLabel", {494, 56, 40, 37}, "CM", true},
      {ui.Memo1, "QPlainTextEdit", {0, 172, 633, 157}, std::nullopt, true},
      {ui.Button3, "QPushButton", {672, 296, 105, 33}, "清除", true},
      {ui.Label5, "QLabel", {672, 168, 44, 20}, "T/ms:", true},
      {ui.ComboBox4, "QComboBox", {736, 168, 105, 21}, std::nullopt, true},
      {ui.Button4, "QPushButton", {856, 160, 81, 33}, Q(console::text::kAutoSendOff), true},
      {ui.Label6, "QLabel", {672, 200, 28, 20}, "TX:", true},
      {ui.Label8, "QLabel", {672, 224, 31, 20}, "RX:", true},
      {ui.Label9, "QLabel", {752, 200, 11, 20}, "0", true},
      {ui.Label10, "QLabel", {752, 224, 11, 20}, "0", true},
      {ui.Button5, "QPushButton", {672, 248, 105, 33}, Q(console::text::kDumpOff), true},
      {ui.Label11, "QLabel", {48, 136, 108, 19}, "IIC_ADDR：", true},
      {ui.StatusBar1, "QStatusBar", {0, 650, 960, 19}, std::nullopt, true},
      {ui.Chart1, "platform::chart::TChart", {0, 336, 953, 313}, std::nullopt, true},
      {ui.BitBtn2, "QPushButton", {856, 296, 81, 33}, Q(console::text::kPlotOff), true},
      {ui.Label14, "QLabel", {672, 136, 51, 16}, "指令：", true},
      {ui.BitBtn3, "QPushButton", {856, 248, 81, 33}, "Virelo淘宝官网", true},
      {ui.BitBtn4, "QPushButton", {856, 208, 81, 33}, "帮助", true},
      {ui.Label13, "QLabel", {256, 128, 19, 35}, "0", true},
      {ui.Button6, "QPushButton", {784, 232, 57, 25}, "校准", false},
      {ui.ComboBox5, "QComboBox", {768, 200, 81, 21}, std::nullopt, false},
      {ui.Edit1, "QLineEdit", {792, 272, 41, 21}, std::nullopt, false},
      {ui.Edit2, "QLineEdit", {792, 304, 41, 21}, std::nullopt, false},
  };
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get(), kDeadlineMs));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.widget->objectName().toStdString());
    EXPECT_STREQ(row.widget->metaObject()->className(), row.className);
    // Only direct children of Panel1 are measured from the panel's corner; every other widget, at
    // any depth, is mapped to the form's client area.
    const QWidget* client = row.widget->parentWidget() == ui.Panel1 ? static_cast<QWidget*>(ui.Panel1) : form.get();
    const QRect place(row.widget->mapTo(client, QPoint(0, 0)), row.widget->size());
    if (auto* label = qobject_cast<QLabel*>(row.widget)) {
      // Labels widen to their text but keep their corner and height.
      EXPECT_EQ(place.topLeft(), row.place.topLeft());
      EXPECT_EQ(place.height(), row.place.height());
      EXPECT_GE(place.width(), row.place.width());
      // The label must be wide enough for its own text. For example, a 68-pixel label whose hint
      // is 80 passes only if it has grown to at least 80.
      EXPECT_GE(place.width(), label->sizeHint().width());
    } else {
      EXPECT_EQ(place, row.place);
    }
    // std::nullopt skips the caption check. A widget that is neither a label nor a button gets no
    // text check even when a value is given.
    if (row.text) {
      if (auto* label = qobject_cast<QLabel*>(row.widget)) {
        EXPECT_EQ(label->text(), *row.text);
      }
      if (auto* button = qobject_cast<QAbstractButton*>(row.widget)) {
        EXPECT_EQ(button->text(), *row.text);
      }
    }
    EXPECT_EQ(row.widget->isVisible(), row.visible);
    EXPECT_TRUE(row.widget->isEnabled());
  }
  // No button anywhere in the form may carry an icon, including the ones not listed in the rows.
  for (QAbstractButton* button : form->findChildren<QAbstractButton*>()) EXPECT_TRUE(button->icon().isNull());
}

TEST(Form, WindowIsFixedUntitledAndPlaced) {
  auto form = MakeForm();
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get(), kDeadlineMs));
  EXPECT_TRUE(form->windowTitle().isEmpty());
  // Equal minimum and maximum sizes keep the window from being resized at all.
  EXPECT_EQ(form->size(), QSize(960, 669));
  EXPECT_EQ(form->minimumSize(), QSize(960, 669));
  EXPECT_EQ(form->maximumSize(), QSize(960, 669));
  // Frame geometry includes the window decoration, so this checks the outer corner of the window,
  // not the corner of its client area.
  EXPECT_EQ(form->frameGeometry().topLeft(), QPoint(425, 157));
  const Qt::WindowFlags flags = form->windowFlags();
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  // The global Form1 must point at the instance just built.
  EXPECT_EQ(Form1, form.get());
}

TEST(Form, FontsAndColours) {
  auto form = MakeForm();
  Ui::TForm1& ui = *form->ui;
  struct Row {
    QWidget* widget;
    const char* family;
    int pixels;
    bool bold;
    QColor text;  // invalid: the system's window-text colour
  };
  const QColor yellow(255, 255, 0), noColour;
  const std::vector<Row> rows = {
      {ui.Label7, "宋体", 37, true, yellow},
      {ui.Label3, "宋体", 37, true, yellow},
      {ui.Label4, "宋体", 48, true, yellow},
      {ui.Label13, "宋体", 35, true, yellow},
      {ui.Label11, "宋体", 19, true, yellow},
      {ui.Label1, "宋体", 16, true, noColour},
      {ui.Label2, "宋体", 16, true, noColour},
      {ui.Label14, "宋体", 16, true, noColour},
      {ui.Label5, "MS Sans Serif", 16, true, noColour},
      {ui.Label6, "MS Sans Serif", 16, true, noColour},
      {ui.Label8, "MS Sans Serif", 16, true, noColour},
      {ui.Label9, "MS Sans Serif", 16, true, noColour},
      {ui.Label10, "MS Sans Serif", 16, true, noColour},
      {ui.BitBtn3, "MS Sans Serif", 11, true, QColor(0, 0, 255)},
      {ui.BitBtn4, "MS Sans Serif", 16, true, QColor(255, 0, 0)},
      {ui.Button2, "MS Sans Serif", 11, false, noColour},
      {ui.ComboBox3, "MS Sans Serif", 11, false, noColour},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.widget->objectName().toStdString());
    // Polishing applies style and style sheet before the font and palette are read; without it,
    // styled values might not show yet.
    row.widget->ensurePolished();
    const QFont font = row.widget->font();
    EXPECT_EQ(font.family(), QString::fromUtf8(row.family));
    EXPECT_EQ(font.pixelSize(), row.pixels);
    EXPECT_EQ(font.bold(), row.bold);
    // Buttons colour their caption with ButtonText and other widgets with WindowText, so the role
    // checked depends on the widget kind.
    const QPalette::ColorRole role =
        qobject_cast<QAbstractButton*>(row.widget) ? QPalette::ButtonText : QPalette::WindowText;
    // An invalid colour in a row means the widget must follow the application palette, so the
    // expected value is read from that palette at run time.
    const QColor expected = row.text.isValid() ? row.text : QApplication::palette().color(role);
    EXPECT_EQ(row.widget->palette().color(role), expected);
  }
  // Chinese captions render with a font that has the glyphs.
  EXPECT_TRUE(QFontMetrics(ui.Label1->font()).inFontUcs4(U'端'));
  EXPECT_TRUE(QFontMetrics(ui.Label7->font()).inFontUcs4(U'距'));

  ui.Panel1->ensurePolished();
  EXPECT_EQ(ui.Panel1->frameShadow(), QFrame::Raised);
  const QImage panel = ui.Panel1->grab().toImage();
  // Samples the middle of row 20 of the panel image to check its fill. The panel's labels start at
  // y 56 or lower, so this point lies on background.
  EXPECT_EQ(panel.pixelColor(panel.width() / 2, 20), QColor(0, 128, 0));
  const QImage memo = ui.Memo1->viewport()->grab().toImage();
  // The viewport is grabbed rather than the whole memo, so the sample at 10,10 is text background
  // and not frame or scroll bar.
  EXPECT_EQ(memo.pixelColor(10, 10), QColor(255, 255, 255));
}

TEST(Form, StartState) {
  BoxRecorder boxes;
  auto form = MakeForm();
  Ui::TForm1& ui = *form->ui;
  // Building the form must raise no dialog box.
  EXPECT_TRUE(boxes.shown.empty());
  EXPECT_FALSE(TForm1Access::PortOpen(*form));
  EXPECT_TRUE(ui.BitBtn1->isEnabled());
  EXPECT_FALSE(form->Timer1->Enabled());
  EXPECT_EQ(form->Timer1->Interval(), 1000u);
  EXPECT_EQ(ui.Label4->text(), "");
  EXPECT_EQ(ui.Label13->text(), "0");
  EXPECT_TRUE(ui.Memo1->toPlainText().isEmpty());
  EXPECT_TRUE(TForm1Access::NoteText(*form).isEmpty());

  const struct {
    QComboBox* box;
    QStringList items;
    QString text;
  } boxesAtStart[] = {
      {ui.ComboBox1, {"/dev/ttyS0", "/dev/ttyUSB0"}, "/dev/ttyS0"},
      {ui.ComboBox2, {"9600", "115200"}, "9600"},
      {ui.ComboBox3, {}, "A5 55 15 0F"},
      {ui.ComboBox4, {"50", "100", "150", "200", "500", "1000"}, "50"},
      {ui.ComboBox5, {"73"}, "73"},
  };
  // ComboBox3's list comes from the protocol's preset commands, not from the table. Its row
  // therefore has an empty list, and the presets replace it in the comparison.
  QStringList presets;
  for (std::string_view preset : protocol::kPresetCommands) presets << Q(preset);
  for (const auto& row : boxesAtStart) {
    SCOPED_TRACE(row.box->objectName().toStdString());
    EXPECT_EQ(Items(row.box), row.box == ui.ComboBox3 ? presets : row.items);
    EXPECT_EQ(row.box->currentText(), row.text);
    // Every box is editable, never adds typed text to its list, and completes inline ignoring
    // case. TypingCompletesToAPresetAndShowsItsNote relies on this completion.
    EXPECT_TRUE(row.box->isEditable());
    EXPECT_EQ(row.box->insertPolicy(), QComboBox::NoInsert);
    ASSERT_NE(row.box->completer(), nullptr);
    EXPECT_EQ(row.box->completer()->completionMode(), QCompleter::InlineCompletion);
    EXPECT_EQ(row.box->completer()->caseSensitivity(), Qt::CaseInsensitive);
  }
  EXPECT_EQ(ui.Edit1->text(), "Edit1");
  EXPECT_EQ(ui.Edit2->text(), "Edit2");
  // The chart's x axis starts out spanning 200 points, 0 to 199.
  EXPECT_EQ(ui.Chart1->xAxis->range(), QCPRange(0, 199));

  EXPECT_FALSE(ui.Memo1->isReadOnly());
  EXPECT_EQ(ui.Memo1->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  EXPECT_EQ(ui.Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
}

TEST(Form, TabOrderAndFirstFocus) {
  auto form = MakeForm();
  Ui::TForm1& ui = *form->ui;
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get(), kDeadlineMs));
  EXPECT_TRUE(ui.ComboBox1->hasFocus());
  const std::vector<QWidget*> expected = {ui.ComboBox1, ui.ComboBox2, ui.BitBtn1, ui.Button1,   ui.ComboBox3,
                                          ui.Button2,   ui.Memo1,     ui.Button3, ui.ComboBox4, ui.Button4,
                                          ui.Button5,   ui.BitBtn2,   ui.BitBtn3, ui.BitBtn4};
  std::vector<QWidget*> order;
  // Walks the focus chain once round from ComboBox1. It keeps only visible widgets that accept Tab
  // focus and have no focus proxy, which are the stops Tab would land on.
  QWidget* w = ui.ComboBox1;
  do {
    if (w->isVisible() && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy()) order.push_back(w);
    w = w->nextInFocusChain();
  } while (w != ui.ComboBox1 && order.size() < 40);
  // Trimming to the expected length compares only the first 14 stops, so widgets after BitBtn4
  // don't matter. An order with fewer stops stays short and fails the comparison.
  order.resize(std::min(order.size(), expected.size()));
  EXPECT_EQ(order, expected);
}

TEST(Form, TabInTheMemoMovesFocusAndTypesNothing) {
  auto form = MakeForm();
  Ui::TForm1& ui = *form->ui;
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get(), kDeadlineMs));
  ui.Memo1->setPlainText("5A 5A 45 02 01 23 1F");
  const QString text = ui.Memo1->toPlainText();
  ui.Memo1->setFocus(Qt::OtherFocusReason);
  ASSERT_TRUE(QTest::qWaitFor([&] { return ui.Memo1->hasFocus(); }, kDeadlineMs));
  const struct {
    Qt::KeyboardModifiers modifiers;
    QWidget* next;
  } steps[] = {
      {Qt::NoModifier, ui.Button3},     // Tab: on to 清除
      {Qt::ShiftModifier, ui.Memo1},    // Shift+Tab: back to the memo
      {Qt::ShiftModifier, ui.Button2},  // and back again to 发送
  };
  // Each step presses Tab on whatever holds focus now, so one wrong move also shifts every later
  // step. The memo text must stay unchanged, which shows Tab inserts no character.
  for (const auto& step : steps) {
    QWidget* from = QApplication::focusWidget();
    ASSERT_NE(from, nullptr);
    QTest::keyClick(from, Qt::Key_Tab, step.modifiers);
    QWidget* to = QApplication::focusWidget();
    EXPECT_EQ(to ? to->objectName() : QString(), step.next->objectName())
        << "from " << from->objectName().toStdString();
    EXPECT_EQ(ui.Memo1->toPlainText(), text);
  }
}

TEST(Form, StatusBarTakesTheFormsFont) {
  auto form = MakeForm();
  Ui::TForm1& ui = *form->ui;
  // Waits for the first activation to finish before the fonts are compared.
  ShowAndWaitForHelp(*form);
  const QFont note = ui.StatusBar1->font();
  // Button1 has no font of its own: it shows the form's.
  const QFont formFont = ui.Button1->font();
  EXPECT_EQ(formFont.family(), "MS Sans Serif");
  EXPECT_EQ(formFont.pixelSize(), 11);
  EXPECT_EQ(note.family(), formFont.family());
  EXPECT_EQ(note.pixelSize(), formFont.pixelSize());
  EXPECT_EQ(note.bold(), formFont.bold());
}

TEST(Form, ReadOutLabelsWidenToTheirText) {
  auto form = MakeForm();
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get(), kDeadlineMs));
  // Label4 and Label13 on the panel and Label9 among the counters each get a six-digit text. Each
  // must grow to its size hint while its corner and height stay put, and the width is waited for
  // because the resize may come later.
  for (QLabel* label : {form->ui->Label4, form->ui->Label13, form->ui->Label9}) {
    SCOPED_TRACE(label->objectName().toStdString());
    const QPoint corner = label->pos();
    const int height = label->height();
    label->setText("123456");
    EXPECT_TRUE(QTest::qWaitFor([&] { return label->width() >= label->sizeHint().width(); }, kDeadlineMs));
    EXPECT_EQ(label->pos(), corner);
    EXPECT_EQ(label->height(), height);
  }
}

TEST(FormCreate, ListsThePortsAsGiven) {
  struct Case {
    const char* name;
    std::vector<PortEntry> entries;
    QStringList items;
    QString text;
  };
  // The last case keeps an empty string as an item and cuts data at the first zero byte: the
  // nine-byte string holds COM3, a zero and more, and only COM3 appears. The current text follows
  // the first item, so it is empty there.
  const std::vector<Case> cases = {
      {"no ports", {}, {}, ""},
      {"equal data twice",
       {{"a", "/dev/ttyUSB0"}, {"b", "/dev/ttyUSB0"}},
       {"/dev/ttyUSB0", "/dev/ttyUSB0"},
       "/dev/ttyUSB0"},
      {"order kept, names not shown",
       {{"z", "/dev/ttyS3"}, {"a", "/dev/ttyACM0"}},
       {"/dev/ttyS3", "/dev/ttyACM0"},
       "/dev/ttyS3"},
      {"empty and zero-cut data", {{"e", ""}, {"n", std::string("COM3\0junk", 9)}}, {"", "COM3"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh recorder for each case, so a box from one case cannot count in another.
    BoxRecorder boxes;
    auto form = MakeForm(c.entries);
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(Items(form->ui->ComboBox1), c.items);
    EXPECT_EQ(form->ui->ComboBox1->currentText(), c.text);
    // The port list must not change the other two selections or raise a note.
    EXPECT_EQ(form->ui->ComboBox2->currentText(), "9600");
    EXPECT_EQ(form->ui->ComboBox3->currentText(), "A5 55 15 0F");
    EXPECT_TRUE(TForm1Access::NoteText(*form).isEmpty());
  }
}

TEST(FormCreate, UnreadableEntryShowsTheErrorAndSkipsTheSelections) {
  BoxRecorder boxes;
  // The middle entry has no value. The test expects one error box naming it, only the first port
  // listed, and the later selections skipped: ComboBox1 and ComboBox3 end up empty and ComboBox2
  // shows 115200 instead of 9600.
  auto form = MakeForm({{"first", "/dev/ttyS0"}, {"odd value", std::nullopt}, {"third", "/dev/ttyS2"}});
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].kind, BoxKind::Error);
  EXPECT_EQ(boxes.shown[0].text, "Invalid data type for 'odd value'");
  EXPECT_EQ(boxes.shown[0].caption, "console_test");
  EXPECT_EQ(Items(form->ui->ComboBox1), QStringList{"/dev/ttyS0"});
  EXPECT_EQ(form->ui->ComboBox1->currentText(), "");
  EXPECT_EQ(form->ui->ComboBox2->currentText(), "115200");
  EXPECT_EQ(form->ui->ComboBox3->currentText(), "");
  EXPECT_FALSE(TForm1Access::PortOpen(*form));

  // The window opens and works as usual.
  ShowAndWaitForHelp(*form);
  // Button5 still toggles after the failed start, showing the handlers are connected.
  QTest::mouseClick(form->ui->Button5, Qt::LeftButton);
  EXPECT_EQ(form->ui->Button5->text(), Q(console::text::kDumpOn));
}

TEST(Help, FirstActivationOnlyAndHelpButton) {
  BoxRecorder boxes;
  auto form = MakeForm();
  ShowAndWaitForHelp(*form);
  EXPECT_EQ(TForm1Access::NoteText(*form), Q(console::text::kHelpOnActivate));

  // The button's help text replaces the first one and stays the same on a second click.
  QTest::mouseClick(form->ui->BitBtn4, Qt::LeftButton);
  EXPECT_EQ(TForm1Access::NoteText(*form), Q(console::text::kHelpOnButton));
  QTest::mouseClick(form->ui->BitBtn4, Qt::LeftButton);
  EXPECT_EQ(TForm1Access::NoteText(*form), Q(console::text::kHelpOnButton));

  // Neither a message dialog nor an error box nor another window brings the first help back.
  platform::ui::MessageDialog("x");
  ASSERT_TRUE(Reactivate(*form));
  platform::ui::ErrorBox("y");
  ASSERT_TRUE(Reactivate(*form));
  {
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(QTest::qWaitFor([&] { return other.isActiveWindow(); }, kDeadlineMs));
  }
  ASSERT_TRUE(Reactivate(*form));
  EXPECT_EQ(TForm1Access::NoteText(*form), Q(console::text::kHelpOnButton));
  // Exactly the two boxes raised above were recorded, and none came from the form itself.
  EXPECT_EQ(boxes.shown.size(), 2u);
}

TEST(Notes, ProgramSelectionsSetNoNote) {
  auto form = MakeForm();
  // Stepping through every item, clearing the selection with index -1 and setting text, all from
  // code, must produce no note; the following tests show that operator actions do.
  for (int i = 0; i < form->ui->ComboBox3->count(); ++i) form->ui->ComboBox3->setCurrentIndex(i);
  form->ui->ComboBox3->setCurrentIndex(-1);
  form->ui->ComboBox3->setCurrentText("A5 56 01 FC");
  EXPECT_TRUE(TForm1Access::NoteText(*form).isEmpty());
}

TEST(Notes, OperatorPicksShowEachPresetsNote) {
  auto form = MakeForm();
  ShowAndWaitForHelp(*form);
  QComboBox* box = form->ui->ComboBox3;
  box->setFocus();
  // Covers the first eight presets, items 0 to 7.
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    // Select the neighbour from code (no note), then step onto item i with an arrow key.
    const bool fromBelow = i == 0;
    box->setCurrentIndex(fromBelow ? 1 : i - 1);
    QTest::keyClick(box, fromBelow ? Qt::Key_Up : Qt::Key_Down);
    EXPECT_EQ(box->currentIndex(), i);
    EXPECT_EQ(TForm1Access::NoteText(*form), Q(console::text::kCommandNotes[static_cast<std::size_t>(i)]));
  }
  // After the loop the note belongs to item 7, the last item picked.
  EXPECT_EQ(TForm1Access::NoteText(*form), QString::fromUtf8("注释：恢复出厂配置"));
}

TEST(Notes, TypingCompletesToAPresetAndShowsItsNote) {
  BoxRecorder boxes;
  auto form = MakeForm();
  ShowAndWaitForHelp(*form);
  QComboBox* box = form->ui->ComboBox3;
  QLineEdit* edit = box->lineEdit();
  box->setFocus();
  edit->selectAll();
  // Lowercase input is completed inline to a preset. The text is upper-cased before comparing
  // because the typed part may keep its lower case.
  QTest::keyClicks(edit, "a5 58 ae");
  EXPECT_EQ(edit->text().toUpper(), "A5 58 AE AB");
  const QString note4 = QString::fromUtf8("注释：设置波特率为9600 ");
  // The note for a completed preset is set through queued handling, hence the polled wait.
  EXPECT_TRUE(QTest::qWaitFor([&] { return TForm1Access::NoteText(*form) == note4; }, kDeadlineMs))
      << TForm1Access::NoteText(*form).toStdString();

  // Text that is no preset leaves the note alone (its queued handling runs in the next pass of the
  // loop), and so do dialogs and re-activation.
  edit->selectAll();
  QTest::keyClicks(edit, "A5 99");
  // One pass of the event loop lets the queued handling for the non-preset text run before the
  // note is checked.
  QCoreApplication::processEvents();
  EXPECT_EQ(TForm1Access::NoteText(*form), QString::fromUtf8("注释：设置波特率为9600 "));
  platform::ui::MessageDialog("z");
  ASSERT_TRUE(Reactivate(*form));
  EXPECT_EQ(TForm1Access::NoteText(*form), QString::fromUtf8("注释：设置波特率为9600 "));

  // The help button puts the help text in its place.
  QTest::mouseClick(form->ui->BitBtn4, Qt::LeftButton);
  EXPECT_EQ(TForm1Access::NoteText(*form), Q(console::text::kHelpOnButton));
}

TEST(Notes, MousePickFromTheList) {
  auto form = MakeForm();
  ShowAndWaitForHelp(*form);
  QComboBox* box = form->ui->ComboBox3;
  box->showPopup();
  QAbstractItemView* view = box->view();
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->isVisible(); }, kDeadlineMs));
  // Clicks the centre of row 6 in the popup's viewport. The box may update only after the popup
  // closes, so the new index is waited for.
  const QRect item = view->visualRect(view->model()->index(6, 0));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, item.center());
  ASSERT_TRUE(QTest::qWaitFor([&] { return box->currentIndex() == 6; }, kDeadlineMs));
  EXPECT_EQ(TForm1Access::NoteText(*form), QString::fromUtf8("注释：保存配置"));
}

TEST(Switches, CaptionsToggle) {
  auto form = MakeForm();
  using namespace console::text;
  const struct {
    QAbstractButton* button;
    std::string_view off, on;
  } rows[] = {{form->ui->Button5, kDumpOff, kDumpOn}, {form->ui->BitBtn2, kPlotOff, kPlotOn}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.button->objectName().toStdString());
    EXPECT_EQ(row.button->text(), Q(row.off));
    QTest::mouseClick(row.button, Qt::LeftButton);
    EXPECT_EQ(row.button->text(), Q(row.on));
    QTest::mouseClick(row.button, Qt::LeftButton);
    EXPECT_EQ(row.button->text(), Q(row.off));
    // Any other caption counts as on: the next click turns it off.
    row.button->setText("?");
    QTest::mouseClick(row.button, Qt::LeftButton);
    EXPECT_EQ(row.button->text(), Q(row.off));
  }
}

namespace {

// Counts calls to Button1Click, then runs the real handler. This only works because the base
// method is overridable, so the form's close path reaches this override.
class WatchedForm : public TForm1 {
 public:
  using TForm1::TForm1;
  int closes = 0;
  void Button1Click(QObject* Sender) override {
    ++closes;
    TForm1::Button1Click(Sender);
  }
};

}  // namespace

TEST(Closing, RunsTheCloseButtonOnlyWhileThePortCountsAsOpen) {
  for (const bool open : {false, true}) {
    SCOPED_TRACE(open);
    // No port entries, since only the open flag matters here.
    WatchedForm form(Ports({}), fixtures::TestComm());
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form, kDeadlineMs));
    // Sets the private flag directly so no real port is needed. Closing must call the close
    // button's handler once when the flag is set and not at all otherwise.
    TForm1Access::PortOpen(form) = open;
    EXPECT_TRUE(form.close());
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.closes, open ? 1 : 0);
  }
}

namespace {

// Receives URLs that QDesktopServices hands to it by slot name, so a click can be checked without
// anything being opened.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> opened;
 public slots:
  void open(const QUrl& url) { opened << url; }
};

}  // namespace

TEST(StoreButton, OpensTheConfiguredAddress) {
  BoxRecorder boxes;
  auto form = MakeForm();
  const QUrl store(QStringLiteral(SC_STORE_URL));
  ASSERT_TRUE(store.isValid());
  UrlCatcher catcher;
  // Registers the handler by scheme: every URL with the store address's scheme goes to the
  // catcher's open slot until it is unset.
  QDesktopServices::setUrlHandler(store.scheme(), &catcher, "open");
  QTest::mouseClick(form->ui->BitBtn3, Qt::LeftButton);
  // Unset right after the click, so later code in the process opens URLs of this scheme normally.
  QDesktopServices::unsetUrlHandler(store.scheme());
  // Exactly one URL must have been opened, equal to the configured address, and no box may have
  // been shown.
  EXPECT_EQ(catcher.opened, QList<QUrl>{store});
  EXPECT_TRUE(boxes.shown.empty());
}

#include "FormTest.moc"
