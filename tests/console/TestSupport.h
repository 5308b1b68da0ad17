#pragma once
// Shared fixtures of the window tests: the application object, a recorder that sees and closes
// every box, an injected port list, and access to the window's private flag.

#include <QMessageBox>
#include <QString>
#include <QTimer>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "console/TForm1.h"
#include "fixtures/WindowTestSupport.h"
#include "platform/serial/CommApi.h"
#include "platform/serial/PortList.h"
#include "platform/ui/Boxes.h"

// Readable failure messages for texts.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

class FakePortList : public platform::PortListSource {
 public:
  explicit FakePortList(std::vector<platform::PortEntry> entries) : entries_(std::move(entries)) {}
  std::vector<platform::PortEntry> entries() override { return entries_; }

 private:
  std::vector<platform::PortEntry> entries_;
};

std::unique_ptr<platform::PortListSource> Ports(std::vector<platform::PortEntry> entries);

struct TForm1Access {
  static bool& PortOpen(TForm1& form) { return form.FPortOpen; }
  static QString NoteText(const TForm1& form);
  static const protocol::ReportDecoder& Decoder(const TForm1& form) { return form.decoder_; }
  static const console::ChartScaling& Scaling(const TForm1& form) { return form.scaling_; }
  static std::int64_t TxCount(const TForm1& form);
};
