// The display switches, the clear button and the hex dump in the memo, with received bytes handed
// to the window as the receive path hands them.

#include <gtest/gtest.h>

#include <qcustomplot.h>
#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QWheelEvent>

#include "ConsoleFixture.h"
#include "console/Texts.h"
#include "console/dump/DumpShaper.h"
#include "fixtures/ReportFrames.h"

using console::text::Q;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr int kDeadlineMs = 10000;

Bytes Frame(std::uint8_t type, const Bytes& data, std::uint8_t sumAdjust = 0) {
  return fixtures::ReportFrame(type, data, sumAdjust);
}

Bytes Distance(unsigned value) { return fixtures::DistanceFrame(static_cast<std::uint16_t>(value)); }

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

QString Hex(const Bytes& bytes) {
  QString text;
  for (const std::uint8_t b : bytes) text += QString("%1").arg(b, 2, 16, QChar('0')).toUpper();
  return text;
}

std::vector<double> Xs(Ui::TForm1& ui) {
  std::vector<double> xs;
  for (const QCPGraphData& point : *ui.Chart1->Series1().Graph()->data()) xs.push_back(point.key);
  return xs;
}

QCPRange XRange(Ui::TForm1& ui) { return ui.Chart1->xAxis->range(); }

const Bytes kFrame291 = Distance(291);  // 5A 5A 45 02 01 23 1F
const QString kLine291 = "5A5A450201231F\n";

}  // namespace

TEST(Switches, DumpShowsOnlyTheBatchesBetweenTwoClicks) {
  Console console;
  console.Feed(kFrame291 + Bytes{0x00});
  QTest::mouseClick(console.ui.Button5, Qt::LeftButton);
  // The dump starts with the next batch, here in the middle of a frame.
  console.Feed({0x5A, 0x5A, 0x45});
  console.Feed({0x02, 0x01, 0x23, 0x1F, 0x11});
  QTest::mouseClick(console.ui.Button5, Qt::LeftButton);
  console.Feed(kFrame291);
  EXPECT_EQ(console.ui.Memo1->toPlainText(), "5A5A450201231F\n11");
  EXPECT_EQ(console.ui.Button5->text(), Q(console::text::kDumpOff));
  EXPECT_EQ(console.ui.Label10->text(), QString::number(8 + 3 + 5 + 7));
  EXPECT_EQ(console.ui.Label4->text(), "291");
}

TEST(Switches, PlottingOffLeavesNoGapInX) {
  Console console;
  QTest::mouseClick(console.ui.BitBtn2, Qt::LeftButton);
  console.Feed(Distance(10) + Distance(20) + Distance(30));
  QTest::mouseClick(console.ui.BitBtn2, Qt::LeftButton);
  console.Feed(Distance(40) + Distance(50));
  EXPECT_EQ(console.ui.Label4->text(), "50");
  EXPECT_EQ(TForm1Access::Decoder(*console.form).PointCount(), 3);
  QTest::mouseClick(console.ui.BitBtn2, Qt::LeftButton);
  console.Feed(Distance(60));
  EXPECT_EQ(Xs(console.ui), (std::vector<double>{0, 1, 2, 3}));
  EXPECT_DOUBLE_EQ(console.ui.Chart1->Series1().LastY(), 6.0);
}

