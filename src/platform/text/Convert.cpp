#include "platform/text/Convert.h"

#include <cmath>
#include <cstdio>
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
  const std::uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 2147483648ull : 2147483647ull);
  for (; i < text.size(); ++i) {
    const int digit = hex ? hexValue(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (digit < 0) notAnInteger(text);
    value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
    if (value > limit) notAnInteger(text);
  }
  // Hexadecimal values are 32-bit patterns read as two's complement.
  const auto bits = static_cast<std::uint32_t>(negative ? (0 - value) : value);
  return static_cast<std::int32_t>(bits);
}

std::string FormatFloat00(double value, std::string_view decimalSeparator) {
  if (!std::isfinite(value)) return std::isnan(value) ? "NAN" : (value > 0 ? "INF" : "-INF");
  // Round as a decimal of 15 significant digits, half away from zero, so that values such as
  // 0.125 round up as written rather than as their nearest binary fraction.
  char sig[64];
  std::snprintf(sig, sizeof sig, "%.14e", std::fabs(value));
  const double decimal = std::strtod(sig, nullptr);
  const double hundredths = std::floor(decimal * 100.0 + 0.5);
  const auto cents = static_cast<unsigned long long>(hundredths);
  std::string text;
  if (value < 0 && cents != 0) text += '-';
  text += std::to_string(cents / 100);
  text += decimalSeparator;
  const unsigned long long fraction = cents % 100;
  text += static_cast<char>('0' + fraction / 10);
  text += static_cast<char>('0' + fraction % 10);
  return text;
}

std::string ApplicationTitleFromPath(std::string_view programPath) {
  const std::size_t slash = programPath.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? programPath : programPath.substr(slash + 1);
  name = name.substr(0, name.find('.'));
  std::string title(name);
  for (std::size_t k = 1; k < title.size(); ++k) {
    if (title[k] >= 'A' && title[k] <= 'Z') title[k] = static_cast<char>(title[k] - 'A' + 'a');
  }
  return title;
}

std::string ErrorBoxText(std::string_view message) {
  std::string text(message);
  if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.')) text += '.';
  return text;
}

}  // namespace platform
