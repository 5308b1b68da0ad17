/*
 * Tests ReportDecoder, which takes received bytes in batches and finds frames made of 5A 5A, a
 * type, a length L, L data bytes and a checksum. The Recorder stands in for the outputs and logs
 * each call as text in order. Each batch first reports the new byte count, then the read-outs of
 * each good frame, then, with dump on, one insertion of the batch's bytes in hex with a mark after
 * each good frame. Type 0x45 gives a distance and a chart point from the first two data bytes, and
 * type 0x15 gives an address from the same two bytes read as a signed 16-bit value. The decoder
 * keeps a partial frame between batches, so the split tests compare chunked feeding with a single
 * call.
 */
#include "protocol/ReportDecoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures/ReportFrames.h"

namespace {

using fixtures::Bytes;
using fixtures::ReportFrame;
using protocol::ReportDecoder;

// Records every output as one line of text, in the order the decoder made them.
class Recorder : public protocol::DecoderOutputs {
 public:
  explicit Recorder(const ReportDecoder& decoder) : decoder_(decoder) {}

  void rxCountChanged(std::string_view text) override { events.push_back("rx " + std::string(text)); }
  void distanceChanged(std::string_view text) override {
    // throwOn names the output that throws, so a test can see what the decoder leaves behind when
    // an output raises an exception.
    if (throwOn == "distance") throw std::runtime_error("distance");
    events.push_back("distance " + std::string(text));
  }
  void addPoint(double x, double y, std::string_view label, std::uint32_t color) override {
    EXPECT_TRUE(label.empty());
    EXPECT_EQ(color, protocol::kSeriesDefaultColor);
    // The chart handler reads PointCount inside the call: it must still be the new point's X.
    EXPECT_EQ(static_cast<double>(decoder_.PointCount()), x);
    if (throwOn == "point") throw std::runtime_error("point");
    char text[64];
    // %.17g gives enough digits to round-trip a double, so the expected texts tell 29.1f widened
    // to double apart from 29.1.
    std::snprintf(text, sizeof text, "point %.17g %.17g", x, y);
    events.push_back(text);
    points.push_back({x, y});
  }
  void addressChanged(std::string_view text) override {
    if (throwOn == "address") throw std::runtime_error("address");
    events.push_back("address " + std::string(text));
  }
  void dumpInserted(std::string_view text) override { events.push_back("dump " + std::string(text)); }

  // The events other than the byte count, which differs between one call and several.
  std::vector<std::string> readouts() const {
    std::vector<std::string> result;
    for (const auto& e : events) {
      if (e.rfind("rx ", 0) != 0 && e.rfind("dump ", 0) != 0) result.push_back(e);
    }
    return result;
  }
  // Every dump insertion, joined.
  std::string dump() const {
    std::string result;
    for (const auto& e : events) {
      // substr(5) strips the "dump " prefix, so the joined dump of a chunked run can be compared
      // with that of one call.
      if (e.rfind("dump ", 0) == 0) result += e.substr(5);
    }
    return result;
  }

  std::vector<std::string> events;
  std::vector<std::pair<double, double>> points;
  std::string throwOn;

 private:
  const ReportDecoder& decoder_;
};

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Upper-case digits, two per byte, as in the decoder's dump.
std::string Hex(const Bytes& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (auto b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 0xF];
  }
  return text;
}

// The mark the dump puts after the checksum digits of each good frame.
const std::string kMark = "\r\x0E";

struct Decoding {
  ReportDecoder decoder;
  // decoder is declared first, so it is constructed before out takes a reference to it.
  Recorder out{decoder};

  void feed(const Bytes& bytes, bool dumpOn = true, bool plotOn = true) {
    // Each feed is one batch, and dumpOn and plotOn apply to that batch alone.
    decoder.ProcessReceived(bytes.data(), static_cast<std::int32_t>(bytes.size()), dumpOn, plotOn, out);
  }
  void expectHunting() const {
    EXPECT_EQ(decoder.FrameIndex(), 0);
    EXPECT_FALSE(decoder.FrameSynced());
    EXPECT_FALSE(decoder.FrameLenKnown());
  }
};

