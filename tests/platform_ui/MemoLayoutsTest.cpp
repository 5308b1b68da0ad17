#include <gtest/gtest.h>

#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include "platform/ui/MemoLayouts.h"

using platform::ui::MemoLayouts;

namespace {

// Paragraphs of twelve lines each, as the hex dump writes them.
QString Paragraphs(int count) {
  QString text;
  for (int p = 0; p < count; ++p) {
    if (p > 0) text += '\n';
    for (int line = 0; line < 12; ++line) {
      if (line > 0) text += QChar::LineSeparator;
      text += QStringLiteral("5A5A45020%1%2").arg(p % 10).arg(line, 4, 10, QChar('0'));
    }
  }
  return text;
}

// A shown memo of the dump's size and width without an undo history, holding the given number of
// paragraphs. Unless told otherwise, the operator has scrolled through it from the top to the end:
// every paragraph has been laid out, and the view shows part of the last one.
struct ScrolledMemo {
  explicit ScrolledMemo(int paragraphs = 40, bool scrollThrough = true) {
    memo.setUndoRedoEnabled(false);
    // A scroll bar that comes and goes would change the width, and the memo would lay out anew.
    memo.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo.resize(633, 157);
    memo.setPlainText(Paragraphs(paragraphs));
    memo.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&memo));
    if (!scrollThrough) return;
    QScrollBar* bar = memo.verticalScrollBar();
    for (int value = 0; value < bar->maximum(); value += bar->pageStep()) ScrollTo(value);
    ScrollTo(bar->maximum());
  }
  void ScrollTo(int value) {
    memo.verticalScrollBar()->setValue(value);
    memo.viewport()->repaint();
  }
  int FirstShown() const { return memo.cursorForPosition(QPoint(0, 0)).blockNumber(); }
  // A layout that the memo keeps for a paragraph.
  static bool HoldsLayout(const QTextBlock& block) { return block.layout()->lineCount() > 0; }
  // Every paragraph counts as many lines as it shows (each line here fits the memo's width), and
  // the scroll range counts them all.
  void ExpectTrueLineCounts() const {
    int lines = 0;
    for (QTextBlock block = memo.document()->firstBlock(); block.isValid(); block = block.next()) {
      const int shown = static_cast<int>(block.text().count(QChar::LineSeparator)) + 1;
      EXPECT_EQ(block.lineCount(), shown) << "paragraph " << block.blockNumber();
      lines += shown;
    }
    EXPECT_EQ(memo.document()->lineCount(), lines);
    const QScrollBar* bar = memo.verticalScrollBar();
    EXPECT_EQ(bar->maximum() + bar->pageStep(), lines);
  }
  // The number of the line at the top of the view, from where its text starts: every line here
  // has the same length.
  int TopLine() const {
    QTextCursor top = memo.cursorForPosition(QPoint(4, memo.fontMetrics().height() / 2));
    top.movePosition(QTextCursor::StartOfLine);
    return top.position() / kLineChars;
  }
  static constexpr int kLineChars = 15;

  QPlainTextEdit memo;
  MemoLayouts layouts{memo};
};

}  // namespace

TEST(MemoLayouts, ParagraphsAboveTheViewGiveBackTheirLayoutsAndKeepTheirText) {
  // One paragraph given back is one change within a paragraph to the memo's layout; several are a
  // change over several.
  for (const int paragraphs : {3, 40}) {
    SCOPED_TRACE(paragraphs);
    ScrolledMemo m(paragraphs);
    const QString text = m.memo.toPlainText();
    const int first = m.FirstShown();
    ASSERT_EQ(first, paragraphs - 1);
    ASSERT_TRUE(ScrolledMemo::HoldsLayout(m.memo.document()->findBlockByNumber(first - 1)));

    m.layouts.ReleaseOutOfView();

    EXPECT_EQ(m.memo.toPlainText(), text);
    EXPECT_EQ(m.memo.blockCount(), paragraphs);
    EXPECT_EQ(m.FirstShown(), first);
    EXPECT_EQ(m.memo.verticalScrollBar()->value(), m.memo.verticalScrollBar()->maximum());
    // The first paragraph has no separator in front to split at and keeps its layout.
    for (QTextBlock block = m.memo.document()->firstBlock().next(); block.blockNumber() < first; block = block.next())
      ASSERT_FALSE(ScrolledMemo::HoldsLayout(block)) << "paragraph " << block.blockNumber();
    EXPECT_TRUE(ScrolledMemo::HoldsLayout(m.memo.document()->lastBlock()));
    // The paragraphs keep their counts of lines, and the scroll range with them.
    m.ExpectTrueLineCounts();

    // Scrolled back into view, a paragraph is laid out again as before.
    const QTextBlock second = m.memo.document()->findBlockByNumber(1);
    m.ScrollTo(second.firstLineNumber());
    EXPECT_EQ(second.layout()->lineCount(), 12);
    EXPECT_EQ(second.lineCount(), 12);
  }
}

