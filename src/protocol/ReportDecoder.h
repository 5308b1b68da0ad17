#pragma once
// Report frames from the sensor module: 5A 5A, type, length L, L data bytes, and the low 8 bits
// of the sum of all bytes before it. Frames are assembled byte by byte across batches.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace protocol {

inline constexpr std::uint8_t kFrameSync = 0x5A;
inline constexpr std::uint8_t FrameTypeDistance = 0x45;
inline constexpr std::uint8_t FrameTypeIicAddr = 0x15;
inline constexpr std::size_t kFrameBufSize = 260;  // the longest frame: L = 255

// The dump's mark after each good frame: carriage return, then 0x0E.
inline constexpr std::string_view kFrameMark = "\r\x0E";

inline constexpr std::uint32_t kSeriesDefaultColor = 0x20000000;  // a point drawn in the series' colour

// What the decoder changes on the window.
class DecoderOutputs {
 public:
  virtual ~DecoderOutputs() = default;
  virtual void rxCountChanged(std::string_view text) = 0;   // once per call, before decoding
  virtual void distanceChanged(std::string_view text) = 0;  // each good distance frame
  virtual void addPoint(double x, double y, std::string_view label, std::uint32_t color) = 0;  // may throw
  virtual void addressChanged(std::string_view text) = 0;  // each good address frame
  virtual void dumpInserted(std::string_view text) = 0;    // once per call while the dump is on
};

class ReportDecoder {
 public:
  // Decodes the first count bytes of a batch. dumpOn and plotOn are the two display switches.
  // An exception from an output passes to the caller: the frame it was acting on is finished,
  // the dump text collected so far is still inserted, and the rest of the batch is dropped.
  void ProcessReceived(const std::uint8_t* bytes, std::int32_t count, bool dumpOn, bool plotOn, DecoderOutputs& out);

  std::int64_t RxCount() const { return RxCount_; }
  // The X of the next point; inside addPoint still the X of the point being added.
  std::int64_t PointCount() const { return PointCount_; }
  // The clear button: both counters to 0. A frame being collected goes on.
  void ResetCounters();

  std::int32_t FrameIndex() const { return FrameIndex_; }
  bool FrameSynced() const { return FrameSynced_; }
  std::int32_t FrameDataLen() const { return FrameDataLen_; }
  bool FrameLenKnown() const { return FrameLenKnown_; }

 private:
  static char* appendHex(char* dump, const std::uint8_t* bytes, std::size_t n);
  void storeState(std::int32_t index, std::int32_t dataLen, std::uint32_t sum);
  void actOn(bool plotOn, DecoderOutputs& out);

  std::int32_t FrameIndex_ = 0;
  bool FrameSynced_ = false;
  std::int32_t FrameDataLen_ = 0;
  bool FrameLenKnown_ = false;
  std::array<std::uint8_t, kFrameBufSize> FrameBuf_{};
  std::uint32_t frameSum_ = 0;  // while collecting: sum of FrameBuf_[0 .. FrameIndex_ - 1]

  std::int64_t RxCount_ = 0;
  std::int64_t PointCount_ = 0;

  // The dump text of the current call is collected at the front of HexText_, which keeps its
  // size between calls so that a call allocates only when a batch is larger than any before it.
  // A plain array of characters: no terminator, so the address sanitizer sees its exact end.
  std::vector<char> HexText_;
};

}  // namespace protocol