TEST(ReportDecoder, TenByteWalkThrough) {
  Decoding d;
  // 00 is noise, 5A then 11 drops the half sync, and 5A 5A 45 02 01 23 1F is a frame:
  // 0x5A+0x5A+0x45+0x02+0x01+0x23 = 0x11F, whose low byte 1F is the checksum, and 0x0123 = 291 is
  // shown as a distance and plotted as 29.1.
  d.feed({0x00, 0x5A, 0x11, 0x5A, 0x5A, 0x45, 0x02, 0x01, 0x23, 0x1F});
  const std::vector<std::string> expected = {
      "rx 10",
      "distance 291",
      "point 0 29.100000381469727",
      "dump 005A115A5A450201231F" + kMark,
  };
  EXPECT_EQ(d.out.events, expected);
  ASSERT_EQ(d.out.points.size(), 1u);
  EXPECT_EQ(d.out.points[0].second, 29.100000381469727);
  // The Y is the float 29.1f widened, not the double 29.1.
  EXPECT_EQ(d.out.points[0].second, static_cast<double>(29.1f));
  EXPECT_EQ(d.decoder.RxCount(), 10);
  EXPECT_EQ(d.decoder.PointCount(), 1);
  d.expectHunting();
}

TEST(ReportDecoder, WalkThroughWithBadChecksum) {
  Decoding d;
  // Checksum 20 instead of 1F: the bytes are still dumped, but no read-out and no mark follow.
  d.feed({0x00, 0x5A, 0x11, 0x5A, 0x5A, 0x45, 0x02, 0x01, 0x23, 0x20});
  const std::vector<std::string> expected = {"rx 10", "dump 005A115A5A4502012320"};
  EXPECT_EQ(d.out.events, expected);
  EXPECT_EQ(d.decoder.PointCount(), 0);
  d.expectHunting();
}

TEST(ReportDecoder, FrameSplitOverThreeCalls) {
  Decoding d;
  d.feed({0x5A});
  EXPECT_EQ(d.decoder.FrameIndex(), 1);
  EXPECT_FALSE(d.decoder.FrameSynced());
  d.feed({0x5A, 0x45, 0x02, 0x01});
  // FrameIndex counts the frame bytes read so far; after 5A 5A 45 02 01 it is 5, and the length 2
  // is known.
  EXPECT_EQ(d.decoder.FrameIndex(), 5);
  EXPECT_TRUE(d.decoder.FrameSynced());
  EXPECT_TRUE(d.decoder.FrameLenKnown());
  EXPECT_EQ(d.decoder.FrameDataLen(), 2);
  d.feed({0x23, 0x1F});
  const std::vector<std::string> expected = {
      "rx 1",
      "dump 5A",
      "rx 5",
      "dump 5A450201",
      "rx 7",
      "distance 291",
      "point 0 29.100000381469727",
      "dump 231F" + kMark,
  };
  EXPECT_EQ(d.out.events, expected);
  d.expectHunting();
}