TEST(Clear, ResetsDumpCountersAndChartAndKeepsTheRest) {
  Console console;
  Ui::TForm1& ui = console.ui;
  ASSERT_TRUE(console.OpenPort());
  console.Press(ui.Button2);
  ASSERT_EQ(ui.Label9->text(), "4");
  console.Press(ui.Button5);
  console.Press(ui.BitBtn2);
  // More than 400 points, in batches, so that the view has scrolled well past 199.
  for (int batch = 0; batch < 9; ++batch) {
    Bytes bytes;
    for (int i = 0; i < 50; ++i) bytes = bytes + Distance(1000 + static_cast<unsigned>((batch * 50 + i) % 37) * 10);
    console.Feed(bytes);
  }
  console.Feed(Frame(0x15, {0x00, 0xE0}));
  ASSERT_EQ(ui.Chart1->Series1().Count(), 450);
  ASSERT_EQ(XRange(ui), QCPRange(250, 449));
  ASSERT_FALSE(ui.Memo1->toPlainText().isEmpty());

  const QString distance = ui.Label4->text(), address = ui.Label13->text();
  const QString edit1 = ui.Edit1->text(), edit2 = ui.Edit2->text();
  const QCPRange vertical = ui.Chart1->yAxis->range();
  ASSERT_EQ(address, "E0");

  console.Press(ui.Button3);
  EXPECT_TRUE(ui.Memo1->toPlainText().isEmpty());
  EXPECT_EQ(ui.Label9->text(), "0");
  EXPECT_EQ(TForm1Access::TxCount(*console.form), 0);
  EXPECT_EQ(ui.Label10->text(), "0");
  EXPECT_EQ(TForm1Access::Decoder(*console.form).RxCount(), 0);
  EXPECT_EQ(ui.Chart1->Series1().Count(), 0);
  EXPECT_EQ(TForm1Access::Decoder(*console.form).PointCount(), 0);
  const console::ChartScaling& scaling = TForm1Access::Scaling(*console.form);
  EXPECT_EQ(scaling.RecentPos, 0);
  EXPECT_EQ(scaling.MaxCountdown, 0);
  EXPECT_EQ(scaling.MinCountdown, 0);
  for (const double v : scaling.RecentValues) ASSERT_EQ(v, 0.0);
  EXPECT_EQ(XRange(ui), QCPRange(0, 199));

  EXPECT_EQ(ui.Label4->text(), distance);
  EXPECT_EQ(ui.Label13->text(), address);
  EXPECT_EQ(ui.Edit1->text(), edit1);
  EXPECT_EQ(ui.Edit2->text(), edit2);
  EXPECT_EQ(ui.Chart1->yAxis->range(), vertical);
  EXPECT_EQ(ui.Button5->text(), Q(console::text::kDumpOn));
  EXPECT_EQ(ui.BitBtn2->text(), Q(console::text::kPlotOn));
  EXPECT_TRUE(TForm1Access::PortOpen(*console.form));
  EXPECT_TRUE(console.boxes.shown.empty());

  // The next point is at X = 0 and the next batch is dumped from the start of the memo.
  console.Feed(kFrame291);
  EXPECT_EQ(Xs(ui), std::vector<double>{0});
  EXPECT_EQ(ui.Memo1->toPlainText(), kLine291);
  EXPECT_EQ(ui.Label10->text(), "7");
}

TEST(Clear, ReturnsAnyHorizontalViewTo0To199) {
  const struct {
    const char* name;
    QCPRange view;
  } cases[] = {
      {"at start", {0, 199}},          {"scrolled far right", {5000, 5199}}, {"zoomed in", {10.5, 12.25}},
      {"panned across 0", {-120, 79}}, {"panned left of 0", {-500, -301}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Console console;
    // What the operator's pan or zoom leaves in the axis.
    console.ui.Chart1->xAxis->setRange(c.view);
    ASSERT_EQ(XRange(console.ui), c.view);
    const QCPRange vertical = console.ui.Chart1->yAxis->range();
    console.Press(console.ui.Button3);
    EXPECT_TRUE(console.boxes.shown.empty()) << console.Texts().join('|').toStdString();
    EXPECT_EQ(XRange(console.ui), QCPRange(0, 199));
    EXPECT_EQ(console.ui.Chart1->yAxis->range(), vertical);
    EXPECT_EQ(console.ui.Label9->text(), "0");
    EXPECT_EQ(console.ui.Label10->text(), "0");
  }
}

TEST(Clear, FrameSplitAcrossTheClearIsCompleted) {
  Console console;
  QTest::mouseClick(console.ui.BitBtn2, Qt::LeftButton);
  console.Feed({0x00, 0x5A, 0x5A, 0x45, 0x02});
  console.Press(console.ui.Button3);
  console.Feed({0x01, 0x23, 0x1F});
  EXPECT_EQ(console.ui.Label4->text(), "291");
  EXPECT_EQ(console.ui.Label10->text(), "3");
  EXPECT_EQ(Xs(console.ui), std::vector<double>{0});
}

TEST(Dump, OneGoodFrameALineWithTheExactDigits) {
  Console console;
  QTest::mouseClick(console.ui.Button5, Qt::LeftButton);
  const Bytes bad = Frame(0x45, {0x01, 0x23}, 1);       // checksum off by one: no mark
  const Bytes address = Frame(0x15, {0x00, 0xE0});      // 5A 5A 15 02 00 E0 AB
  const Bytes other = Frame(0x33, {0x5A, 0x0E, 0x0D});  // any good frame gets the mark
  console.Feed(kFrame291 + bad + address + other + Bytes{0x0E, 0x0D, 0x00});
  const QString text = console.ui.Memo1->toPlainText();
  EXPECT_EQ(text,
            "5A5A450201231F\n"
            "5A5A45020123205A5A150200E0AB\n"
            "5A5A33035A0E0D5F\n"
            "0E0D00");
  EXPECT_FALSE(text.contains(QChar(0x0E)));
  EXPECT_FALSE(text.contains(QChar('\r')));
  EXPECT_EQ(console.ui.Memo1->toPlainText().count('\n'), 3);

  // Every byte value as two upper-case digits, in one batch.
  console.Press(console.ui.Button3);
  Bytes all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<std::uint8_t>(b));
  console.Feed(all);
  EXPECT_EQ(console.ui.Memo1->toPlainText(), Hex(all));

  // A frame split over three batches: each batch inserts its own digits, the mark comes last.
  console.Press(console.ui.Button3);
  console.Feed({0x5A});
  console.Feed({0x5A, 0x45, 0x02, 0x01});
  EXPECT_EQ(console.ui.Memo1->toPlainText(), "5A5A450201");
  console.Feed({0x23, 0x1F});
  EXPECT_EQ(console.ui.Memo1->toPlainText(), kLine291);
}