TEST(MemoLayouts, TheCaretAndTheSelectionStayWhereTheyWere) {
  // Positions around the start of paragraph 5, which is given back: the end of the paragraph
  // before it, its start, the middle of its first line, and selections across the break.
  const struct {
    const char* name;
    int anchorFromStart, positionFromStart;
  } cases[] = {
      {"caret at the end of the paragraph before", -1, -1},
      {"caret at the start", 0, 0},
      {"caret inside", 7, 7},
      {"selection across the break", -5, 5},
      {"selection made backwards", 5, -5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScrolledMemo m;
    const int start = m.memo.document()->findBlockByNumber(5).position();
    QTextCursor cursor = m.memo.textCursor();
    cursor.setPosition(start + c.anchorFromStart);
    cursor.setPosition(start + c.positionFromStart, QTextCursor::KeepAnchor);
    m.memo.setTextCursor(cursor);
    const QString selected = m.memo.textCursor().selectedText();
    m.ScrollTo(m.memo.verticalScrollBar()->maximum());

    m.layouts.ReleaseOutOfView();

    ASSERT_FALSE(ScrolledMemo::HoldsLayout(m.memo.document()->findBlockByNumber(5)));
    EXPECT_EQ(m.memo.textCursor().anchor(), start + c.anchorFromStart);
    EXPECT_EQ(m.memo.textCursor().position(), start + c.positionFromStart);
    EXPECT_EQ(m.memo.textCursor().selectedText(), selected);
  }
}

TEST(MemoLayouts, ParagraphsTheOperatorScrolledBackToAreGivenBackToo) {
  // A move of the view lays out the paragraphs on its way from the old top, up to two views' worth:
  // near the new top for a short move, near the old one for a long one.
  const struct { int paragraphs, lookedAt; } cases[] = {{40, 10}, {100, 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.paragraphs);
    ScrolledMemo m(c.paragraphs);
    m.layouts.ReleaseOutOfView();
    // The operator looks at a paragraph between two releases, and returns to the end.
    m.ScrollTo(m.memo.document()->findBlockByNumber(c.lookedAt).firstLineNumber());
    ASSERT_TRUE(ScrolledMemo::HoldsLayout(m.memo.document()->findBlockByNumber(c.lookedAt)));
    m.ScrollTo(m.memo.verticalScrollBar()->maximum());

    m.layouts.ReleaseOutOfView();

    for (QTextBlock block = m.memo.document()->firstBlock().next(); block.blockNumber() < m.FirstShown();
         block = block.next())
      ASSERT_FALSE(ScrolledMemo::HoldsLayout(block)) << "paragraph " << block.blockNumber();
    m.ExpectTrueLineCounts();
  }
}

TEST(MemoLayouts, ScrollingToTheEndLaysOutOnlyWhatComesIntoView) {
  ScrolledMemo m(40, false);
  ASSERT_EQ(m.FirstShown(), 0);
  int paints = 0;
  struct PaintCounter : QObject {
    int& count;
    explicit PaintCounter(int& c) : count(c) {}
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) ++count;
      return false;
    }
  } counter(paints);
  m.memo.viewport()->installEventFilter(&counter);

  m.layouts.ScrollToEnd();

  QScrollBar* bar = m.memo.verticalScrollBar();
  EXPECT_EQ(bar->value(), bar->maximum());
  EXPECT_EQ(m.FirstShown(), 39);
  QTextCursor end(m.memo.document());
  end.movePosition(QTextCursor::End);
  EXPECT_TRUE(m.memo.viewport()->rect().contains(m.memo.cursorRect(end).center()));
  EXPECT_TRUE(QTest::qWaitFor([&] { return paints > 0; }));
  // The first paragraph was in view before; those in between never were.
  for (QTextBlock block = m.memo.document()->firstBlock().next(); block.blockNumber() < 39; block = block.next())
    ASSERT_FALSE(ScrolledMemo::HoldsLayout(block)) << "paragraph " << block.blockNumber();
}

