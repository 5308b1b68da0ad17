#pragma once
// The number texts of the window's read-outs.

#include <cstdint>
#include <string>

namespace protocol {

// Decimal digits without leading zeros or group separators, "-" before a negative value.
std::string DecimalText(std::int64_t value);

// Upper-case hexadecimal, zero-filled to at least minDigits digits. A negative value is written
// as the eight digits of its 32-bit two's complement (-32767 gives "FFFF8001").
std::string HexText(std::int32_t value, int minDigits);

}  // namespace protocol
