#include "console/TForm1.h"

#include <QCloseEvent>
#include <QCompleter>
#include <QDesktopServices>
#include <QLineEdit>
#include <QLocale>
#include <QStringList>
#include <QTextBlock>
#include <QTextCursor>
#include <QUrl>

#include "console/Texts.h"
#include "platform/chart/TChart.h"
#include "platform/memory/Heap.h"
#include "platform/serial/CommApi.h"
#include "platform/serial/DeviceName.h"
#include "platform/text/Convert.h"
#include "platform/ui/Boxes.h"
#include "platform/ui/Guard.h"
#include "platform/ui/LabelAutoSize.h"
#include "platform/ui/MemoLayouts.h"
#include "protocol/CommandEncoder.h"
#include "protocol/NumberText.h"
#include "serial/SerialLink.h"
#include "ui_TForm1.h"

using console::text::Q;
using platform::chart::ChartSeries;
using platform::ui::guarded;
using platform::ui::RunGuarded;

TForm1* Form1 = nullptr;

TForm1::TForm1(std::unique_ptr<platform::PortListSource> ports, platform::CommSystem& comm, QWidget* parent)
    : QMainWindow(parent),
      ui(std::make_unique<Ui::TForm1>()),
      repaint_([this] {
        QEvent update(QEvent::UpdateRequest);
        QMainWindow::event(&update);
      }),
      dumpRefresh_(guarded([this] { FlushDump(); })),
      portList_(std::move(ports)) {
  Form1 = this;
  serial::LinkHost& host = *this;
  link_ = std::make_unique<serial::SerialLink>(comm, host, platform::DeviceNameFor);
  ui->setupUi(this);

  // Fixed frame with close and minimise boxes, no maximise; no title of its own.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setFixedSize(960, 669);
  move(425, 157);

  // The preset commands; the box shows no text until FormCreate selects one.
  for (std::string_view preset : protocol::kPresetCommands) ui->ComboBox3->addItem(Q(preset));
  ui->ComboBox3->setCurrentIndex(-1);

  for (QComboBox* box : {ui->ComboBox1, ui->ComboBox2, ui->ComboBox3, ui->ComboBox4, ui->ComboBox5}) {
    // Typed text that begins an item is completed to it, in any case.
    if (QCompleter* completer = box->completer()) {
      completer->setCompletionMode(QCompleter::InlineCompletion);
      completer->setCaseSensitivity(Qt::CaseInsensitive);
    }
  }

  Timer1 = new platform::ui::PlatformTimer(this);
  Timer1->setEnabled(false);
  Timer1->setOnTimer(guarded([this] { Timer1Timer(Timer1); }));

  // The read-outs show digits and hex letters, which need no shaping, many times a second. The
  // byte counters reach ten digits in a day at 115,200 baud; a narrower face of their font keeps
  // ten digits clear of the help button beside them.
  for (QLabel* readOut : {ui->Label4, ui->Label13, ui->Label9, ui->Label10}) {
    QFont font = readOut->font();
    font.setStyleStrategy(QFont::PreferNoShaping);
    if (readOut == ui->Label9 || readOut == ui->Label10) font.setStretch(QFont::SemiCondensed);
    readOut->setFont(font);
  }
  const QString hex = QString::fromLatin1(protocol::kHexDigits);
  const QString decimal = hex.left(10);
  platform::ui::EnableLabelAutoSize(
      this, {{ui->Label4, decimal, 5}, {ui->Label13, hex, 8}, {ui->Label9, decimal, 10}, {ui->Label10, decimal, 10}});
  ui->Chart1->SetTitle(Q(console::text::kChartTitle));
  ui->Chart1->Series1().SetOnAfterAdd([this](ChartSeries& series, int index) { Series1AfterAdd(series, index); });
  // The dump grows for hours; an undo history of every insertion would double its memory.
  ui->Memo1->setUndoRedoEnabled(false);
  // Hex digits need no shaping; laying the dump out without it takes less than half the time.
  QFont memoFont = ui->Memo1->font();
  memoFont.setStyleStrategy(QFont::PreferNoShaping);
  ui->Memo1->setFont(memoFont);
  memoLayouts_ = new platform::ui::MemoLayouts(*ui->Memo1);
  // The hidden read-outs change with every point and are never drawn: they lay out no text.
  ui->Edit1->setEchoMode(QLineEdit::NoEcho);
  ui->Edit2->setEchoMode(QLineEdit::NoEcho);
  connectHandlers();
  ui->ComboBox1->setFocus(Qt::OtherFocusReason);

  RunGuarded([this] { FormCreate(this); });
}