// One batch each; the read-outs it gives and the state it leaves.
TEST(ReportDecoder, FramesInOneBatch) {
  Bytes longFrame(255);
  for (std::size_t k = 0; k < longFrame.size(); ++k) longFrame[k] = static_cast<std::uint8_t>(k * 7 + 1);
  longFrame[0] = 0x02;
  // These make the distance 0x029A = 666, plotted as 66.6f.
  longFrame[1] = 0x9A;
  Bytes longBad = ReportFrame(0x45, longFrame);
  // Flipping the low bit of the checksum makes the frame bad, so it gives no read-out and no mark.
  longBad.back() ^= 1;

  const struct {
    const char* name;
    Bytes bytes;
    std::vector<std::string> readouts;
    int marks;
    // FrameIndex after the batch, nonzero only where a frame is still open.
    int frameIndexAfter;
  } cases[] = {
      {"distance 291", ReportFrame(0x45, {0x01, 0x23}), {"distance 291", "point 0 29.100000381469727"}, 1, 0},
      {"distance 0", ReportFrame(0x45, {0x00, 0x00}), {"distance 0", "point 0 0"}, 1, 0},
      {"distance 5", ReportFrame(0x45, {0x00, 0x05}), {"distance 5", "point 0 0.5"}, 1, 0},
      {"distance 65535", ReportFrame(0x45, {0xFF, 0xFF}), {"distance 65535", "point 0 6553.5"}, 1, 0},
      {"L = 4 uses the first two data bytes",
       ReportFrame(0x45, {0x01, 0x23, 0x99, 0x98}),
       {"distance 291", "point 0 29.100000381469727"},
       1,
       0},
      {"sync bytes among the data", ReportFrame(0x45, {0x5A, 0x5A, 0x5A}), {"distance 23130", "point 0 2313"}, 1, 0},
      {"L = 255", ReportFrame(0x45, longFrame), {"distance 666", "point 0 66.599998474121094"}, 1, 0},
      {"L = 255, bad checksum", longBad, {}, 0, 0},
      {"bad checksum, then a good frame",
       Join({{0x5A, 0x5A, 0x45, 0x02, 0x01, 0x23, 0x20}, ReportFrame(0x45, {0x00, 0x07})}),
       {"distance 7", "point 0 0.69999998807907104"},
       1,
       0},
      {"third sync byte is the type", {0x5A, 0x5A, 0x5A, 0x45, 0x02, 0x01, 0x23, 0x1F}, {}, 0, 8},
      {"stray byte after one sync byte",
       Join({{0x5A, 0x11}, ReportFrame(0x45, {0x01, 0x23})}),
       {"distance 291", "point 0 29.100000381469727"},
       1,
       0},
      {"address 00 05", ReportFrame(0x15, {0x00, 0x05}), {"address 05"}, 1, 0},
      {"address 00 E0", ReportFrame(0x15, {0x00, 0xE0}), {"address E0"}, 1, 0},
      {"address 01 23", ReportFrame(0x15, {0x01, 0x23}), {"address 123"}, 1, 0},
      {"address 7F FF", ReportFrame(0x15, {0x7F, 0xFF}), {"address 7FFF"}, 1, 0},
      {"address 80 01", ReportFrame(0x15, {0x80, 0x01}), {"address FFFF8001"}, 1, 0},
      {"address FF FF", ReportFrame(0x15, {0xFF, 0xFF}), {"address FFFFFFFF"}, 1, 0},
      {"other type", ReportFrame(0x33, {0x01, 0x23}), {}, 1, 0},
      {"other type, no data", ReportFrame(0x00, {}), {}, 1, 0},
      {"distance with L = 0", ReportFrame(0x45, {}), {}, 1, 0},
      {"distance with L = 1", ReportFrame(0x45, {0x01}), {}, 1, 0},
      {"address with L = 0", ReportFrame(0x15, {}), {}, 1, 0},
      {"address with L = 1", ReportFrame(0x15, {0x01}), {}, 1, 0},
      {"several frames",
       Join({{0x00, 0xFF},
             ReportFrame(0x45, {0x00, 0x10}),
             ReportFrame(0x15, {0x00, 0xE0}),
             {0x5A, 0x00},
             ReportFrame(0x45, {0x00, 0x20}),
             ReportFrame(0x33, {})}),
       {"distance 16", "point 0 1.6000000238418579", "address E0", "distance 32", "point 1 3.2000000476837158"},
       4,
       0},
      {"partial frame left over",
       Join({ReportFrame(0x15, {0x00, 0xE0}), {0x5A, 0x5A, 0x45, 0x02, 0x01}}),
       {"address E0"},
       1,
       5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Decoding d;
    // Fill index 4 and 5 first, so that a short frame cannot pass off an earlier value as its own.
    d.feed(ReportFrame(0x33, {0x12, 0x34}), false, false);
    d.out.events.clear();

    d.feed(c.bytes);
    EXPECT_EQ(d.out.readouts(), c.readouts);
    // Besides the read-outs, each batch gives one rx event first and one dump event last.
    ASSERT_EQ(d.out.events.size(), c.readouts.size() + 2);
    // The count runs across batches and includes the seven bytes of the setup frame.
    EXPECT_EQ(d.out.events.front(), "rx " + std::to_string(c.bytes.size() + 7));

    // One insertion, last, of every byte's digits with a mark after each good frame.
    std::string expectedDump = Hex(c.bytes);
    std::size_t marks = 0;
    std::string dump = d.out.events.back();
    ASSERT_EQ(dump.rfind("dump ", 0), 0u);
    dump = dump.substr(5);
    for (std::size_t at = 0; (at = dump.find(kMark, at)) != std::string::npos; at += kMark.size()) ++marks;
    EXPECT_EQ(marks, static_cast<std::size_t>(c.marks));
    std::string unmarked;
    for (std::size_t k = 0; k < dump.size(); ++k) {
      if (dump.compare(k, kMark.size(), kMark) == 0) {
        // A mark follows the checksum's two digits.
        EXPECT_EQ(unmarked.size() % 2, 0u);
        // The mark has two characters; this ++k and the loop's own step skip both.
        ++k;
      } else {
        unmarked += dump[k];
      }
    }
    EXPECT_EQ(unmarked, expectedDump);
    EXPECT_EQ(d.decoder.FrameIndex(), c.frameIndexAfter);
    // Sync counts as found from index 2, and the length as known from index 4.
    EXPECT_EQ(d.decoder.FrameSynced(), c.frameIndexAfter >= 2);
    EXPECT_EQ(d.decoder.FrameLenKnown(), c.frameIndexAfter >= 4);
  }
}

TEST(ReportDecoder, ThirdSyncByteStartsALongFrame) {
  // 5A 5A 5A 45: the type is 5A and L is 0x45, so 69 data bytes and a checksum follow.
  Decoding d;
  d.feed({0x5A, 0x5A, 0x5A, 0x45, 0x02, 0x01, 0x23, 0x1F});
  EXPECT_EQ(d.decoder.FrameDataLen(), 0x45);
  Bytes rest(69 - 4, 0x00);
  d.feed(rest);
  // Index 4 + 69 is past the last data byte, so the next byte is taken as the checksum.
  EXPECT_EQ(d.decoder.FrameIndex(), 4 + 69);
  // The frame ends where its length says; its checksum byte here is wrong, so nothing shows.
  d.feed({0x00});
  d.expectHunting();
  d.feed(ReportFrame(0x45, {0x00, 0x01}));
  EXPECT_EQ(d.out.readouts(), (std::vector<std::string>{"distance 1", "point 0 0.10000000149011612"}));
}

// A stream of frames and noise, cut anywhere, gives the same read-outs and the same dump.
TEST(ReportDecoder, AnySplitGivesTheSameResult) {
  // Besides good frames, the stream holds noise, a half sync, a frame with a bad checksum and a
  // distance frame with L = 0, and it ends on 5A 5A, which leaves the decoder at index 2.
  const Bytes stream = Join({{0x00, 0x5A, 0x11},
                             ReportFrame(0x45, {0x01, 0x23}),
                             {0x5A, 0x00},
                             ReportFrame(0x15, {0x80, 0x01, 0x5A}),
                             {0x5A, 0x5A, 0x45, 0x02, 0x01, 0x23, 0x00},
                             ReportFrame(0x45, {}),
                             ReportFrame(0x45, {0xFF, 0xFF}),
                             {0x5A, 0x5A}});
  Decoding whole;
  whole.feed(stream);
  const auto n = stream.size();
  // Every pair of cut points, empty pieces included, splits the stream into three batches.
  for (std::size_t cut1 = 0; cut1 <= n; ++cut1) {
    for (std::size_t cut2 = cut1; cut2 <= n; ++cut2) {
      SCOPED_TRACE(testing::Message() << "cuts " << cut1 << " " << cut2);
      Decoding split;
      split.feed(Bytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut1)));
      split.feed(Bytes(stream.begin() + static_cast<std::ptrdiff_t>(cut1),
                       stream.begin() + static_cast<std::ptrdiff_t>(cut2)));
      split.feed(Bytes(stream.begin() + static_cast<std::ptrdiff_t>(cut2), stream.end()));
      ASSERT_EQ(split.out.readouts(), whole.out.readouts());
      ASSERT_EQ(split.out.dump(), whole.out.dump());
      ASSERT_EQ(split.decoder.RxCount(), static_cast<std::int64_t>(n));
      ASSERT_EQ(split.decoder.FrameIndex(), whole.decoder.FrameIndex());
    }
  }
  EXPECT_EQ(whole.decoder.FrameIndex(), 2);
  // The five are the distance and point of 0x0123, the address of 80 01, and the distance and
  // point of 0xFFFF.
  EXPECT_EQ(whole.out.readouts().size(), 5u);
}

