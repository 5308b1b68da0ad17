// The termios port's wait reports arrivals of bytes rather than a non-empty queue (the link's
// receive test shows that through notifications); bytes that a read left behind must still be
// reported, or they would wait for the next arrival.

#include <gtest/gtest.h>

#include <chrono>

#include "fixtures/ConfiguredPort.h"
#include "fixtures/MustReturn.h"
#include "fixtures/ProcessCounts.h"
#include "fixtures/PtyPair.h"
#include "platform/serial/CommApi.h"

namespace serial_pty {
namespace {

using namespace std::chrono_literals;
using fixtures::MustReturnWithin;
using fixtures::PtyPair;
using fixtures::WaitUntil;
using platform::IoStatus;
using platform::kEvRxChar;

// Bytes that a read left behind end the next wait though nothing new arrives, whether the
// status query came before the report or after it, as the link asks.
TEST(PortArrival, BytesThatAFullReadLeftBehindEndTheNextWait) {
  for (const bool queryAfterReport : {false, true}) {
    SCOPED_TRACE(queryAfterReport ? "query after the report" : "query before the report");
    PtyPair pty;
    auto port = fixtures::OpenConfigured(pty);
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(pty.writeFar({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    std::uint32_t mask = 0;
    std::uint32_t queued = 0;
    ASSERT_TRUE(WaitUntil([&] { return port->queuedInput(queued) && queued == 10; }));
    MustReturnWithin(30s, "wait for received bytes", [&] { ASSERT_TRUE(port->waitEvent(mask)); });
    ASSERT_EQ(mask, kEvRxChar);
    if (queryAfterReport) {
      ASSERT_TRUE(port->queuedInput(queued));
      ASSERT_EQ(queued, 10u);
    }

    std::uint8_t buffer[10];
    std::uint32_t got = 0;
    ASSERT_EQ(port->read(buffer, 4, got), IoStatus::Done);
    ASSERT_EQ(got, 4u);
    MustReturnWithin(30s, "wait for bytes left behind", [&] { ASSERT_TRUE(port->waitEvent(mask)); });
    EXPECT_EQ(mask, kEvRxChar);
    ASSERT_EQ(port->read(buffer, 10, got), IoStatus::Done);
    EXPECT_EQ(got, 6u);
    port->close();
  }
}

}  // namespace
}  // namespace serial_pty