TForm1::~TForm1() {
  // The link's thread posts to this window: it ends before the window goes.
  link_.reset();
  if (Form1 == this) Form1 = nullptr;
}

QEvent::Type TForm1::CommNotifyEventType() {
  static const auto kType = static_cast<QEvent::Type>(QEvent::registerEventType());
  return kType;
}

void TForm1::connectHandlers() {
  const auto click = [this](QAbstractButton* button, void (TForm1::*handler)(QObject*)) {
    connect(button, &QAbstractButton::clicked, this, guarded([this, button, handler] { (this->*handler)(button); }));
  };
  click(ui->BitBtn1, &TForm1::BitBtn1Click);
  click(ui->Button1, &TForm1::Button1Click);
  click(ui->Button2, &TForm1::Button2Click);
  click(ui->Button3, &TForm1::Button3Click);
  click(ui->Button4, &TForm1::Button4Click);
  click(ui->Button5, &TForm1::Button5Click);
  click(ui->BitBtn2, &TForm1::BitBtn2Click);
  click(ui->BitBtn3, &TForm1::BitBtn3Click);
  click(ui->BitBtn4, &TForm1::BitBtn4Click);
  click(ui->Button6, &TForm1::Button6Click);

  // The note follows the operator's changes only: a pick from the list or by the arrow keys, an
  // edit of the text, and a completion. Selections made by the program raise none of these.
  // An edit is handled once its key press is through, since the inline completion that may follow
  // it changes the text after textEdited.
  const auto change = guarded([this] { ComboBox3Change(ui->ComboBox3); });
  connect(ui->ComboBox3, &QComboBox::activated, this, change);
  connect(ui->ComboBox3->lineEdit(), &QLineEdit::textEdited, this, change, Qt::QueuedConnection);
  if (QCompleter* completer = ui->ComboBox3->completer()) {
    connect(completer, qOverload<const QString&>(&QCompleter::activated), this, change);
    connect(completer, qOverload<const QString&>(&QCompleter::highlighted), this, change);
  }
}

void TForm1::resetBottomAxis() {
  console::ForwardingAxis bottom(ui->Chart1->BottomAxis());
  console::ResetBottomAxis(bottom);
}

void TForm1::setNoteText(const QString& text) {
  if (ui->StatusBar1->currentMessage() != text) ui->StatusBar1->showMessage(text);
}

int TForm1::ComboBox3ItemIndex() const {
  const QComboBox* box = ui->ComboBox3;
  const QString text = box->currentText();
  const int current = box->currentIndex();
  if (current >= 0 && box->itemText(current) == text) return current;
  return box->findText(text, Qt::MatchFixedString);
}

void TForm1::firstActivation() {
  if (activated_) return;
  activated_ = true;
  RunGuarded([this] { FormActivate(this); });
}

bool TForm1::event(QEvent* e) {
  if (e->type() == CommNotifyEventType()) {
    RunGuarded([this, e] { WMCommNotify(*e); });
    return true;
  }
  switch (e->type()) {
    case QEvent::WindowActivate: firstActivation(); break;
    case QEvent::StatusTip: return true;  // the status bar shows the note text only
    case QEvent::UpdateRequest:
      // A stream of small batches would otherwise repaint the window on every pass of the loop;
      // a request held back here is answered when the schedule's interval is over.
      if (!repaint_.TakeTurn()) return true;
      break;
    default: break;
  }
  return QMainWindow::event(e);
}

void TForm1::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  // Without a title of its own the window system would show the program's name instead.
  if (QWindow* window = windowHandle(); window && windowTitle().isEmpty()) window->setTitle(QStringLiteral(" "));
  firstActivation();
}

void TForm1::closeEvent(QCloseEvent* e) {
  if (FPortOpen) RunGuarded([this] { Button1Click(this); });
  QMainWindow::closeEvent(e);
}

