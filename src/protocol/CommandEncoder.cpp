/*
 * Turns command texts into bytes to send: HexTextToBytes pairs digits found by HexDigitValue into
 * a fixed CommandBuffer, and CalibrateCommandText builds such a text from a value plus its
 * checksum.
 */
#include "protocol/CommandEncoder.h"

#include "protocol/NumberText.h"

namespace protocol {

int HexDigitValue(std::uint8_t byte) {
  if (byte >= '0' && byte <= '9') return byte - '0';
  if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
  if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
  return -1;
}

int HexPairToByte(std::string_view pair) {
  if (pair.size() != 2) return -1;
  const int high = HexDigitValue(static_cast<std::uint8_t>(pair[0]));
  const int low = HexDigitValue(static_cast<std::uint8_t>(pair[1]));
  if (high < 0 || low < 0) return -1;
  return high * 16 + low;
}

std::optional<std::size_t> HexTextToBytes(std::string_view text, CommandBuffer& out) {
  std::size_t n = 0;
  std::size_t i = 0;
  const std::size_t size = text.size();
  while (i < size) {
    const int d1 = HexDigitValue(static_cast<std::uint8_t>(text[i]));
    if (d1 < 0) {
      ++i;
      continue;
    }
    const int d2 = i + 1 < size ? HexDigitValue(static_cast<std::uint8_t>(text[i + 1])) : -1;
    // Checked before writing, so a full buffer stops the call with nothing past it written.
    if (n == out.size()) return std::nullopt;
    // A lone digit stands for its own value; the byte after it is a separator or the end.
    out[n++] = static_cast<std::uint8_t>(d2 < 0 ? d1 : d1 * 16 + d2);
    // Skips the partner, or a lone digit's separator: "A 5" yields 0x0A then 0x05.
    i += 2;
  }
  return n;
}

std::string CalibrateCommandText(std::int32_t value) {
  const auto p = static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) & 0xFFu);
  // 0xA5 + 0xB6 leaves 0x5B, so c is the low byte of the whole sum: 73 (0x49) gives 0xA4.
  const auto c = static_cast<std::uint8_t>((p + 0x5Bu) & 0xFFu);
  return "A5 B6" + HexText(p, 2) + HexText(c, 2);
}

}  // namespace protocol