TEST(ReportDecoder, RandomChunksMatchOneCall) {
  // A fixed seed makes the stream and the chunk sizes the same on each run.
  std::mt19937 random(12345);
  Bytes stream;
  for (int k = 0; k < 2000; ++k) {
    const auto pick = random() % 4;
    if (pick == 0) {
      stream.push_back(static_cast<std::uint8_t>(random()));
    } else if (pick == 1) {
      stream.push_back(0x5A);
    } else {
      Bytes data(random() % 6);
      for (auto& b : data) b = static_cast<std::uint8_t>(random() % 3 == 0 ? 0x5A : random());
      const auto type = std::array<std::uint8_t, 3>{0x45, 0x15, 0x5A}[random() % 3];
      auto frame = ReportFrame(type, data);
      // About one frame in five gets a wrong checksum and one in seven is cut short, so finding
      // sync again after broken frames is exercised.
      if (random() % 5 == 0) frame.back() ^= 0x40;
      if (random() % 7 == 0) frame.resize(random() % frame.size());
      stream.insert(stream.end(), frame.begin(), frame.end());
    }
  }
  Decoding whole;
  whole.feed(stream);
  Decoding chunked;
  for (std::size_t at = 0; at < stream.size();) {
    const std::size_t len = std::min<std::size_t>(random() % 12, stream.size() - at);
    chunked.feed(Bytes(stream.begin() + static_cast<std::ptrdiff_t>(at),
                       stream.begin() + static_cast<std::ptrdiff_t>(at + len)));
    at += len;
  }
  // Rules out a stream too broken to give points, where equal results would prove little.
  EXPECT_GT(whole.out.points.size(), 20u);
  EXPECT_EQ(chunked.out.readouts(), whole.out.readouts());
  EXPECT_EQ(chunked.out.dump(), whole.out.dump());
  EXPECT_EQ(chunked.decoder.RxCount(), whole.decoder.RxCount());
  EXPECT_EQ(chunked.decoder.PointCount(), whole.decoder.PointCount());
}

