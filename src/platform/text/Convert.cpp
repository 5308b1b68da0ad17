/*
 * Parses number-box text into integers and builds the "0.00" read-out, the application title and
 * the error-box text. StrToInt moves one index through blanks, sign, hex prefix and digits, and
 * tests the running value against a limit after every digit, so too long a number throws before it
 * can overflow. FormatFloat00 rounds on the decimal digits of a scientific rendering rather than
 * on the binary value. No function keeps state between calls.
 */
#include "platform/text/Convert.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "platform/text/Errors.h"

namespace platform {

namespace {

[[noreturn]] void notAnInteger(std::string_view text) {
  throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::int32_t StrToInt(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  bool hex = false;
  if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  if (i == text.size()) notAnInteger(text);

  std::uint64_t value = 0;
  // Decimal input may reach 2147483648 only when negative, so "-2147483648" parses; hex input may
  // use all 32 bits, so "$FFFFFFFF" gives -1, and "-$1" also gives -1.
  const std::uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 2147483648ull : 2147483647ull);
  for (; i < text.size(); ++i) {
    const int digit = hex ? hexValue(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (digit < 0) notAnInteger(text);
    value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
    // Testing after each digit keeps value under 16 * 0xFFFFFFFF + 15, well within 64 bits.
    if (value > limit) notAnInteger(text);
  }
  // Hexadecimal values are 32-bit patterns read as two's complement.
  const auto bits = static_cast<std::uint32_t>(negative ? (0 - value) : value);
  return static_cast<std::int32_t>(bits);
}

std::string FormatFloat00(double value, std::string_view decimalSeparator) {
  if (!std::isfinite(value)) return std::isnan(value) ? "NAN" : (value > 0 ? "INF" : "-INF");
  // Round as a decimal of 15 significant digits, half away from zero, so that values such as
  // 0.125 or 1.005 round up as written rather than as their nearest binary fraction. The digits
  // are worked on as text, which holds any magnitude and ignores the C locale.
  char sci[32];
  // Precision 14 gives 15 significant digits, e.g. 1.005 becomes "1.00500000000000e+00".
  const auto written = std::to_chars(sci, sci + sizeof sci, std::fabs(value), std::chars_format::scientific, 14);
  const std::string_view text(sci, static_cast<std::size_t>(written.ptr - sci));
  const std::size_t e = text.find('e');
  std::string digits;
  digits += text[0];
  digits.append(text.substr(2, e - 2));
  // intDigits is the exponent plus one, the count of digits before the point: 1 for 1.005, 0 for
  // 0.125 ("1.25e-01").
  int intDigits = std::atoi(std::string(text.substr(e + 1)).c_str()) + 1;
  // A smaller value is padded with leading zeros: 0.00125 has exponent -3, so two zeros go in
  // front and intDigits becomes 0.
  if (intDigits < 0) {
    digits.insert(0, static_cast<std::size_t>(-intDigits), '0');
    intDigits = 0;
  }
  const auto centsLen = static_cast<std::size_t>(intDigits) + 2;
  if (digits.size() < centsLen + 1) digits.resize(centsLen + 1, '0');
  // The digit just after the cents decides the rounding; for 1.005 the digits "1005..." keep "100"
  // and round up to "101", giving "1.01".
  const bool roundUp = digits[centsLen] >= '5';
  digits.resize(centsLen);
  if (roundUp) {
    std::size_t k = centsLen;
    while (k > 0 && digits[k - 1] == '9') digits[--k] = '0';
    // Every kept digit was a nine, so the carry adds a digit: 9.999 gives "999", then "000", then
    // "1000", read as 10.00.
    if (k == 0) {
      digits.insert(0, 1, '1');
    } else {
      ++digits[k - 1];
    }
  }
  const std::size_t firstNonZero = digits.find_first_not_of('0');
  std::string result;
  // The minus sign is written only when a nonzero digit remains, so -0.001 prints as "0.00".
  if (value < 0 && firstNonZero != std::string::npos) result += '-';
  const std::size_t intEnd = digits.size() - 2;
  const std::size_t intStart = std::min(firstNonZero == std::string::npos ? intEnd : firstNonZero, intEnd);
  result.append(intStart == intEnd ? std::string_view("0")
                                   : std::string_view(digits).substr(intStart, intEnd - intStart));
  result += decimalSeparator;
  result.append(digits, intEnd, 2);
  return result;
}

std::string ApplicationTitleFromPath(std::string_view programPath) {
  const std::size_t slash = programPath.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? programPath : programPath.substr(slash + 1);
  name = name.substr(0, name.find('.'));
  std::string title(name);
  // The index starts at 1, so the first character keeps its case.
  for (std::size_t k = 1; k < title.size(); ++k) {
    if (title[k] >= 'A' && title[k] <= 'Z') title[k] = static_cast<char>(title[k] - 'A' + 'a');
  }
  return title;
}

std::string ErrorBoxText(std::string_view message) {
  std::string text(message);
  // Bytes are compared unsigned, so a message that ends in a UTF-8 byte also gets a full stop.
  if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.')) text += '.';
  return text;
}

}  // namespace platform