void TForm1::FormCreate(QObject*) {
  FPortOpen = false;

  // Items read before a failure stay in the list; the box then shows no text and the start
  // selections are not made.
  QStringList names;
  const auto fillPortBox = [this, &names] {
    ui->ComboBox1->addItems(names);
    ui->ComboBox1->setCurrentIndex(-1);
  };
  ui->ComboBox1->clear();
  ui->ComboBox1->clearEditText();
  try {
    for (const platform::PortEntry& entry : portList_ ? portList_->entries() : std::vector<platform::PortEntry>{}) {
      if (!entry.data) platform::RaiseInvalidDataType(entry.valueName);
      const std::string& data = *entry.data;
      names << QString::fromStdString(data.substr(0, data.find('\0')));
    }
  } catch (...) {
    fillPortBox();
    throw;
  }
  fillPortBox();

  ui->ComboBox1->setCurrentIndex(0);
  ui->ComboBox2->setCurrentIndex(0);
  ui->ComboBox3->setCurrentIndex(0);
  resetBottomAxis();
}

void TForm1::FormActivate(QObject*) { setNoteText(Q(console::text::kHelpOnActivate)); }

void TForm1::BitBtn4Click(QObject*) { setNoteText(Q(console::text::kHelpOnButton)); }

void TForm1::BitBtn3Click(QObject*) { QDesktopServices::openUrl(QUrl(QStringLiteral(SC_STORE_URL))); }

void TForm1::Button5Click(QObject*) {
  using namespace console::text;
  ui->Button5->setText(ui->Button5->text() == Q(kDumpOff) ? Q(kDumpOn) : Q(kDumpOff));
}

void TForm1::BitBtn2Click(QObject*) {
  using namespace console::text;
  ui->BitBtn2->setText(ui->BitBtn2->text() == Q(kPlotOff) ? Q(kPlotOn) : Q(kPlotOff));
}

void TForm1::ComboBox3Change(QObject*) {
  const int index = ComboBox3ItemIndex();
  if (index >= 0 && index < static_cast<int>(console::text::kCommandNotes.size()))
    setNoteText(Q(console::text::kCommandNotes[static_cast<std::size_t>(index)]));
}

void TForm1::Button3Click(QObject*) {
  pendingDump_.Clear();
  ui->Memo1->clear();
  link_->resetTxCount();
  decoder_.ResetCounters();
  ui->Label10->setText(QStringLiteral("0"));
  ui->Chart1->Series1().Clear();
  scaling_.Clear();
  resetBottomAxis();
  // The dump and the chart of a long run leave their memory free but kept by the allocator; the
  // operator clears to get it back.
  platform::ReturnFreedHeapToSystem();
}

std::string_view TForm1::SendCheck() const {
  using namespace console::text;
  if (!FPortOpen) return kPortNotOpen;
  if (ui->ComboBox3->currentText().isEmpty()) return kBufferEmpty;
  return {};
}

void TForm1::SendCommandBox() {
  if (const std::string_view box = SendCheck(); !box.empty()) return platform::ui::MessageDialog(Q(box));
  SendText(ui->ComboBox3->currentText().toStdString());
}

void TForm1::Button2Click(QObject*) { SendCommandBox(); }

// Ticks never nest: the event loop does not deliver a timer's tick again while the handler of
// its previous tick runs, so the ticks that fall due while this tick's dialog is open are not
// delivered inside it. A tick reports the closed port or the empty command box only when the tick
// before it did not end with that same box: at short periods the next box would otherwise be up
// before the operator's hand reaches the switch. Silent ticks go on testing, so the ticks send
// again once the port is open and the box holds a command.
void TForm1::Timer1Timer(QObject*) {
  const std::string_view box = SendCheck();
  const bool repeated = !box.empty() && box == lastTickBox_;
  lastTickBox_ = box;
  if (repeated) return;
  SendCommandBox();
}

void TForm1::Button4Click(QObject*) {
  using namespace console::text;
  if (ui->Button4->text() == Q(kAutoSendOff)) {
    ui->Button4->setText(Q(kAutoSendOn));
    lastTickBox_ = {};  // a new run of ticks reports its first box again
    const std::int32_t period = platform::StrToInt(ui->ComboBox4->currentText().toStdString());
    Timer1->setInterval(static_cast<std::uint32_t>(period));
    Timer1->setEnabled(true);
  } else {
    ui->Button4->setText(Q(kAutoSendOff));
    Timer1->setEnabled(false);
  }
}

void TForm1::Button6Click(QObject*) {
  using namespace console::text;
  if (!FPortOpen) return platform::ui::MessageDialog(Q(kPortNotOpen));
  const QString value = ui->ComboBox5->currentText();
  if (value.isEmpty()) return platform::ui::MessageDialog(Q(kBufferEmpty));
  SendText(protocol::CalibrateCommandText(platform::StrToInt(value.toStdString())));
}

