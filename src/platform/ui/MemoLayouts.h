#pragma once
// A plain-text memo lays out each paragraph that it shows, and keeps that layout (a record of
// every line and the layout object itself, about 75 bytes a line) for as long as the paragraph
// exists, long after it has scrolled out of view. A memo that takes a stream of text for hours
// would thus hold a layout for nearly every line it ever showed. MemoLayouts gives back the
// layouts of the paragraphs above the view; a paragraph that comes into view again is laid out
// again, as one that was never shown is. It is meant for a memo without an undo history, to which
// each release would add two steps.

#include <QObject>

class QPlainTextEdit;

namespace platform::ui {

class MemoLayouts : public QObject {
 public:
  // Watches the memo's view; a child of the memo, which deletes it.
  explicit MemoLayouts(QPlainTextEdit& memo);

  // Shows the end of the text. The paragraphs scrolled past are not laid out on the way.
  void ScrollToEnd();

  // Gives back the layouts of the paragraphs above the view that have been shown since the last
  // call. The text, the caret and the selection stay as they are.
  void ReleaseAboveView();

 private:
  int firstShown() const;

  QPlainTextEdit& memo_;
  // The first paragraph that may have been laid out for the view since the last release.
  int shownFrom_ = 0;
};

}  // namespace platform::ui
