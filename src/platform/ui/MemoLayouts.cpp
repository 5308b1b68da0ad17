#include "platform/ui/MemoLayouts.h"

#include <QAbstractTextDocumentLayout>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace platform::ui {

MemoLayouts::MemoLayouts(QPlainTextEdit& memo) : QObject(&memo), memo_(memo) {
  // Paragraphs that the operator scrolls back to are laid out as well.
  connect(memo.verticalScrollBar(), &QScrollBar::valueChanged, this,
          [this] { shownFrom_ = std::min(shownFrom_, firstShown()); });
}

// A move of the view works out how far the view moves, to scroll what it already shows, by laying
// out every paragraph from the old top to the new one. With updates off, the move only sets the
// new top; turning updates on again repaints the view.
void MemoLayouts::ScrollToEnd() {
  QWidget& view = *memo_.viewport();
  QScrollBar& bar = *memo_.verticalScrollBar();
  const bool updates = view.updatesEnabled();
  view.setUpdatesEnabled(false);
  bar.setValue(bar.maximum());
  view.setUpdatesEnabled(updates);
}

// The memo scrolls by lines, as its layout counts them: the scroll value is the number of the line
// at the top of the view.
int MemoLayouts::firstShown() const {
  const QTextBlock top = memo_.document()->findBlockByLineNumber(memo_.verticalScrollBar()->value());
  return top.isValid() ? top.blockNumber() : 0;
}

// A paragraph's layout lives as long as the document's record of the paragraph. Splitting the
// paragraph at its start gives its text a new record, and removing the empty paragraph that the
// split leaves in front drops the old record with its layout. The separator that goes in is the one
// that comes out, so the text is the same and every cursor keeps its position; the document's
// buffer keeps the removed separator, two bytes a release, until the document compacts it.
// Within an edit block the cursor lays out nothing. The memo's layout is told of each release at
// once, as a change over the released paragraph and the one before it: it then forgets the layouts
// of those two and lays out nothing, where a change spanning the released paragraphs would reach
// into the view and have it laid out again.
void MemoLayouts::ReleaseAboveView() {
  const int first = firstShown();
  // The first paragraph keeps its layout, a few hundred bytes.
  const int from = std::max(shownFrom_, 1);
  shownFrom_ = first;
  if (from >= first) return;

  QTextDocument& document = *memo_.document();
  QTextCursor cursor(&document);
  cursor.beginEditBlock();
  bool released = false;
  QTextBlock block = document.findBlockByNumber(from);
  for (int number = from; number < first && block.isValid(); ++number) {
    const QTextBlock next = block.next();
    // The memo's layout counts a paragraph that it has not laid out as one line.
    if (block.lineCount() > 1) {
      const int start = block.position();
      cursor.setPosition(start);
      cursor.insertBlock();
      cursor.deletePreviousChar();
      document.markContentsDirty(start - 1, 1);
      released = true;
    }
    block = next;
  }
  cursor.endEditBlock();
  if (!released) return;
  // A released paragraph counts as one line again. The memo sets its scroll range when the layout
  // reports a new document size, which the layout does not do for a change that keeps the number
  // of paragraphs.
  QAbstractTextDocumentLayout& layout = *document.documentLayout();
  emit layout.documentSizeChanged(layout.documentSize());
}

}  // namespace platform::ui