void TForm1::Series1AfterAdd(ChartSeries& Sender, int) {
  console::ChartScalingAxes axes(*ui->Chart1);
  const console::ScalingTexts texts = scaling_.Series1AfterAdd(Sender.LastY(), decoder_.PointCount(), Sender.MaxX(),
                                                               axes, QLocale().decimalPoint().toStdString());
  // Setting a line edit's text costs its whole edit machinery even when the text stays.
  for (const auto& [edit, text] : {std::pair{ui->Edit2, Q(texts.Edit2)}, std::pair{ui->Edit1, Q(texts.Edit1)}})
    if (edit->text() != text) edit->setText(text);
}

void TForm1::ProcessReceived(const std::uint8_t* bytes, std::int32_t count) {
  using namespace console::text;
  const bool dumpOn = ui->Button5->text() == Q(kDumpOn);
  const bool plotOn = ui->BitBtn2->text() == Q(kPlotOn);
  decoder_.ProcessReceived(bytes, count, dumpOn, plotOn, *this);
}

void TForm1::rxCountChanged(std::string_view text) { ui->Label10->setText(Q(text)); }

void TForm1::distanceChanged(std::string_view text) { ui->Label4->setText(Q(text)); }

void TForm1::addPoint(double x, double y, std::string_view label, std::uint32_t color) {
  ui->Chart1->Series1().AddXY(x, y, label, color);
}

void TForm1::addressChanged(std::string_view text) { ui->Label13->setText(Q(text)); }

void TForm1::dumpInserted(std::string_view text) {
  if (pendingDump_.Empty()) {
    // The text goes in at the caret, inside the paragraph that holds it.
    const QTextBlock paragraph = ui->Memo1->textCursor().block();
    pendingDump_.Start(static_cast<std::size_t>(std::max(0, paragraph.length() - 1)));
  }
  pendingDump_.Append(text);
  if (dumpRefresh_.TakeTurn()) FlushDump();
}

void TForm1::FlushDump() {
  dumpRefresh_.Refreshed();
  if (pendingDump_.Empty()) return;
  // Replaces the selection, or goes in at the caret; the caret then follows the inserted text
  // by itself. Scrolling to the end lays out only the last lines; the lines that have left the view
  // give back their layouts, which they would otherwise keep until the clear.
  ui->Memo1->textCursor().insertText(pendingDump_.Text());
  pendingDump_.Clear();
  memoLayouts_->ScrollToEnd();
  memoLayouts_->ReleaseOutOfView();
}

void TForm1::BitBtn1Click(QObject*) { link_->open(); }

void TForm1::Button1Click(QObject*) { link_->close(); }

void TForm1::WMCommNotify(QEvent&) { link_->receive(); }

void TForm1::SendText(std::string_view text) { link_->SendHexText(text); }

std::string TForm1::portBoxText() { return ui->ComboBox1->currentText().toStdString(); }

std::int32_t TForm1::baudRateFromBox() { return platform::StrToInt(ui->ComboBox2->currentText().toStdString()); }

void TForm1::setOpenButtonEnabled(bool enabled) { ui->BitBtn1->setEnabled(enabled); }

void TForm1::resetPlotSwitch() { ui->BitBtn2->setText(Q(console::text::kPlotOff)); }

void TForm1::stopAutoSend() { Timer1->setEnabled(false); }

void TForm1::setTxCountText(std::string_view text) { ui->Label9->setText(Q(text)); }

void TForm1::showNotice(std::string_view text) { platform::ui::NoticeBox(Q(text)); }

void TForm1::showOwnedNotice(std::string_view text) { platform::ui::OwnedNoticeBox(this, Q(text)); }

void TForm1::showMessage(std::string_view text) { platform::ui::MessageDialog(Q(text)); }

void TForm1::processReceived(const std::uint8_t* bytes, std::int32_t count) { ProcessReceived(bytes, count); }

bool TForm1::postCommNotify() {
  QCoreApplication::postEvent(this, new QEvent(CommNotifyEventType()));
  return true;
}

void TForm1::noticeFromThread(std::string_view text) {
  QMetaObject::invokeMethod(
      this, [message = Q(text)] { platform::ui::NoticeBox(message); }, Qt::QueuedConnection);
}
