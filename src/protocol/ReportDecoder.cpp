#include "protocol/ReportDecoder.h"

#include <algorithm>
#include <cstring>

#include "protocol/NumberText.h"

namespace protocol {

namespace {

struct HexPairs {
  std::array<char, 512> digits{};
  constexpr HexPairs() {
    for (int b = 0; b < 256; ++b) {
      digits[static_cast<std::size_t>(2 * b)] = kHexDigits[b >> 4];
      digits[static_cast<std::size_t>(2 * b + 1)] = kHexDigits[b & 0xF];
    }
  }
};
constexpr HexPairs kHexPairs;

// The longest dump text a batch can give: two digits a byte, and a mark after each good frame.
// A good frame is at least 5 bytes long; the first may have begun in an earlier batch.
std::size_t maxDumpLength(std::size_t count) { return 2 * count + kFrameMark.size() * (count / 5 + 1); }

}  // namespace

void ReportDecoder::ResetCounters() {
  RxCount_ = 0;
  PointCount_ = 0;
}

char* ReportDecoder::appendHex(char* dump, const std::uint8_t* bytes, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) {
    const char* pair = kHexPairs.digits.data() + 2 * std::size_t{bytes[k]};
    dump[2 * k] = pair[0];
    dump[2 * k + 1] = pair[1];
  }
  return dump + 2 * n;
}

void ReportDecoder::ProcessReceived(const std::uint8_t* bytes, std::int32_t count, bool dumpOn, bool plotOn,
                                    DecoderOutputs& out) {
  if (count < 0) count = 0;
  RxCount_ += count;
  NumberBuffer rxText;
  out.rxCountChanged(DecimalText(RxCount_, rxText));

  char* dump = nullptr;
  if (dumpOn) {
    const std::size_t needed = maxDumpLength(static_cast<std::size_t>(count));
    if (HexText_.size() < needed) HexText_.resize(needed);
    dump = HexText_.data();
  }
  const auto insertDump = [&] {
    if (dumpOn) out.dumpInserted(std::string_view(HexText_.data(), static_cast<std::size_t>(dump - HexText_.data())));
  };

  // The frame state is worked on in locals and stored back before any output is called.
  std::int32_t index = FrameIndex_;
  std::int32_t dataLen = FrameDataLen_;
  std::uint32_t sum = frameSum_;
  std::uint8_t* const frame = FrameBuf_.data();
  const std::uint8_t* p = bytes;
  const std::uint8_t* const end = bytes + count;

  // A good frame gets its mark, then the decoder, back in Hunting, acts on it.
  const auto actOnGoodFrame = [&](std::int32_t len, std::uint32_t frameSum) {
    if (dumpOn) {
      std::memcpy(dump, kFrameMark.data(), kFrameMark.size());
      dump += kFrameMark.size();
    }
    storeState(0, len, frameSum);
    try {
      actOn(plotOn, out);
    } catch (...) {
      // Keep what was dumped, this frame's checksum and mark included, then pass the error on;
      // the rest of the batch is dropped.
      insertDump();
      throw;
    }
  };

  while (p < end) {
    if (index == 0) {
      // Hunting: everything up to the next sync byte is only counted and dumped.
      const std::uint8_t* const from = p;
      while (p < end && *p != kFrameSync && p - from < 8) ++p;
      if (p < end && *p != kFrameSync) {
        const void* found = std::memchr(p, kFrameSync, static_cast<std::size_t>(end - p));
        p = found != nullptr ? static_cast<const std::uint8_t*>(found) : end;
      }
      const std::ptrdiff_t ahead = end - p;
      if (ahead >= 5 && p[1] == kFrameSync && ahead >= p[3] + 5) {
        // A whole frame within the batch: the same steps as byte by byte, taken at once.
        dataLen = p[3];
        const std::int32_t last = dataLen + 4;
        sum = 0;
        for (std::int32_t k = 0; k < last; ++k) {
          frame[k] = p[k];
          sum += p[k];
        }
        const std::uint8_t checksum = p[last];
        frame[last] = checksum;
        p += last + 1;
        if (dumpOn) dump = appendHex(dump, from, static_cast<std::size_t>(p - from));
        if ((sum & 0xFFu) == checksum) actOnGoodFrame(dataLen, sum);
        continue;
      }
      if (p < end) {
        frame[0] = kFrameSync;
        index = 1;
        ++p;
      }
      if (dumpOn) dump = appendHex(dump, from, static_cast<std::size_t>(p - from));
      continue;
    }

    if (index >= 4 && index < dataLen + 4) {
      // Data bytes, whatever their values, as many as the batch holds.
      const auto n = static_cast<std::int32_t>(std::min<std::ptrdiff_t>(dataLen + 4 - index, end - p));
      for (std::int32_t k = 0; k < n; ++k) {
        frame[index + k] = p[k];
        sum += p[k];
      }
      if (dumpOn) dump = appendHex(dump, p, static_cast<std::size_t>(n));
      index += n;
      p += n;
      continue;
    }

    const std::uint8_t b = *p++;
    if (dumpOn) dump = appendHex(dump, &b, 1);
    if (index == 1) {
      // A second sync byte starts a frame; any other byte goes back to hunting unexamined.
      if (b == kFrameSync) {
        frame[1] = kFrameSync;
        index = 2;
        sum = 2u * kFrameSync;
      } else {
        index = 0;
      }
      continue;
    }
    frame[index] = b;
    if (index < 4) {
      if (index == 3) dataLen = b;
      sum += b;
      ++index;
      continue;
    }

    // The checksum: the frame ends here, good or bad.
    index = 0;
    if ((sum & 0xFFu) == b) actOnGoodFrame(dataLen, sum);
  }
  storeState(index, dataLen, sum);
  insertDump();
}

void ReportDecoder::storeState(std::int32_t index, std::int32_t dataLen, std::uint32_t sum) {
  FrameIndex_ = index;
  FrameSynced_ = index >= 2;
  FrameDataLen_ = dataLen;
  FrameLenKnown_ = index >= 4;
  frameSum_ = sum;
}

void ReportDecoder::actOn(bool plotOn, DecoderOutputs& out) {
  // A frame too short to hold a value is only marked.
  if (FrameDataLen_ < 2) return;
  const std::uint8_t type = FrameBuf_[2];
  const int value = FrameBuf_[4] * 256 + FrameBuf_[5];
  if (type == FrameTypeDistance) {
    NumberBuffer digits;
    out.distanceChanged(DecimalText(value, digits));
    if (plotOn) {
      const float y = static_cast<float>(value) / 10.0f;
      out.addPoint(static_cast<double>(PointCount_), static_cast<double>(y), std::string_view(), kSeriesDefaultColor);
      ++PointCount_;
    }
  } else if (type == FrameTypeIicAddr) {
    const auto address = static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
    out.addressChanged(HexText(address, 2));
  }
}

}  // namespace protocol
