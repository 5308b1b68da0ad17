#include "platform/ui/LabelAutoSize.h"

#include <QEvent>
#include <QHash>
#include <QLabel>
#include <algorithm>

namespace platform::ui {

namespace {

// A label whose text changes asks its parent for a new layout, and the window for a repaint;
// either is when the label is fitted again, once for each new text. A read-out has a fixed size,
// so a new text asks for no layout, and it is measured only when the text lies beyond what it was
// sized for.
class LabelFitter : public QObject {
 public:
  using QObject::QObject;

  void watch(QLabel* label) {
    fits_.insert(label, {label->width(), {}, {}, 0});
    fit(label);
  }

  void sizeReadOut(const ReadOut& readOut) {
    QLabel* label = readOut.label;
    const auto found = fits_.find(label);
    if (found == fits_.end()) return;
    label->ensurePolished();
    const QString text = label->text();
    int width = found->formWidth;
    for (const QChar c : readOut.alphabet) {
      label->setText(QString(readOut.maxLength, c));
      width = std::max(width, label->sizeHint().width());
    }
    label->setText(text);
    label->setFixedSize(width, label->height());
    found->alphabet = readOut.alphabet;
    found->maxLength = readOut.maxLength;
    found->fitted.clear();
    fit(label);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::LayoutRequest || e->type() == QEvent::UpdateRequest)
      for (auto it = fits_.begin(); it != fits_.end(); ++it)
        if (it.key()->parent() == watched || e->type() == QEvent::UpdateRequest) fit(it.key());
    return QObject::eventFilter(watched, e);
  }

 private:
  struct Fit {
    int formWidth;     // the width the form gave the label: it never gets narrower
    QString fitted;    // the text it was last fitted for
    QString alphabet;  // a read-out's characters; empty for other labels
    int maxLength;     // and how many of them it was sized for

    bool readOut() const { return !alphabet.isEmpty(); }
  };

  static bool sizedFor(const Fit& f, const QString& text) {
    return f.readOut() && text.size() <= f.maxLength &&
           std::all_of(text.begin(), text.end(), [&](QChar c) { return f.alphabet.contains(c); });
  }

  void fit(QLabel* label) {
    const auto found = fits_.find(label);
    if (found == fits_.end() || found->fitted == label->text()) return;
    found->fitted = label->text();
    if (sizedFor(*found, found->fitted)) return;
    label->ensurePolished();
    const int width = std::max(found->formWidth, label->sizeHint().width());
    if (found->readOut()) {
      if (width > label->width()) label->setFixedWidth(width);
    } else if (width != label->width()) {
      label->resize(width, label->height());
    }
  }

  QHash<QLabel*, Fit> fits_;
};

}  // namespace

void EnableLabelAutoSize(QWidget* root, const std::vector<ReadOut>& readOuts) {
  auto* fitter = new LabelFitter(root);
  root->installEventFilter(fitter);
  for (QLabel* label : root->findChildren<QLabel*>()) {
    fitter->watch(label);
    if (QObject* parent = label->parent()) parent->installEventFilter(fitter);
  }
  for (const ReadOut& readOut : readOuts) fitter->sizeReadOut(readOut);
}

}  // namespace platform::ui
