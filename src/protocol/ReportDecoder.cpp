#include "protocol/ReportDecoder.h"

#include <algorithm>
#include <cstring>

#include "protocol/NumberText.h"

namespace protocol {

namespace {

struct HexPairs {
  std::array<char, 512> digits{};
  constexpr HexPairs() {
    constexpr char kDigits[] = "0123456789ABCDEF";
    for (int b = 0; b < 256; ++b) {
      digits[static_cast<std::size_t>(2 * b)] = kDigits[b >> 4];
      digits[static_cast<std::size_t>(2 * b + 1)] = kDigits[b & 0xF];
    }
  }
};
constexpr HexPairs kHexPairs;

// The longest dump text a batch can give: two digits a byte, and a mark after each good frame.
// A good frame is at least 5 bytes long; the first may have begun in an earlier batch.
std::size_t maxDumpLength(std::size_t count) {
  return 2 * count + kFrameMark.size() * (count / 5 + 1);
}

}  // namespace

void ReportDecoder::ResetCounters() {
  RxCount_ = 0;
  PointCount_ = 0;
}

void ReportDecoder::appendHex(const std::uint8_t* bytes, std::size_t n) {
  char* dst = HexText_.data() + hexLen_;
  for (std::size_t k = 0; k < n; ++k) {
    std::memcpy(dst + 2 * k, kHexPairs.digits.data() + 2 * std::size_t{bytes[k]}, 2);
  }
  hexLen_ += 2 * n;
}

void ReportDecoder::ProcessReceived(const std::uint8_t* bytes, std::int32_t count, bool dumpOn,
                                    bool plotOn, DecoderOutputs& out) {
  if (count < 0) count = 0;
  RxCount_ += count;
  out.rxCountChanged(DecimalText(RxCount_));

  hexLen_ = 0;
  if (dumpOn) {
    const std::size_t needed = maxDumpLength(static_cast<std::size_t>(count));
    if (HexText_.size() < needed) HexText_.resize(needed);
  }

  try {
    std::int32_t i = 0;
    while (i < count) {
      if (FrameIndex_ == 0) {
        // Hunting: everything up to the next sync byte is only counted and dumped.
        const auto* found = static_cast<const std::uint8_t*>(
            std::memchr(bytes + i, kFrameSync, static_cast<std::size_t>(count - i)));
        const std::int32_t stop = found != nullptr ? static_cast<std::int32_t>(found - bytes) : count;
        if (found != nullptr) {
          FrameBuf_[0] = kFrameSync;
          FrameIndex_ = 1;
        }
        const std::int32_t end = found != nullptr ? stop + 1 : count;
        if (dumpOn) appendHex(bytes + i, static_cast<std::size_t>(end - i));
        i = end;
        continue;
      }

      if (FrameLenKnown_ && FrameIndex_ < FrameDataLen_ + 4) {
        // Data bytes, whatever their values, as many as the batch holds.
        const auto n = std::min(FrameDataLen_ + 4 - FrameIndex_, count - i);
        std::uint32_t sum = frameSum_;
        for (std::int32_t k = 0; k < n; ++k) sum += bytes[i + k];
        frameSum_ = sum;
        std::memcpy(FrameBuf_.data() + FrameIndex_, bytes + i, static_cast<std::size_t>(n));
        if (dumpOn) appendHex(bytes + i, static_cast<std::size_t>(n));
        FrameIndex_ += n;
        i += n;
        continue;
      }

      const std::uint8_t b = bytes[i++];
      if (dumpOn) appendHex(&b, 1);
      if (FrameIndex_ == 1) {
        // A second sync byte starts a frame; any other byte goes back to hunting unexamined.
        if (b == kFrameSync) {
          FrameBuf_[1] = kFrameSync;
          FrameIndex_ = 2;
          FrameSynced_ = true;
          frameSum_ = 2u * kFrameSync;
        } else {
          FrameIndex_ = 0;
        }
        continue;
      }
      FrameBuf_[static_cast<std::size_t>(FrameIndex_)] = b;
      if (FrameIndex_ == 3) {
        FrameDataLen_ = b;
        FrameLenKnown_ = true;
      } else if (FrameLenKnown_) {
        endOfFrame(b, dumpOn, plotOn, out);
        continue;
      }
      frameSum_ += b;
      ++FrameIndex_;
    }
  } catch (...) {
    // The frame being acted on is already finished; keep what was dumped before passing on.
    if (dumpOn) {
      const std::size_t len = hexLen_;
      hexLen_ = 0;
      out.dumpInserted(std::string_view(HexText_.data(), len));
    }
    throw;
  }

  if (dumpOn) {
    const std::size_t len = hexLen_;
    hexLen_ = 0;
    out.dumpInserted(std::string_view(HexText_.data(), len));
  }
}

void ReportDecoder::endOfFrame(std::uint8_t checksum, bool dumpOn, bool plotOn, DecoderOutputs& out) {
  const bool good = (frameSum_ & 0xFFu) == checksum;
  const std::uint8_t type = FrameBuf_[2];
  const bool hasValue = FrameDataLen_ >= 2;
  const int high = FrameBuf_[4];
  const int low = FrameBuf_[5];
  FrameIndex_ = 0;
  FrameLenKnown_ = false;
  FrameSynced_ = false;
  if (!good) return;

  if (dumpOn) {
    std::memcpy(HexText_.data() + hexLen_, kFrameMark.data(), kFrameMark.size());
    hexLen_ += kFrameMark.size();
  }
  // A frame too short to hold a value is only marked.
  if (!hasValue) return;
  if (type == FrameTypeDistance) {
    const int v = high * 256 + low;
    out.distanceChanged(DecimalText(v));
    if (plotOn) {
      const float y = static_cast<float>(v) / 10.0f;
      out.addPoint(static_cast<double>(PointCount_), static_cast<double>(y), std::string_view(),
                   kSeriesDefaultColor);
      ++PointCount_;
    }
  } else if (type == FrameTypeIicAddr) {
    const auto a = static_cast<std::int16_t>(static_cast<std::uint16_t>(high * 256 + low));
    out.addressChanged(HexText(a, 2));
  }
}

}  // namespace protocol
