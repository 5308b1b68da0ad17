#include "protocol/NumberText.h"

#include <charconv>

namespace protocol {

std::string DecimalText(std::int64_t value) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  return std::string(digits, result.ptr);
}

std::string HexText(std::int32_t value, int minDigits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  char digits[8];
  int n = 0;
  auto bits = static_cast<std::uint32_t>(value);
  do {
    digits[n++] = kDigits[bits & 0xFu];
    bits >>= 4;
  } while (bits != 0);
  std::string text;
  if (minDigits > n) text.assign(static_cast<std::size_t>(minDigits - n), '0');
  while (n > 0) text += digits[--n];
  return text;
}

}  // namespace protocol
