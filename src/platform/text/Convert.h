#pragma once
// Text conversions of the number boxes and read-outs.

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Text-to-integer of the number boxes: optional leading blanks, an optional sign, then decimal
// digits within the signed 32-bit range, or hexadecimal digits after "$", "x" or "0x" (either
// case) whose value fits 32 bits, read as two's complement. Nothing may follow the digits.
// Anything else, the empty text included, throws EConvertError
// "'<text>' is not a valid integer value".
std::int32_t StrToInt(std::string_view text);

// The pattern "###0.00": at least one integer digit, exactly two decimals (rounded), no group
// separator, "-" before a negative value, decimalSeparator (UTF-8) between.
std::string FormatFloat00(double value, std::string_view decimalSeparator);

// The application title derived from the program file's path: no folder, cut at the first full
// stop, the first character unchanged and the rest in lower case ("SERIAL.TOOL.EXE" -> "Serial").
std::string ApplicationTitleFromPath(std::string_view programPath);

// The error box's text: the message with a full stop added when its last character sorts
// after ".".
std::string ErrorBoxText(std::string_view message);

}  // namespace platform