TEST(ReportDecoder, EmptyBatch) {
  Decoding d;
  d.feed({0x5A, 0x5A, 0x45});
  d.out.events.clear();
  d.feed({});
  d.feed({}, false, true);
  // An empty batch still reports the count and, with dump on, inserts an empty dump; it leaves the
  // partial frame at index 3.
  EXPECT_EQ(d.out.events, (std::vector<std::string>{"rx 3", "dump ", "rx 3"}));
  EXPECT_EQ(d.decoder.FrameIndex(), 3);
}

TEST(ReportDecoder, PlottingOffThenOn) {
  Decoding d;
  d.feed(ReportFrame(0x45, {0x00, 0x0A}));
  // With plotting off the distance is still shown, but no point is added and PointCount does not
  // move, so the next point's X is 1.
  d.feed(ReportFrame(0x45, {0x00, 0x14}), true, false);
  d.feed(ReportFrame(0x45, {0x00, 0x1E}), true, false);
  EXPECT_EQ(d.decoder.PointCount(), 1);
  d.feed(ReportFrame(0x45, {0x00, 0x28}));
  EXPECT_EQ(d.out.readouts(), (std::vector<std::string>{"distance 10", "point 0 1", "distance 20", "distance 30",
                                                        "distance 40", "point 1 4"}));
  EXPECT_EQ(d.decoder.PointCount(), 2);
}

// The densest dump a batch can give: the last byte of a frame begun in an earlier batch, then
// the shortest good frames back to back, each byte two digits and each frame a mark. A fresh
// decoder sizes its dump text for this batch alone, so a bound short by one byte writes past it.
TEST(ReportDecoder, DensestDumpFitsItsText) {
  // Leaves a frame of type 33 with L = 0 waiting for its checksum, which 0x5A+0x5A+0x33+0x00 =
  // 0xE7 makes E7.
  const Bytes begun = {0x5A, 0x5A, 0x33, 0x00};
  const Bytes batch = Join({{0xE7}, ReportFrame(0x45, {}), ReportFrame(0x15, {}), ReportFrame(0x33, {})});
  ASSERT_EQ(batch.size(), 16u);
  for (const bool dumpBefore : {false, true}) {
    SCOPED_TRACE(dumpBefore ? "dump on for the first bytes" : "dump off for the first bytes");
    Decoding d;
    d.feed(begun, dumpBefore);
    d.out.events.clear();
    d.feed(batch);
    const std::string expected = "E7" + kMark + Hex(ReportFrame(0x45, {})) + kMark + Hex(ReportFrame(0x15, {})) +
                                 kMark + Hex(ReportFrame(0x33, {})) + kMark;
    // The 16 bytes give 32 digits, and the four good frames give 4 marks of two characters each:
    // 40 in all.
    EXPECT_EQ(expected.size(), 40u);
    // rx 20 counts the four bytes fed before and the 16 of this batch.
    EXPECT_EQ(d.out.events, (std::vector<std::string>{"rx 20", "dump " + expected}));
    d.expectHunting();
  }
}

