/*
 * Tests the turning of hex text into command bytes and the building of calibration command text.
 * HexTextToBytes reads digits in pairs from the left, treats any other byte as a separator, and
 * makes a lone digit into a byte of its own. When the buffer would overflow, it returns an empty
 * optional instead. The Encode helper turns its result into a vector. The preset and calibration
 * cases check that each four-byte frame ends in the low byte of the sum of its first three.
 */
#include "protocol/CommandEncoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Gives nullopt when HexTextToBytes refuses the text, and otherwise the first n bytes it wrote, so
// an all-separator text gives an empty vector rather than nullopt.
std::optional<Bytes> Encode(std::string_view text) {
  protocol::CommandBuffer buffer{};
  const auto n = protocol::HexTextToBytes(text, buffer);
  if (!n) return std::nullopt;
  return Bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*n));
}

// Pairing runs from the left: "12345" gives 12 34 and then 05 for the digit left over, and "0x12"
// gives 00 12 because x only separates.
TEST(CommandEncoder, Examples) {
  const struct {
    std::string_view text;
    Bytes bytes;
  } cases[] = {
      {"A5 55 15 0F", {0xA5, 0x55, 0x15, 0x0F}},
      {"A55515", {0xA5, 0x55, 0x15}},
      {"A5 5 15", {0xA5, 0x05, 0x15}},
      {"ABC", {0xAB, 0x0C}},
      {"12345", {0x12, 0x34, 0x05}},
      {"a5 b6", {0xA5, 0xB6}},
      {"A 5", {0x0A, 0x05}},
      {"0x12", {0x00, 0x12}},
      {"A5,55;15", {0xA5, 0x55, 0x15}},
      {"G1", {0x01}},
      {"A5 B649A4", {0xA5, 0xB6, 0x49, 0xA4}},
      {"A5 55 15 0F ", {0xA5, 0x55, 0x15, 0x0F}},
      {"A5 55 15 0F   \t", {0xA5, 0x55, 0x15, 0x0F}},
      {"A5 55 15 10", {0xA5, 0x55, 0x15, 0x10}},  // a wrong checksum goes out unchanged
      {" ", {}},
      {"xyz", {}},
      {"", {}},
      {"F", {0x0F}},
      {"fF", {0xFF}},
      // The two bytes of a double-byte character are separators like any other.
      {"\xB5\xC4"
       "A5\xD6\xD0"
       "1",
       {0xA5, 0x01}},
      {std::string_view("A\0"
                        "5",
                        3),
       {0x0A, 0x05}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Encode(c.text), std::optional<Bytes>(c.bytes)) << '"' << c.text << '"';
  }
}

TEST(CommandEncoder, DigitsOfEveryByteValue) {
  int digits = 0;
  for (int b = 0; b < 256; ++b) {
    if (protocol::HexDigitValue(static_cast<std::uint8_t>(b)) >= 0) ++digits;
  }
  // The 22 are 0-9, A-F and a-f; every other byte value gives a negative result.
  EXPECT_EQ(digits, 22);
  static constexpr char kUpper[] = "0123456789ABCDEF";
  static constexpr char kLower[] = "0123456789abcdef";
  for (int v = 0; v < 256; ++v) {
    const char upper[2] = {kUpper[v >> 4], kUpper[v & 0xF]};
    const char lower[2] = {kLower[v >> 4], kLower[v & 0xF]};
    const char mixed[2] = {kLower[v >> 4], kUpper[v & 0xF]};
    EXPECT_EQ(protocol::HexPairToByte(std::string_view(upper, 2)), v);
    EXPECT_EQ(protocol::HexPairToByte(std::string_view(lower, 2)), v);
    EXPECT_EQ(protocol::HexPairToByte(std::string_view(mixed, 2)), v);
    EXPECT_EQ(Encode(std::string_view(upper, 2)), Bytes{static_cast<std::uint8_t>(v)});
  }
  // Each of these has a wrong length or a byte just outside a digit range, such as '/' below '0',
  // ':' above '9', '@' below 'A' and '`' below 'a'.
  for (std::string_view pair : {"G0", "0G", "  ", "0", "000", "-1", "/0", ":0", "@0", "`0", "g0"}) {
    EXPECT_EQ(protocol::HexPairToByte(pair), -1) << pair;
  }
}

