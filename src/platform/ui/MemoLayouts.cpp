#include "platform/ui/MemoLayouts.h"

#include <QFontMetricsF>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>

#include <algorithm>
#include <cstddef>

namespace platform::ui {

namespace {

// The user state of a paragraph whose layout has been given back and whose count of lines is
// known; a paragraph starts with -1.
constexpr int kReleased = 0x52454C;

// A paragraph's layout lives as long as the document's record of the paragraph. Splitting the
// paragraph at its start gives its text a new record, and removing the empty paragraph that the
// split leaves in front drops the old record with its layout. The separator that goes in is the one
// that comes out, so the text is the same and every cursor keeps its position; the document's
// buffer keeps the removed separator, two bytes a release, until the document compacts it.
// Within an edit block the cursor lays out nothing. The memo's layout is told of each release at
// once, as a change over the released paragraph and the one before it: it then forgets the layouts
// of those two and lays out nothing, where a change spanning the released paragraphs would reach
// into the view and have it laid out again. The new record is given the count of lines that the
// paragraph had. Not for the first paragraph, which has no separator in front to split at.
void Release(QTextDocument& document, QTextCursor& cursor, const QTextBlock& paragraph, int count) {
  const int start = paragraph.position();
  cursor.setPosition(start);
  cursor.insertBlock();
  cursor.deletePreviousChar();
  document.markContentsDirty(start - 1, 1);
  QTextBlock fresh = document.findBlock(start);
  fresh.setLineCount(count);
  fresh.setUserState(kReleased);
}

}  // namespace

MemoLayouts::MemoLayouts(QPlainTextEdit& memo) : QObject(&memo), memo_(memo) {
  paragraphs_ = memo.document()->blockCount();
  connect(memo.verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { ViewMoved(); });
  connect(memo.document(), &QTextDocument::contentsChange, this,
          [this](int position, int, int added) { TextChanged(position, added); });
}

// A move of the view works out how far the view moves, to scroll what it already shows, by laying
// out the paragraphs from the old top toward the new one, up to two views' worth. With updates
// off, the move only sets the new top; turning updates on again repaints the view.
void MemoLayouts::ScrollToEnd() {
  QWidget& view = *memo_.viewport();
  QScrollBar& bar = *memo_.verticalScrollBar();
  const bool updates = view.updatesEnabled();
  view.setUpdatesEnabled(false);
  scrollingToEnd_ = true;
  bar.setValue(bar.maximum());
  scrollingToEnd_ = false;
  view.setUpdatesEnabled(updates);
}

// The paragraph that the memo shows at the top. The memo keeps it by number: until the memo has
// set its scroll range after a change above the view, the scroll value may point elsewhere.
int MemoLayouts::TopParagraph() const {
  struct Memo : QPlainTextEdit {
    static QTextBlock FirstVisible(const QPlainTextEdit& memo) { return (memo.*(&Memo::firstVisibleBlock))(); }
  };
  const QTextBlock top = Memo::FirstVisible(memo_);
  return top.isValid() ? top.blockNumber() : 0;
}

int MemoLayouts::ViewLines() const {
  return memo_.viewport()->height() / std::max(1, memo_.fontMetrics().lineSpacing()) + 1;
}

// What a move lays out: the new view, and, with updates on, the way from the old top toward the
// new one (at most two views past the old top), in whole paragraphs.
void MemoLayouts::ViewMoved() {
  const int top = TopParagraph();
  if (top == top_) return;  // the count of lines above the view changed, not the view
  const int reach = 3 * ViewLines() + 3;
  if (scrollingToEnd_) {
    MayBeLaidOut(top, top + reach);
  } else {
    MayBeLaidOut(top - reach, top + reach);
    MayBeLaidOut(top_ - reach, top_ + reach);
  }
  top_ = top;
}

// A change of the text lays out the paragraph it was made in, or drops the layouts of the
// paragraphs it spans; either way their counts of lines need looking at again. Paragraphs that
// come or go move the numbers of those after them. The memo keeps the paragraph at the top of its
// view by number, so a change above the view brings other paragraphs into it.
void MemoLayouts::TextChanged(int position, int added) {
  if (releasing_) return;
  const QTextDocument& document = *memo_.document();
  const int first = document.findBlock(position).blockNumber();
  const int moved = document.blockCount() - paragraphs_;
  paragraphs_ = document.blockCount();
  if (moved != 0) {
    const auto move = [&](int& number) {
      if (number > first) number = std::max(first, number + moved);
    };
    for (Span& span : mayBeLaidOut_) {
      move(span.first);
      move(span.last);
    }
    if (first < top_) {
      const int reach = 3 * ViewLines() + 3;
      MayBeLaidOut(top_ - reach, top_ + reach);
    }
  }
  // The end of the text lies past its last paragraph.
  const QTextBlock last = document.findBlock(position + added);
  MayBeLaidOut(first, last.isValid() ? last.blockNumber() : document.blockCount() - 1);
}

void MemoLayouts::MayBeLaidOut(int first, int last) {
  const QTextDocument& document = *memo_.document();
  first = std::max(first, 0);
  last = std::min(last, document.blockCount() - 1);
  if (first > last) return;
  QTextBlock block = document.findBlockByNumber(first);
  for (int number = first; number <= last && block.isValid(); ++number, block = block.next()) block.setUserState(-1);
  // Moves of the view follow each other closely: a span that meets the last one joins it, so that
  // the list stays short between releases.
  if (!mayBeLaidOut_.empty()) {
    Span& previous = mayBeLaidOut_.back();
    if (first <= previous.last + 1 && last + 1 >= previous.first) {
      previous = {std::min(first, previous.first), std::max(last, previous.last)};
      return;
    }
  }
  mayBeLaidOut_.push_back({first, last});
}

// The layout breaks a line where the next character would pass the width. A line of characters
// whose advances, each rounded up a pixel, add up to less than the width by two of the widest
// characters is therefore never broken, and needs no layout to count as one line. 0 where the
// layout adds to every line (shown separators): then every line with text is laid out.
qreal MemoLayouts::LineRoom(const QPlainTextDocumentLayout& layout) {
  const QTextDocument& document = *memo_.document();
  const QFont font = document.defaultFont();
  if (!(font == advancesFont_) || layout.paintDevice() != advancesDevice_) {
    const QFontMetricsF metrics(font, layout.paintDevice());
    for (std::size_t c = 0; c < advances_.size(); ++c)
      advances_[c] = metrics.horizontalAdvance(QChar(static_cast<char16_t>(c))) + 1;
    widest_ = metrics.maxWidth();
    advancesFont_ = font;
    advancesDevice_ = layout.paintDevice();
  }
  const QTextOption option = document.defaultTextOption();
  if ((option.flags() & QTextOption::AddSpaceForLineAndParagraphSeparators) != 0) return 0;
  // The memo lays its text out at the view's width, or without breaking lines at all.
  const bool wrapped = memo_.lineWrapMode() == QPlainTextEdit::WidgetWidth && option.wrapMode() != QTextOption::NoWrap;
  const qreal width = wrapped ? memo_.viewport()->width() - 2 * document.documentMargin() : 1e9;
  return width - 2 * widest_;
}

int MemoLayouts::CountLines(QPlainTextDocumentLayout& layout, const QTextBlock& paragraph, qreal room) const {
  int lines = 1;
  qreal line = 0;
  const QString text = paragraph.text();
  for (const QChar c : text) {
    if (c == QChar::LineSeparator) {
      ++lines;
      line = 0;
      continue;
    }
    const char16_t code = c.unicode();
    // Tabs, other control characters and everything past ASCII go to the layout.
    if (code < 0x20 || code >= advances_.size()) {
      lines = 0;
      break;
    }
    line += advances_[code];
    if (line >= room) {
      lines = 0;
      break;
    }
  }
  if (lines > 0) return lines;
  layout.ensureBlockLayout(paragraph);
  return paragraph.lineCount();
}

// The paragraphs to look at are counted and, out of view, released one by one, in one edit block.
void MemoLayouts::ReleaseOutOfView() {
  QTextDocument& document = *memo_.document();
  auto* const layout = qobject_cast<QPlainTextDocumentLayout*>(document.documentLayout());
  if (layout == nullptr) return;
  const int last = document.blockCount() - 1;
  const int lines = ViewLines();
  top_ = TopParagraph();
  const int topLine = document.findBlockByNumber(top_).firstLineNumber();
  // Kept with their layouts: the view, and the end, which the memo lays out to set its scroll
  // range. Both are counted by lines as they stand, which is the more for lines not counted yet.
  const auto atLine = [&](int line) {
    const QTextBlock block = document.findBlockByLineNumber(std::max(0, line));
    return block.isValid() ? block.blockNumber() : last;
  };
  const Span view{top_, atLine(topLine + lines)};
  const Span end{atLine(document.lineCount() - lines), last};
  const auto kept = [&](int number) { return (number >= view.first && number <= view.last) || number >= end.first; };

  std::vector<Span> spans;
  spans.swap(mayBeLaidOut_);
  spans.push_back(view);
  spans.push_back(end);
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.first < b.first; });
  const qreal room = LineRoom(*layout);
  bool countsChanged = false;
  {
    // The layout's signals would repaint the view and reset the scroll range at each paragraph.
    const QSignalBlocker quiet(layout);
    releasing_ = true;
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    int next = 0;  // the first paragraph not looked at yet
    for (const Span& span : spans) {
      const int from = std::max(span.first, next);
      const int to = std::min(span.last, last);
      if (from > to) continue;
      next = to + 1;
      QTextBlock block = document.findBlockByNumber(from);
      for (int number = from; number <= to && block.isValid(); ++number) {
        const QTextBlock following = block.next();
        if (block.userState() != kReleased) {
          const int before = block.lineCount();
          const int count = CountLines(*layout, block, room);
          countsChanged = countsChanged || count != before;
          // The first paragraph keeps its layout.
          if (number > 0 && !kept(number))
            Release(document, cursor, block, count);
          else if (block.lineCount() != count)
            block.setLineCount(count);
        }
        block = following;
      }
    }
    cursor.endEditBlock();
    releasing_ = false;
  }
  MayBeLaidOut(view.first, view.last);
  MayBeLaidOut(end.first, end.last);
  // The memo sets its scroll range when the layout reports a new document size; the layout's
  // own reports were held back above.
  if (countsChanged) emit layout->documentSizeChanged(layout->documentSize());
}

}  // namespace platform::ui
