#pragma once
// The console's message boxes: the operator's message dialog, the error box of the exception
// boundary, and the "Notice" boxes of the serial link. A process-wide hook sees every box once it
// is on screen, so tests can read and close them.

#include <QString>
#include <functional>

class QMessageBox;
class QWidget;

namespace platform::ui {

// The application title, derived once from the program file's name ("sensor-console" gives
// "sensor-console"). Captions the message dialog, the error box and the owned notice.
QString ApplicationTitle();

enum class BoxKind {
  Message,      // application-modal, no icon, OK
  Error,        // application-modal, stop icon, OK
  Notice,       // caption "Notice", no owner, not modal
  OwnedNotice,  // owned by a window, window-modal, captioned with the application title
};

struct BoxInfo {
  BoxKind kind;
  QString caption;
  QString text;
};

// Called inside the box's own event loop once the box is shown. The hook may close the box
// (box.accept()) or leave it for later; it sees the box as it is on screen.
using BoxHook = std::function<void(const BoxInfo&, QMessageBox& box)>;

// Installs a hook; returns the one it replaces. An empty hook restores the plain behaviour.
BoxHook SetBoxHook(BoxHook hook);

// The message dialog: centred, application-modal, the application title, the text and one "OK"
// that Enter and Esc press. Returns when the operator has closed it; posted events and timers
// are dispatched meanwhile.
void MessageDialog(const QString& text);

// The error box: stop icon, the application title, the message with a full stop added where
// platform::ErrorBoxText adds one.
void ErrorBox(const QString& message);

// A "Notice" box with no owner that leaves every window usable; shown while an application-modal
// dialog is open, it is application-modal itself, so that it takes input. Returns once it is
// closed.
void NoticeBox(const QString& text);

// A notice owned by owner, modal to it, captioned with the application title.
void OwnedNoticeBox(QWidget* owner, const QString& text);

}  // namespace platform::ui
