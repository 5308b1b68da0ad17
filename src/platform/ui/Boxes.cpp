#include "platform/ui/Boxes.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <utility>

#include "platform/text/Convert.h"

namespace platform::ui {

namespace {

BoxHook& hookSlot() {
  static BoxHook hook;
  return hook;
}

// Arms the hook to run inside the loop that is about to show the box.
void armHook(QMessageBox& box, BoxInfo info) {
  if (!hookSlot()) return;
  QPointer<QMessageBox> guard(&box);
  QTimer::singleShot(0, &box, [guard, info = std::move(info)] {
    if (guard && hookSlot()) hookSlot()(info, *guard);
  });
}

void prepare(QMessageBox& box, const QString& caption, const QString& text, QMessageBox::Icon icon) {
  box.setWindowTitle(caption);
  box.setText(text);
  box.setTextFormat(Qt::PlainText);
  box.setIcon(icon);
  QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
  box.setDefaultButton(ok);
  box.setEscapeButton(ok);
}

void runModal(BoxKind kind, const QString& caption, const QString& text, QMessageBox::Icon icon) {
  QMessageBox box;
  prepare(box, caption, text, icon);
  box.setWindowModality(Qt::ApplicationModal);
  armHook(box, {kind, caption, text});
  box.exec();
}

}  // namespace

QString ApplicationTitle() {
  static const QString kTitle =
      QString::fromStdString(platform::ApplicationTitleFromPath(QCoreApplication::applicationFilePath().toStdString()));
  return kTitle;
}

BoxHook SetBoxHook(BoxHook hook) { return std::exchange(hookSlot(), std::move(hook)); }

void MessageDialog(const QString& text) { runModal(BoxKind::Message, ApplicationTitle(), text, QMessageBox::NoIcon); }

void ErrorBox(const QString& message) {
  const QString text = QString::fromStdString(platform::ErrorBoxText(message.toStdString()));
  runModal(BoxKind::Error, ApplicationTitle(), text, QMessageBox::Critical);
}

void NoticeBox(const QString& text) {
  const QString caption = QStringLiteral("Notice");
  QMessageBox box;
  prepare(box, caption, text, QMessageBox::NoIcon);
  // Shown inside the loop of an application-modal dialog, the box would be blocked by that dialog
  // and take no input, although it lies on top. It then takes the modality itself, which blocks
  // no window that the dialog does not block already.
  box.setWindowModality(QApplication::activeModalWidget() ? Qt::ApplicationModal : Qt::NonModal);
  // A box with no owner must not keep the program alive after the main window has closed.
  box.setAttribute(Qt::WA_QuitOnClose, false);
  QEventLoop loop;
  QObject::connect(&box, &QDialog::finished, &loop, &QEventLoop::quit);
  armHook(box, {BoxKind::Notice, caption, text});
  box.show();
  loop.exec();
}

void OwnedNoticeBox(QWidget* owner, const QString& text) {
  QMessageBox box(owner);
  prepare(box, ApplicationTitle(), text, QMessageBox::NoIcon);
  box.setWindowModality(Qt::WindowModal);
  armHook(box, {BoxKind::OwnedNotice, ApplicationTitle(), text});
  box.exec();
}

}  // namespace platform::ui
