#include "platform/ui/LabelAutoSize.h"

#include <QEvent>
#include <QHash>
#include <QLabel>
#include <algorithm>

namespace platform::ui {

namespace {

// A label's new text asks its parent for a new layout; that is when its labels are refitted.
// Read-outs change their text many times a second, mostly keeping its length (digits share one
// width), so a label is measured again only when the length of its text has changed.
class LabelFitter : public QObject {
 public:
  using QObject::QObject;

  void watch(QLabel* label) {
    FLabels.insert(label, {label->width(), -1});
    fit(label);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::LayoutRequest)
      for (QLabel* label : watched->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) fit(label);
    return QObject::eventFilter(watched, e);
  }

 private:
  struct Fit {
    int formWidth;   // the width the form gave the label: it never gets narrower
    qsizetype length;  // the length of the text it was last measured for
  };

  void fit(QLabel* label) {
    const auto found = FLabels.find(label);
    if (found == FLabels.end() || found->length == label->text().size()) return;
    found->length = label->text().size();
    label->ensurePolished();
    const int width = std::max(found->formWidth, label->sizeHint().width());
    if (width != label->width()) label->resize(width, label->height());
  }

  QHash<QLabel*, Fit> FLabels;
};

}  // namespace

void EnableLabelAutoSize(QWidget* root) {
  auto* fitter = new LabelFitter(root);
  for (QLabel* label : root->findChildren<QLabel*>()) {
    fitter->watch(label);
    if (QObject* parent = label->parent()) parent->installEventFilter(fitter);
  }
}

}  // namespace platform::ui
