#pragma once
// Labels that widen to their text, as the class library's labels do: a label keeps its left and
// top edge and its height, and grows to show its whole text; it never gets narrower than the
// width the form gave it. A read-out such as the distance thus never clips its digits.

#include <QString>

#include <vector>

class QLabel;
class QWidget;

namespace platform::ui {

// A label whose text changes many times a second: it shows at most maxLength characters of
// alphabet, and is sized once for the widest such text. A new text then needs no measuring and
// asks for no new layout; a text beyond that still widens it.
struct ReadOut {
  QLabel* label;
  QString alphabet;
  int maxLength;
};

// Applies the rule to every label below root: each is fitted to its text now, and again when its
// text has changed, before the window repaints.
void EnableLabelAutoSize(QWidget* root, const std::vector<ReadOut>& readOuts = {});

}  // namespace platform::ui
