/*
 * Formats integers as text: decimal through std::to_chars, into a caller's buffer or a new string,
 * and upper-case hexadecimal nibble by nibble.
 */
#include "protocol/NumberText.h"

#include <charconv>

namespace protocol {

std::string_view DecimalText(std::int64_t value, NumberBuffer& buffer) {
  // Any int64, sign included, needs at most 20 of the 24 characters.
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  return std::string_view(buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data()));
}

std::string DecimalText(std::int64_t value) {
  NumberBuffer buffer;
  return std::string(DecimalText(value, buffer));
}

std::string HexText(std::int32_t value, int minDigits) {
  char digits[8];
  int n = 0;
  auto bits = static_cast<std::uint32_t>(value);
  // Digits are gathered lowest first, and the do-while gives 0 its one digit.
  do {
    digits[n++] = kHexDigits[bits & 0xFu];
    bits >>= 4;
  } while (bits != 0);
  std::string text;
  if (minDigits > n) text.assign(static_cast<std::size_t>(minDigits - n), '0');
  while (n > 0) text += digits[--n];
  return text;
}

}  // namespace protocol