TEST(ReportDecoder, DumpSwitchedOnMidFrame) {
  Decoding d;
  d.feed({0x5A, 0x5A, 0x45}, false);
  d.feed({0x02, 0x01, 0x23, 0x1F, 0x00}, true);
  d.feed({0x77}, false);
  // The dump holds only the bytes of batches fed with dump on: the first three bytes and the last
  // byte are left out, yet the frame they belong to is still decoded.
  EXPECT_EQ(d.out.events, (std::vector<std::string>{"rx 3", "rx 8", "distance 291", "point 0 29.100000381469727",
                                                    "dump 0201231F" + kMark + "00", "rx 9"}));
}

TEST(ReportDecoder, ClearKeepsThePartialFrame) {
  Decoding d;
  d.feed(Join({ReportFrame(0x45, {0x00, 0x01}), ReportFrame(0x45, {0x00, 0x02}), {0x5A, 0x5A, 0x45, 0x02}}));
  EXPECT_EQ(d.decoder.PointCount(), 2);
  // ResetCounters zeroes the byte and point counts but leaves 5A 5A 45 02 waiting for its data.
  d.decoder.ResetCounters();
  EXPECT_EQ(d.decoder.RxCount(), 0);
  EXPECT_EQ(d.decoder.PointCount(), 0);
  d.out.events.clear();
  // 00 03 is distance 3 and FE is the checksum of the frame begun before the reset; its point gets
  // X 0 from the zeroed count.
  d.feed({0x00, 0x03, 0xFE});
  EXPECT_EQ(d.out.events,
            (std::vector<std::string>{"rx 3", "distance 3", "point 0 0.30000001192092896", "dump 0003FE" + kMark}));
}

// An output that throws while a good frame is acted on: the exception reaches the caller, the
// dump so far (the checksum and its mark included) is still inserted, the rest of the batch is
// dropped, and the next batch starts from a clean state.
TEST(ReportDecoder, ThrowingOutput) {
  const struct {
    const char* output;
    Bytes frame;
    std::vector<std::string> readouts;
  } cases[] = {
      {"point", ReportFrame(0x45, {0x00, 0x05}), {"distance 5"}},
      {"distance", ReportFrame(0x45, {0x00, 0x05}), {}},
      {"address", ReportFrame(0x15, {0x00, 0xE0}), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    Decoding d;
    d.feed({0x5A, 0x5A, 0x33});
    d.out.events.clear();
    d.out.throwOn = c.output;
    const Bytes tail = Join({ReportFrame(0x15, {0x00, 0x0A}), ReportFrame(0x45, {0x00, 0x09})});
    // The batch ends the type 33 frame begun earlier with 02 00 11 and checksum FA, then has a
    // stray 00, then the frame whose output throws, then a tail that is dropped.
    const Bytes batch = Join({{0x02, 0x00, 0x11, 0xFA, 0x00}, c.frame, tail});
    EXPECT_THROW(d.feed(batch), std::runtime_error);

    std::vector<std::string> expected = {"rx " + std::to_string(3 + batch.size())};
    expected.insert(expected.end(), c.readouts.begin(), c.readouts.end());
    // The dump ends at the checksum and mark of the frame whose output threw, and none of the
    // tail's bytes are in it.
    expected.push_back("dump 020011FA" + kMark + "00" + Hex(c.frame) + kMark);
    EXPECT_EQ(d.out.events, expected);
    EXPECT_EQ(d.decoder.RxCount(), static_cast<std::int64_t>(3 + batch.size()));
    // A point whose output threw is not counted.
    EXPECT_EQ(d.decoder.PointCount(), 0);
    d.expectHunting();

    d.out.throwOn.clear();
    d.out.events.clear();
    // The tail, fed again, decodes in full, so no state from the exception is left.
    d.feed(tail, true, true);
    EXPECT_EQ(d.out.readouts(), (std::vector<std::string>{"address 0A", "distance 9", "point 0 0.89999997615814209"}));
  }
}

TEST(ReportDecoder, DumpOffTouchesNoMemo) {
  Decoding d;
  d.feed(Join({ReportFrame(0x45, {0x00, 0x05}), ReportFrame(0x15, {0x00, 0xE0})}), false, true);
  // With dump off no dump event is made at all, not even an empty one; 14 is two frames of seven
  // bytes.
  EXPECT_EQ(d.out.events, (std::vector<std::string>{"rx 14", "distance 5", "point 0 0.5", "address E0"}));
}

}  // namespace
