// Feeds any byte stream to the report decoder in fuzzer-chosen batches with fuzzer-chosen
// switches, and compares every output with a plain reference model of the frame format.
//
// Input: a run of batches, each a control byte (bit 0 dump on, bit 1 plotting on, bits 2 and 3
// both set: the first point of the batch throws, bit 4 clear the counters first, bits 5-7 a
// length multiplier), a length byte, then the batch's bytes.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "protocol/ReportDecoder.h"

namespace {

// Prints the broken invariant and aborts, so the fuzzer reports the input that broke it.
[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

void check(bool holds, const char* what) {
  if (!holds) fail(what);
}

// Two upper-case hex digits plus the terminator; 0x5A gives "5A", as the dump shows each byte.
std::string hexByte(std::uint8_t b) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", b);
  return text;
}

// %a prints a double's exact bits, so equal texts mean equal values; 1.0 prints as 0x1p+0.
std::string pointText(double x, double y) {
  char text[80];
  std::snprintf(text, sizeof text, "point %a %a", x, y);
  return text;
}

// A type of its own, so the catch below takes only the throw that Recorder makes and any other
// exception still ends the run.
struct Thrown : std::runtime_error {
  Thrown() : std::runtime_error("chart refused the point") {}
};

// Keeps every output as a text in call order, so a whole batch is compared with the reference's
// list at once.
class Recorder : public protocol::DecoderOutputs {
 public:
  explicit Recorder(const protocol::ReportDecoder& decoder) : decoder_(decoder) {}
  void rxCountChanged(std::string_view text) override { events.push_back("rx " + std::string(text)); }
  void distanceChanged(std::string_view text) override { events.push_back("distance " + std::string(text)); }
  void addPoint(double x, double y, std::string_view label, std::uint32_t color) override {
    check(label.empty(), "point label is empty");
    check(color == protocol::kSeriesDefaultColor, "point colour");
    // The decoder raises PointCount only after addPoint returns, so the new point's X is the count
    // before it.
    check(static_cast<double>(decoder_.PointCount()) == x, "PointCount is the X inside addPoint");
    events.push_back(pointText(x, y));
    // The flag is cleared before throwing, so only the first point of a throwing batch throws.
    if (throwNextPoint) {
      throwNextPoint = false;
      throw Thrown();
    }
  }
  void addressChanged(std::string_view text) override { events.push_back("address " + std::string(text)); }
  void dumpInserted(std::string_view text) override {
    ++insertions;
    dumpLength = text.size();
    events.push_back("dump " + std::string(text));
  }

  std::vector<std::string> events;
  bool throwNextPoint = false;
  int insertions = 0;
  std::size_t dumpLength = 0;

 private:
  const protocol::ReportDecoder& decoder_;
};

// The frame format as plainly as it can be said: collect bytes after a sync pair until the
// length byte says the frame is complete.
struct Reference {
  std::vector<std::uint8_t> frame;
  std::int64_t rxCount = 0;
  std::int64_t pointCount = 0;

  struct Good {
    std::uint8_t type;
    std::size_t dataLen;
    int high;
    int low;
  };