TEST(Dump, ReplacesTheSelectionOrGoesInAtTheCaret) {
  const QString before = "AAAA\nBBBB\nCCCC";
  const struct {
    const char* name;
    int anchor, position;
    QString after;
  } cases[] = {
      {"caret at the end", 14, 14, before + kLine291},
      {"caret moved", 2, 2, "AA" + kLine291 + "AA\nBBBB\nCCCC"},
      {"selection", 5, 9, "AAAA\n" + kLine291 + "\nCCCC"},
      {"selection made backwards", 9, 5, "AAAA\n" + kLine291 + "\nCCCC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Console console;
    QTest::mouseClick(console.ui.Button5, Qt::LeftButton);
    QPlainTextEdit* memo = console.ui.Memo1;
    memo->setPlainText(before);
    QTextCursor cursor = memo->textCursor();
    cursor.setPosition(c.anchor);
    cursor.setPosition(c.position, QTextCursor::KeepAnchor);
    memo->setTextCursor(cursor);
    console.Feed(kFrame291);
    EXPECT_EQ(memo->toPlainText(), c.after);
    // The caret follows the inserted text.
    EXPECT_FALSE(memo->textCursor().hasSelection());
    EXPECT_EQ(memo->textCursor().position(), std::min(c.anchor, c.position) + kLine291.size());
  }
}

TEST(Dump, ViewScrollsToTheEndWhereverTheCaretIs) {
  Console console;
  console.form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(console.form.get(), kDeadlineMs));
  QPlainTextEdit* memo = console.ui.Memo1;
  QScrollBar* bar = memo->verticalScrollBar();
  QTest::mouseClick(console.ui.Button5, Qt::LeftButton);
  for (int i = 0; i < 100; ++i) console.Feed(kFrame291);
  ASSERT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->value(), bar->maximum());

  // The operator moves the caret to the top and scrolls there; the next batch goes in at the
  // caret, and the view still shows the end.
  memo->moveCursor(QTextCursor::Start);
  bar->setValue(0);
  console.Feed(kFrame291);
  EXPECT_EQ(bar->value(), bar->maximum());
  EXPECT_EQ(memo->textCursor().position(), kLine291.size());
  EXPECT_EQ(memo->toPlainText().count('\n'), 101);
  QTextCursor end(memo->document());
  end.movePosition(QTextCursor::End);
  EXPECT_TRUE(memo->viewport()->rect().contains(memo->cursorRect(end).center()));
}

