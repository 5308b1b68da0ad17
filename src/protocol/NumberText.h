#pragma once
// The number texts of the window's read-outs.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace protocol {

// The hexadecimal digits in upper case, indexed by value.
inline constexpr char kHexDigits[] = "0123456789ABCDEF";

// Decimal digits without leading zeros or group separators, "-" before a negative value.
std::string DecimalText(std::int64_t value);

// The same text written into a caller's buffer, for paths that must not allocate.
using NumberBuffer = std::array<char, 24>;
std::string_view DecimalText(std::int64_t value, NumberBuffer& buffer);

// Upper-case hexadecimal, zero-filled to at least minDigits digits. A negative value is written
// as the eight digits of its 32-bit two's complement (-32767 gives "FFFF8001").
std::string HexText(std::int32_t value, int minDigits);

}  // namespace protocol