// The command box's items in list order, each a frame that ends in its own checksum.
TEST(CommandEncoder, Presets) {
  const struct {
    std::string_view text;
    Bytes bytes;
  } presets[] = {
      {"A5 55 15 0F", {0xA5, 0x55, 0x15, 0x0F}}, {"A5 56 01 FC", {0xA5, 0x56, 0x01, 0xFC}},
      {"A5 56 02 FD", {0xA5, 0x56, 0x02, 0xFD}}, {"A5 57 E0 DC", {0xA5, 0x57, 0xE0, 0xDC}},
      {"A5 58 AE AB", {0xA5, 0x58, 0xAE, 0xAB}}, {"A5 58 AF AC", {0xA5, 0x58, 0xAF, 0xAC}},
      {"A5 5A 01 00", {0xA5, 0x5A, 0x01, 0x00}}, {"A5 5A 02 01", {0xA5, 0x5A, 0x02, 0x01}},
  };
  ASSERT_EQ(protocol::kPresetCommands.size(), std::size(presets));
  for (std::size_t i = 0; i < std::size(presets); ++i) {
    SCOPED_TRACE(i);
    const auto& preset = presets[i];
    EXPECT_EQ(protocol::kPresetCommands[i], preset.text);
    EXPECT_EQ(Encode(protocol::kPresetCommands[i]), std::optional<Bytes>(preset.bytes));
    // For the first preset, 0xA5 + 0x55 + 0x15 = 0x10F, whose low byte 0x0F is the fourth byte.
    EXPECT_EQ(preset.bytes[3], static_cast<std::uint8_t>(preset.bytes[0] + preset.bytes[1] + preset.bytes[2]));
  }
}

// Keeps a guard after the buffer to show that a refused text writes nothing past it.
struct GuardedBuffer {
  protocol::CommandBuffer buffer{};
  std::array<std::uint8_t, 64> guard{};
};

TEST(CommandEncoder, BufferLimit) {
  const auto repeat = [](std::string_view unit, std::size_t times) {
    std::string text;
    for (std::size_t k = 0; k < times; ++k) text += unit;
    return text;
  };
  const struct {
    const char* name;
    std::string text;
    // n is the byte count expected, or nullopt where the text needs more bytes than the buffer
    // takes: 5121 fit, and a 5122nd is refused whether it comes as a pair or a lone digit.
    std::optional<std::size_t> n;
  } cases[] = {
      {"10,242 digits in pairs", repeat("3C", 5121), 5121},
      {"10,243 digits", repeat("3C", 5121) + "7", std::nullopt},
      {"10,244 digits", repeat("3C", 5122), std::nullopt},
      {"10,242 digits and trailing blanks", repeat("3C", 5121) + "   ", 5121},
      {"5,121 lone digits", repeat("7 ", 5121), 5121},
      {"5,122 lone digits", repeat("7 ", 5122), std::nullopt},
      {"5,121 blank-separated pairs", repeat("3C ", 5121), 5121},
      {"a long text of separators", repeat("xyz ", 10000), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GuardedBuffer out;
    // Any write past the buffer would change one of these 0xEE bytes.
    out.guard.fill(0xEE);
    const auto n = protocol::HexTextToBytes(c.text, out.buffer);
    EXPECT_EQ(n, c.n);
    for (auto g : out.guard) ASSERT_EQ(g, 0xEE);
    if (n && *n > 0) {
      // The last byte written is the unit's own: 0x07 for the lone-digit texts, which start with
      // '7', and 0x3C for the others.
      EXPECT_EQ(out.buffer[*n - 1], c.text[0] == '7' ? 0x07 : 0x3C);
    }
  }
}

TEST(CommandEncoder, CalibrateText) {
  const struct {
    std::int32_t value;
    const char* text;
  } cases[] = {
      {73, "A5 B649A4"},
      {0, "A5 B6005B"},
      {256, "A5 B6005B"},
      {255, "A5 B6FF5A"},
      {-1, "A5 B6FF5A"},
      {0x1A5, "A5 B6A500"},
      {-2147483647 - 1, "A5 B6005B"},
  };
  // Only the low byte of the value is used: 256 and INT_MIN give 00 and -1 gives FF; for 73 =
  // 0x49, 0xA5 + 0xB6 + 0x49 = 0x1A4 gives the checksum A4.
  for (const auto& c : cases) EXPECT_EQ(protocol::CalibrateCommandText(c.value), c.text) << c.value;

  // Every calibration value makes a frame that satisfies the command checksum.
  for (int v = 0; v < 256; ++v) {
    const auto bytes = Encode(protocol::CalibrateCommandText(v));
    const Bytes expected = {0xA5, 0xB6, static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(0xA5 + 0xB6 + v)};
    EXPECT_EQ(bytes, expected) << v;
  }
}

}  // namespace
