#include "platform/ui/LabelAutoSize.h"

#include <QEvent>
#include <algorithm>
#include <QLabel>
#include <QSet>
#include <QVariant>

namespace platform::ui {

namespace {

constexpr char kFormWidth[] = "formWidth";

void fit(QLabel* label) {
  label->ensurePolished();
  const int formWidth = label->property(kFormWidth).toInt();
  const int width = std::max(formWidth, label->sizeHint().width());
  if (width != label->width()) label->resize(width, label->height());
}

// A label's new text asks its parent for a new layout; that is when its labels are refitted.
class LabelFitter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::LayoutRequest)
      for (QLabel* label : watched->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) fit(label);
    return QObject::eventFilter(watched, e);
  }
};

}  // namespace

void EnableLabelAutoSize(QWidget* root) {
  auto* fitter = new LabelFitter(root);
  QSet<QObject*> parents;
  for (QLabel* label : root->findChildren<QLabel*>()) {
    label->setProperty(kFormWidth, label->width());
    fit(label);
    if (QObject* parent = label->parent(); parent && !parents.contains(parent)) {
      parents.insert(parent);
      parent->installEventFilter(fitter);
    }
  }
}

}  // namespace platform::ui
