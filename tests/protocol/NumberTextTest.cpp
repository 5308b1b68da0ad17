/*
 * Checks the text that DecimalText and HexText make for numbers: decimal across the full 64-bit
 * range, and upper-case hex padded with zeros to a minimum digit count.
 */
#include "protocol/NumberText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

TEST(NumberText, Decimal) {
  const struct {
    std::int64_t value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {7, "7"},
      {291, "291"},
      {65535, "65535"},
      {-1, "-1"},
      {2147483648LL, "2147483648"},
      {-2147483648LL, "-2147483648"},
      {std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(protocol::DecimalText(c.value), c.text) << c.value;
    protocol::NumberBuffer buffer;
    // The form that writes into a NumberBuffer must give the same text as the returning one.
    EXPECT_EQ(protocol::DecimalText(c.value, buffer), c.text) << c.value;
  }
}

TEST(NumberText, HexWithMinimumDigits) {
  const struct {
    std::int32_t value;
    int minDigits;
    const char* text;
  } cases[] = {
      {0, 2, "00"},
      {0, 0, "0"},
      {5, 2, "05"},
      {0xE0, 2, "E0"},
      {0xab, 1, "AB"},
      {0x123, 2, "123"},
      {0x7FFF, 2, "7FFF"},
      {0x1F, 6, "00001F"},
      {-32767, 2, "FFFF8001"},
      {-1, 2, "FFFFFFFF"},
      {std::numeric_limits<std::int32_t>::min(), 2, "80000000"},
      {std::numeric_limits<std::int32_t>::max(), 2, "7FFFFFFF"},
      {-1, 10, "00FFFFFFFF"},
  };
  // Negative values come out as their 32-bit two's complement in eight digits unless minDigits
  // asks for more, and a minDigits of 0 still gives the single digit 0.
  for (const auto& c : cases) {
    EXPECT_EQ(protocol::HexText(c.value, c.minDigits), c.text) << c.value << " " << c.minDigits;
  }
}

}  // namespace
