/*
 * Holds the out-of-line test helpers: Ports wraps fixed entries in a FakePortList, and
 * TForm1Access reads the status-bar message and the link's sent count.
 */
#include "TestSupport.h"

#include <QStatusBar>

#include "serial/SerialLink.h"
#include "ui_TForm1.h"

std::unique_ptr<platform::PortListSource> Ports(std::vector<platform::PortEntry> entries) {
  return std::make_unique<FakePortList>(std::move(entries));
}

QString TForm1Access::NoteText(const TForm1& form) { return form.ui->StatusBar1->currentMessage(); }

std::int64_t TForm1Access::TxCount(const TForm1& form) { return form.link_->txCount(); }
