#pragma once
// Labels that widen to their text, as the class library's labels do: a label keeps its left and
// top edge and its height, and grows to show its whole text; it never gets narrower than the
// width the form gave it. A read-out such as the distance thus never clips its digits.

class QWidget;

namespace platform::ui {

// Applies the rule to every label below root, now and whenever a label's text changes.
void EnableLabelAutoSize(QWidget* root);

}  // namespace platform::ui
