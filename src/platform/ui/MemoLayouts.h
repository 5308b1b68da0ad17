#pragma once
// A plain-text memo lays out each paragraph that it shows, and keeps that layout (a record of
// every line and the layout object itself, about 75 bytes a line) for as long as the paragraph
// exists, long after it has scrolled out of view. A memo that takes a stream of text for hours
// would thus hold a layout for nearly every line it ever showed. MemoLayouts gives back the
// layouts of the paragraphs out of view; a paragraph that comes into view again is laid out again.
//
// The memo scrolls by lines, and counts a paragraph that it has not laid out as one line: a
// paragraph scrolled past unseen, or one whose layout was given back, would make the wheel and the
// scroll bar jump over all of its lines but one. So every paragraph out of view is counted once
// (laid out for it where the count cannot be told from its text) before its layout is given back,
// and keeps that count.
//
// Meant for a memo of a fixed width (a count of lines holds for one width) without an undo
// history (each release would add two steps). It keeps its marks in the paragraphs' user state.

#include <QFont>
#include <QObject>

#include <array>

#include <vector>

class QPaintDevice;
class QPlainTextDocumentLayout;
class QPlainTextEdit;
class QTextBlock;

namespace platform::ui {

class MemoLayouts : public QObject {
 public:
  // Watches the memo's view and text; a child of the memo, which deletes it.
  explicit MemoLayouts(QPlainTextEdit& memo);

  // Shows the end of the text. The paragraphs scrolled past are not laid out on the way.
  void ScrollToEnd();

  // Counts the lines of the paragraphs out of view that may have changed or been laid out since
  // the last call, and gives back their layouts. The text, the caret, the selection and the
  // paragraph at the top of the view stay as they are.
  void ReleaseOutOfView();

 private:
  // Paragraphs by number, first to last.
  struct Span {
    int first;
    int last;
  };

  void ViewMoved();
  void TextChanged(int position, int added);
  // The paragraphs may hold a layout: they are looked at by the next release.
  void MayBeLaidOut(int first, int last);
  // How wide a line may be and still be counted as one line from its text.
  qreal LineRoom(const QPlainTextDocumentLayout& layout);
  // The paragraph's count of lines at the memo's width, laid out only where it must be.
  int CountLines(QPlainTextDocumentLayout& layout, const QTextBlock& paragraph, qreal room) const;
  int TopParagraph() const;
  // Lines the view shows at most; every paragraph shows one at least.
  int ViewLines() const;

  QPlainTextEdit& memo_;
  std::vector<Span> mayBeLaidOut_;
  int top_ = 0;         // the paragraph at the top of the view
  int paragraphs_ = 1;  // the count of paragraphs at the last change of the text
  // The advances of the ASCII characters in the memo's font, each rounded up a pixel.
  std::array<qreal, 128> advances_{};
  qreal widest_ = 0;
  QFont advancesFont_;
  const QPaintDevice* advancesDevice_ = nullptr;
  bool scrollingToEnd_ = false;
  bool releasing_ = false;
};

}  // namespace platform::ui