// The dump runs for hours: lines that have scrolled out of view keep no layout in the memo.
TEST(Dump, LinesScrolledOutOfViewKeepNoLayout) {
  Console console;
  console.form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(console.form.get(), kDeadlineMs));
  QPlainTextEdit* memo = console.ui.Memo1;
  QTest::mouseClick(console.ui.Button5, Qt::LeftButton);
  // Batches of a few frames, each refresh painted, as a slow stream is.
  for (int i = 0; i < 200; ++i) {
    console.Feed(kFrame291 + kFrame291 + kFrame291);
    memo->viewport()->repaint();
  }
  EXPECT_EQ(memo->toPlainText(), kLine291.repeated(600));
  const QScrollBar* bar = memo->verticalScrollBar();
  EXPECT_EQ(bar->value(), bar->maximum());
  const int firstShown = memo->cursorForPosition(QPoint(0, 0)).blockNumber();
  ASSERT_GT(firstShown, 10);
  // The first paragraph keeps its layout; the others keep only their counts of lines, one for
  // each frame.
  for (QTextBlock block = memo->document()->firstBlock().next(); block.blockNumber() < firstShown;
       block = block.next()) {
    ASSERT_EQ(block.lineCount(), block.text().count(QChar::LineSeparator) + 1) << "paragraph " << block.blockNumber();
    ASSERT_EQ(block.layout()->lineCount(), 0) << "paragraph " << block.blockNumber();
  }
  EXPECT_EQ(memo->document()->lineCount(), 601);
}

namespace {

// The visual line at the top of the memo's view. Every dump line here is one frame of the same
// length and fits the memo's width, so a line's number follows from where its text starts.
int TopLine(QPlainTextEdit& memo, int lineChars) {
  QTextCursor top = memo.cursorForPosition(QPoint(4, memo.fontMetrics().height() / 2));
  top.movePosition(QTextCursor::StartOfLine);
  EXPECT_EQ(top.position() % lineChars, 0);
  return top.position() / lineChars;
}

}  // namespace

// Each notch of the wheel moves the view by the same number of lines through the whole dump, up
// and down, lines that have given back their layouts and lines the view passed over included, and
// the scroll range counts every line; also for a dump that starts again after the clear.
TEST(Dump, TheWheelMovesLineByLineThroughTheWholeDump) {
  Console console;
  console.form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(console.form.get(), kDeadlineMs));
  QPlainTextEdit* memo = console.ui.Memo1;
  QScrollBar* bar = memo->verticalScrollBar();
  const auto lineChars = static_cast<int>(kLine291.size());
  const int notchLines = QApplication::wheelScrollLines();
  const QPointF inside = memo->viewport()->rect().center();
  // Turns the wheel one notch, up for a positive delta, and gives the view's new top line.
  const auto turn = [&](int delta) {
    QWheelEvent wheel(inside, memo->viewport()->mapToGlobal(inside), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(memo->viewport(), &wheel);
    memo->viewport()->repaint();
    return TopLine(*memo, lineChars);
  };
  QTest::mouseClick(console.ui.Button5, Qt::LeftButton);
  // The stream at 115,200 baud: some 66 frames a refresh, each refresh painted.
  const int framesPerRefresh = 66;
  Bytes batch;
  for (int i = 0; i < framesPerRefresh; ++i) batch = batch + kFrame291;
  for (const int refreshes : {40, 15}) {
    SCOPED_TRACE(refreshes);
    if (refreshes != 40) console.Press(console.ui.Button3);
    for (int i = 0; i < refreshes; ++i) {
      console.Feed(batch);
      memo->viewport()->repaint();
    }
    const int lines = refreshes * framesPerRefresh;
    ASSERT_EQ(memo->toPlainText(), kLine291.repeated(lines));
    // The last line is the empty one after the last frame.
    EXPECT_EQ(memo->document()->lineCount(), lines + 1);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(bar->maximum() + bar->pageStep(), lines + 1);

    int top = TopLine(*memo, lineChars);
    ASSERT_EQ(top, bar->maximum());
    for (int notch = 1; top > 0; ++notch) {
      const int now = turn(120);
      ASSERT_EQ(now, std::max(0, top - notchLines)) << "notch " << notch << " up";
      ASSERT_EQ(bar->value(), now) << "notch " << notch << " up";
      top = now;
    }
    for (int notch = 1; top < bar->maximum(); ++notch) {
      const int now = turn(-120);
      ASSERT_EQ(now, std::min(bar->maximum(), top + notchLines)) << "notch " << notch << " down";
      top = now;
    }
    EXPECT_EQ(memo->document()->lineCount(), lines + 1);
    EXPECT_EQ(bar->maximum() + bar->pageStep(), lines + 1);
  }
}