  // Frame layout: 5A 5A, type, length L, L data bytes, checksum; it is complete at L + 5 bytes.
  // For L = 2, 5A 5A 45 02 01 F4 and then the low byte of the sum of those six.
  std::optional<Good> step(std::uint8_t b) {
    if (frame.empty()) {
      if (b == 0x5A) frame.push_back(b);
      return std::nullopt;
    }
    // A second byte other than 5A drops back to hunting without being tried as a new first sync
    // byte.
    if (frame.size() == 1) {
      if (b == 0x5A) {
        frame.push_back(b);
      } else {
        frame.clear();
      }
      return std::nullopt;
    }
    frame.push_back(b);
    // Below five bytes the length byte may not have come yet; the short-circuit keeps frame[3]
    // unread until it has.
    if (frame.size() < 5 || frame.size() != std::size_t{frame[3]} + 5) return std::nullopt;
    unsigned sum = 0;
    for (std::size_t k = 0; k + 1 < frame.size(); ++k) sum += frame[k];
    std::optional<Good> good;
    // A bad checksum drops the frame like a good one but reports nothing.
    if ((sum & 0xFF) == frame.back()) {
      good = Good{frame[2], frame[3], frame.size() > 5 ? frame[4] : 0, frame.size() > 6 ? frame[5] : 0};
    }
    frame.clear();
    return good;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  protocol::ReportDecoder decoder;
  Recorder out(decoder);
  Reference ref;
  std::size_t at = 0;
  // Each batch needs its control and length bytes; a single trailing byte is ignored.
  while (at + 2 <= size) {
    const std::uint8_t control = data[at];
    const bool dumpOn = control & 0x01;
    const bool plotOn = control & 0x02;
    const bool throwing = (control & 0x0C) == 0x0C;
    if (control & 0x10) {
      decoder.ResetCounters();
      ref.rxCount = 0;
      ref.pointCount = 0;
    }
    // The multiplier is 1 to 8, so a batch asks for up to 255 × 8 = 2040 bytes, clipped to what
    // input is left.
    const std::size_t wanted = std::size_t{data[at + 1]} * ((control >> 5) + 1u);
    at += 2;
    const std::size_t len = std::min(wanted, size - at);
    const std::uint8_t* bytes = data + at;
    at += len;

    // What the reference expects of this batch.
    ref.rxCount += static_cast<std::int64_t>(len);
    // The received count is reported first, once per call, even for an empty batch.
    std::vector<std::string> expected = {"rx " + std::to_string(ref.rxCount)};
    std::string dump;
    std::size_t processed = 0;
    std::size_t marks = 0;
    std::size_t pointsAdded = 0;
    bool expectThrow = false;
    // Stops after the byte whose point throws: the decoder handles and dumps nothing after it.
    for (std::size_t k = 0; k < len && !expectThrow; ++k) {
      ++processed;
      dump += hexByte(bytes[k]);
      const auto good = ref.step(bytes[k]);
      if (!good) continue;
      // Each good frame adds two mark characters, which gives the 2 × marks in the dump-length
      // check.
      dump += "\r\x0E";
      ++marks;
      if (good->dataLen < 2) continue;
      // High byte first: 01 F4 gives 500, shown as "distance 500" and plotted as 50.
      const int value = good->high * 256 + good->low;
      if (good->type == 0x45) {
        expected.push_back("distance " + std::to_string(value));
        if (plotOn) {
          // Y passes through float, so 123 gives 12.3 rounded to float precision, not the double
          // 12.3.
          const auto y = static_cast<double>(static_cast<float>(value / 10.0));
          expected.push_back(pointText(static_cast<double>(ref.pointCount), y));
          // The throwing point is still recorded, since Recorder logs before it throws, but it is
          // not counted.
          if (throwing && pointsAdded == 0) {
            expectThrow = true;
          } else {
            ++ref.pointCount;
            ++pointsAdded;
          }
        }
      } else if (good->type == 0x15) {
        char text[16];
        // Sign-extended from 16 bits: FFFE gives "FFFFFFFE", while 0012 gives "12".
        std::snprintf(text, sizeof text, "%02X",
                      static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(value))));
        expected.push_back(std::string("address ") + text);
      }
    }
    // The dump comes last, also in a batch that threw, and holds the bytes through the one whose
    // point threw.
    if (dumpOn) expected.push_back("dump " + dump);

    // The decoder itself.
    out.events.clear();
    out.insertions = 0;
    out.dumpLength = 0;
    out.throwNextPoint = throwing;
    const std::int64_t pointsBefore = decoder.PointCount();
    bool threw = false;
    try {
      decoder.ProcessReceived(bytes, static_cast<std::int32_t>(len), dumpOn, plotOn, out);
    } catch (const Thrown&) {
      threw = true;
    }
    out.throwNextPoint = false;

    check(threw == expectThrow, "an exception passes to the caller exactly when addPoint throws");
    // The largest frame, L = 255, has 260 bytes, and the index returns to 0 on its last one, so
    // 259 is the highest.
    check(decoder.FrameIndex() >= 0 && decoder.FrameIndex() <= 259, "FrameIndex within 0..259");
    check(decoder.FrameSynced() == (decoder.FrameIndex() >= 2), "FrameSynced iff FrameIndex >= 2");
    check(decoder.FrameLenKnown() == (decoder.FrameIndex() >= 4), "FrameLenKnown iff FrameIndex >= 4");
    // At L + 5 the frame is complete and the index resets, so L + 4 is the highest it holds.
    check(!decoder.FrameLenKnown() || decoder.FrameIndex() <= decoder.FrameDataLen() + 4, "FrameIndex at most L + 4");
    check(static_cast<std::size_t>(decoder.FrameIndex()) == ref.frame.size(), "frame state as the reference");
    check(decoder.RxCount() == ref.rxCount, "RxCount equals the bytes fed");
    check(out.insertions == (dumpOn ? 1 : 0), "one dump insertion per call while the dump is on");
    check(!dumpOn || out.dumpLength == 2 * processed + 2 * marks, "dump length = 2 x bytes + 2 x marks");
    check(decoder.PointCount() - pointsBefore == static_cast<std::int64_t>(pointsAdded),
          "points = good distance frames while plotting");
    check(decoder.PointCount() == ref.pointCount, "PointCount as the reference");
    check(out.events == expected, "outputs as the reference");
    if (threw) {
      // The rest of the batch is dropped; the reference starts the next batch from Hunting too.
      check(decoder.FrameIndex() == 0, "back to hunting after a throw");
      ref.frame.clear();
    }
  }
  return 0;
}
