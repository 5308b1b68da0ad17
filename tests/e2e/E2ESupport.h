#pragma once
// Fixtures of the whole-console tests: a port list with no entries. The application object, the box
// recorder, the watchdog for calls that must return and the serial services with the build's lock
// folder are the other tests' own.

#include <QMessageBox>
#include <QString>
#include <vector>

#include "fixtures/MustReturn.h"
#include "fixtures/WindowTestSupport.h"
#include "platform/serial/PortList.h"

namespace e2e {

using ::BoxRecorder;
using fixtures::Watchdog;

// The operator types the port's path; the list offers nothing.
class NoPorts : public platform::PortListSource {
 public:
  std::vector<platform::PortEntry> entries() override { return {}; }
};

}  // namespace e2e