// A paragraph that the view passed over unseen, or whose layout was given back, still counts all
// its lines: the scroll bar's steps move through it line by line, as through any other.
TEST(MemoLayouts, ScrollBarStepsMoveLineByLineOverParagraphsOutOfView) {
  ScrolledMemo m(40, false);
  m.layouts.ScrollToEnd();
  m.memo.viewport()->repaint();
  m.layouts.ReleaseOutOfView();
  m.ExpectTrueLineCounts();
  for (QTextBlock block = m.memo.document()->firstBlock().next(); block.blockNumber() < m.FirstShown();
       block = block.next())
    ASSERT_FALSE(ScrolledMemo::HoldsLayout(block)) << "paragraph " << block.blockNumber();

  QScrollBar* bar = m.memo.verticalScrollBar();
  int top = m.TopLine();
  ASSERT_EQ(top, 40 * 12 - bar->pageStep());
  while (top > 0) {
    bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    m.memo.viewport()->repaint();
    ASSERT_EQ(m.TopLine(), top - 1);
    ASSERT_EQ(bar->value(), top - 1);
    --top;
  }
  // Down again to the end, after a release of what the way up laid out.
  m.layouts.ReleaseOutOfView();
  m.ExpectTrueLineCounts();
  while (top < bar->maximum()) {
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    m.memo.viewport()->repaint();
    ASSERT_EQ(m.TopLine(), top + 1);
    ++top;
  }
}

// Text that goes in above the view, where the operator left the caret, moves the paragraphs
// below it: their layouts are still given back and every count stays true.
TEST(MemoLayouts, TextInsertedAboveTheViewKeepsTheCountsTrue) {
  ScrolledMemo m;
  m.layouts.ReleaseOutOfView();
  QTextCursor caret(m.memo.document()->findBlockByNumber(5));
  for (int batch = 0; batch < 5; ++batch) {
    caret.insertText(Paragraphs(3) + "\n");
    m.layouts.ScrollToEnd();
    m.memo.viewport()->repaint();
    m.layouts.ReleaseOutOfView();
  }
  EXPECT_EQ(m.memo.blockCount(), 40 + 15);
  m.ExpectTrueLineCounts();
  for (QTextBlock block = m.memo.document()->firstBlock().next(); block.blockNumber() < m.FirstShown();
       block = block.next())
    ASSERT_FALSE(ScrolledMemo::HoldsLayout(block)) << "paragraph " << block.blockNumber();
}

// Lines that the memo breaks, or whose width only a layout tells (tabs, characters past ASCII), are
// counted as the memo's own layout counts them.
TEST(MemoLayouts, ParagraphsOfAnyTextCountTheLinesTheMemoShows) {
  const struct {
    const char* name;
    QString (*line)(int paragraph);
  } cases[] = {
      {"a line wider than the memo", [](int) { return QString(120, QChar('F')); }},
      // From well inside the width to past it, a character more for each paragraph.
      {"lines near the width", [](int p) { return QString(55 + p, QChar('0')); }},
      {"tabs", [](int) { return QStringLiteral("5A\t5A\t45\t02\t01\t23\t1F\t5A\t5A\t45\t02"); }},
      {"characters past ASCII", [](int) { return QString(70, QChar(0x8DDD)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QString text;
    for (int p = 0; p < 60; ++p) {
      if (p > 0) text += '\n';
      for (int line = 0; line < 4; ++line) text += (line > 0 ? QString(QChar::LineSeparator) : QString()) + c.line(p);
    }
    // The counts of the memo's own layout, every paragraph laid out.
    ScrolledMemo reference(0, false);
    reference.memo.setPlainText(text);
    auto& layout = *qobject_cast<QPlainTextDocumentLayout*>(reference.memo.document()->documentLayout());
    for (QTextBlock block = reference.memo.document()->firstBlock(); block.isValid(); block = block.next())
      layout.ensureBlockLayout(block);
    emit layout.documentSizeChanged(layout.documentSize());

    ScrolledMemo m(0, false);
    m.memo.setPlainText(text);
    m.layouts.ScrollToEnd();
    m.memo.viewport()->repaint();
    m.layouts.ReleaseOutOfView();

    const QTextDocument& expected = *reference.memo.document();
    const QTextDocument& actual = *m.memo.document();
    ASSERT_EQ(actual.blockCount(), expected.blockCount());
    for (int p = 0; p < expected.blockCount(); ++p)
      ASSERT_EQ(actual.findBlockByNumber(p).lineCount(), expected.findBlockByNumber(p).lineCount())
          << "paragraph " << p;
    EXPECT_EQ(actual.lineCount(), expected.lineCount());
    EXPECT_EQ(m.memo.verticalScrollBar()->maximum(), reference.memo.verticalScrollBar()->maximum());
  }
}