TEST(Dump, BatchesBetweenRefreshesReachTheMemoWholeAndInOrder) {
  Console console;
  QTest::mouseClick(console.ui.Button5, Qt::LeftButton);
  console.Feed(kFrame291);  // the memo has just been refreshed: the next batches wait
  const Bytes address = Frame(0x15, {0x00, 0xE0});
  for (const Bytes& batch : {kFrame291, address, Distance(5)})
    console.form->ProcessReceived(batch.data(), static_cast<std::int32_t>(batch.size()));
  const QString expected = kLine291 + kLine291 + "5A5A150200E0AB\n5A5A4502000500\n";
  ASSERT_TRUE(QTest::qWaitFor([&] { return console.ui.Memo1->toPlainText() == expected; }, kDeadlineMs))
      << console.ui.Memo1->toPlainText().toStdString();

  // Text still waiting when the clear comes was received before it: it goes with the memo.
  console.form->ProcessReceived(kFrame291.data(), static_cast<std::int32_t>(kFrame291.size()));
  console.Press(console.ui.Button3);
  console.form->FlushDump();
  EXPECT_EQ(console.ui.Memo1->toPlainText(), "");
}

// Frames that arrive one per refresh each go into the memo on their own, and still end their
// paragraph once it holds its set length: a paragraph that never ended would be laid out anew,
// whole, at every insertion, for hours.
TEST(Dump, ParagraphsKeepTheirLengthWhenEachFrameIsItsOwnInsertion) {
  Console console;
  QTest::mouseClick(console.ui.Button5, Qt::LeftButton);
  const int frames = 400;
  for (int i = 0; i < frames; ++i) console.Feed(kFrame291);
  ASSERT_EQ(console.ui.Memo1->toPlainText(), kLine291.repeated(frames));

  const auto setLength = static_cast<int>(console::DumpShaper::kParagraphChars);
  const auto line = static_cast<int>(kLine291.size());
  const QTextDocument* document = console.ui.Memo1->document();
  EXPECT_GE(document->blockCount(), frames * line / (setLength + line));
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
    SCOPED_TRACE(block.blockNumber());
    const int length = block.length() - 1;  // without the paragraph's end
    EXPECT_LE(length, setLength + line);
    if (block.next().isValid()) {
      EXPECT_GE(length, setLength);
    }
  }
}

// Each read-out shows every text it can hold whole and clear of the control beside it. Hex
// letters are wider than digits: a read-out that last showed "10" shows "DD" whole, and a negative
// address shows eight digits ("FFFFDDDD" for data bytes DD DD). The byte counters show ten digits
// clear of the help button beside them.
TEST(ReadOuts, ShowTheirWidestTextsWholeAndClearOfTheirNeighbour) {
  Console console;
  Ui::TForm1& ui = console.ui;
  console.form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(console.form.get(), kDeadlineMs));
  // Not cut: the label is as wide as its text's glyphs, and as its own size hint.
  const auto whole = [](QLabel* label) {
    return label->width() >= label->fontMetrics().horizontalAdvance(label->text()) &&
           label->width() >= label->sizeHint().width();
  };

  // The address as the decoder sets it.
  for (const Bytes& data : {Bytes{0x00, 0x10}, Bytes{0x00, 0xE0}, Bytes{0x00, 0xDD}, Bytes{0xDD, 0xDD}}) {
    console.Feed(Frame(0x15, data));
    QCoreApplication::processEvents();
    EXPECT_TRUE(whole(ui.Label13)) << ui.Label13->text().toStdString();
  }
  ASSERT_EQ(ui.Label13->text(), "FFFFDDDD");

  struct Row {
    QLabel* label;
    int neighbour;  // where the next control to the right begins, in the label's parent
    std::vector<const char*> texts;
  };
  const std::vector<Row> rows = {
      {ui.Label4, ui.Label3->x(), {"0", "10", "65535", "88888"}},
      {ui.Label13, ui.Panel1->width(), {"0", "DD", "FFFFDDDD", "FFFFFFFF", "FFFF8001"}},
      {ui.Label9, ui.BitBtn4->x(), {"10", "4444444444", "8888888888"}},
      {ui.Label10, ui.BitBtn4->x(), {"10", "4444444444", "8888888888"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label->objectName().toStdString());
    for (const char* text : row.texts) {
      row.label->setText(text);
      QCoreApplication::processEvents();
      EXPECT_TRUE(whole(row.label)) << text;
      EXPECT_LT(row.label->geometry().right(), row.neighbour) << text;
    }
  }
}
