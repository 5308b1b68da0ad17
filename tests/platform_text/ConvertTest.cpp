/*
 * Checks the text conversions declared in Convert.h: integer parsing, two-decimal formatting of
 * doubles with a chosen separator, a window title built from an executable path, and the text an
 * error box shows. Each test walks a table of cases and tags every failed expectation with its
 * input, so one bad case does not hide the others.
 */
#include "platform/text/Convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "platform/text/Errors.h"

namespace {

// Accepted forms have leading blanks, then one optional sign, then decimal or hex digits. Hex is
// marked by "$", "x", "X", "0x" or "0X", and leading zeros are allowed. Hex fills all 32 bits and
// wraps into the signed range: "$FFFFFFFF" gives -1 and "0x80000000" gives the minimum. Decimal
// stops at 2147483647. A sign goes before the hex prefix, as in "-$1".
TEST(StrToInt, Accepted) {
  const struct {
    const char* text;
    std::int32_t value;
  } cases[] = {
      {"0", 0},
      {"73", 73},
      {"115200", 115200},
      {"007", 7},
      {" -12", -12},
      {"   9600", 9600},
      {"+5", 5},
      {"-0", 0},
      {"2147483647", 2147483647},
      {"-2147483648", std::numeric_limits<std::int32_t>::min()},
      {"$FFFFFFFF", -1},
      {"$7fffffff", 2147483647},
      {"0x80000000", std::numeric_limits<std::int32_t>::min()},
      {"x1F", 31},
      {"X1f", 31},
      {"0X1f", 31},
      {"0x0", 0},
      {"$00000000001", 1},
      {"-$1", -1},
      {" +x10", 16},
  };
  for (const auto& c : cases) {
    // A refusal is caught and reported as a failure, so the loop still runs the remaining cases.
    try {
      EXPECT_EQ(platform::StrToInt(c.text), c.value) << '"' << c.text << '"';
    } catch (const platform::EConvertError& e) {
      ADD_FAILURE() << '"' << c.text << "\" refused: " << e.what();
    }
  }
}

// Each refused text gets the same message, with the text quoted as given, even when it is empty.
// Refused texts include a sign or prefix with no digits, trailing or inner blanks, and a tab in
// front. Also refused are decimal past the int32 range, hex past 32 bits, fractions and exponents,
// doubled signs, a sign after a prefix, binary, and a digit past ASCII.
TEST(StrToInt, Refused) {
  for (const char* text : {"",           " ",           "-",           "+",   "0x",         "$",   "x",   "12 ", "1 2",
                           "2147483648", "-2147483649", "99999999999", "x1G", "$100000000", "1.5", "--1", "+-1", "- 1",
                           "1e3",        "0x-1",        "$-1",         "abc", "\t5",        "0b1", "１"}) {
    try {
      platform::StrToInt(text);
      ADD_FAILURE() << '"' << text << "\" was accepted";
    } catch (const platform::EConvertError& e) {
      EXPECT_EQ(std::string(e.what()), "'" + std::string(text) + "' is not a valid integer value");
    }
  }
}

// EConvertError must derive from SystemException, so a handler for the base class also catches
// conversion errors.
TEST(StrToInt, ErrorIsASystemException) { EXPECT_THROW(platform::StrToInt("abc"), platform::SystemException); }

// Values round half away from zero in decimal: 0.125 gives 0.13. The double for 1.005 lies just
// below the half, yet it still gives 1.01. Negatives that round to zero, and -0.0 itself, print
// with no minus sign.
TEST(FormatFloat00, PointAndComma) {
  const struct {
    double value;
    const char* point;
    const char* comma;
  } cases[] = {
      {31, "31.00", "31,00"},
      {0, "0.00", "0,00"},
      {29.8, "29.80", "29,80"},
      {0.125, "0.13", "0,13"},
      {-0.5, "-0.50", "-0,50"},
      {6554.5, "6554.50", "6554,50"},
      {static_cast<double>(29.1f), "29.10", "29,10"},
      {static_cast<double>(29.1f) + 1, "30.10", "30,10"},
      {1.005, "1.01", "1,01"},
      {0.995, "1.00", "1,00"},
      {99.995, "100.00", "100,00"},
      {9.999, "10.00", "10,00"},
      {0.004, "0.00", "0,00"},
      {0.005, "0.01", "0,01"},
      {-0.001, "0.00", "0,00"},
      {-0.0, "0.00", "0,00"},
      {-29.8, "-29.80", "-29,80"},
      {1234567.891, "1234567.89", "1234567,89"},
      {1e-20, "0.00", "0,00"},
      {1e20, "100000000000000000000.00", "100000000000000000000,00"},
      {-3e17, "-300000000000000000.00", "-300000000000000000,00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::FormatFloat00(c.value, "."), c.point) << c.value;
    EXPECT_EQ(platform::FormatFloat00(c.value, ","), c.comma) << c.value;
  }
  // A separator of several bytes is inserted whole between the integer and fraction digits.
  EXPECT_EQ(platform::FormatFloat00(12.5, "\xD9\xAB"),
            "12\xD9\xAB"
            "50");
}

// Every integer digit is written out: -1e300 gives a sign, 301 digits and ".00", and the largest
// double gives 309 digits. Infinities and NaN become upper-case words with no separator.
TEST(FormatFloat00, ExtremeMagnitudes) {
  const std::string huge = platform::FormatFloat00(-1e300, ".");
  EXPECT_EQ(huge.size(), 1 + 301 + 3u);
  EXPECT_EQ(huge.substr(0, 3), "-10");
  EXPECT_EQ(huge.substr(huge.size() - 3), ".00");
  EXPECT_EQ(platform::FormatFloat00(std::numeric_limits<double>::max(), ".").size(), 309 + 3u);
  EXPECT_EQ(platform::FormatFloat00(std::numeric_limits<double>::denorm_min(), "."), "0.00");
  EXPECT_EQ(platform::FormatFloat00(std::numeric_limits<double>::infinity(), "."), "INF");
  EXPECT_EQ(platform::FormatFloat00(-std::numeric_limits<double>::infinity(), "."), "-INF");
  EXPECT_EQ(platform::FormatFloat00(std::nan(""), "."), "NAN");
}

// Only the text after the last slash is used, so a full stop in a folder name does not count. That
// text is cut at its first full stop. Its first character stays as it is and the rest are lowered,
// so "SensorConsole" becomes "Sensorconsole".
TEST(ApplicationTitleFromPath, NameWithoutFolderCutAtFullStop) {
  const struct {
    const char* path;
    const char* title;
  } cases[] = {
      {"SERIAL.TOOL.EXE", "Serial"},
      {"/usr/bin/sensor-console", "sensor-console"},
      {"/usr/bin/Sensor-Console", "Sensor-console"},
      {"/opt/v1.2/PROJECT1", "Project1"},
      {"./build/src/app/SensorConsole.bin", "Sensorconsole"},
      {"x", "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::ApplicationTitleFromPath(c.path), c.title) << c.path;
}

// No full stop is added after a single quote, a double quote, a full stop or a closing bracket. A
// slash gets one, and an empty message stays empty.
TEST(ErrorBoxText, FullStopAfterLetterOrDigit) {
  const struct {
    const char* message;
    const char* text;
  } cases[] = {
      {"'abc' is not a valid integer value", "'abc' is not a valid integer value."},
      {"Not enough timers available", "Not enough timers available."},
      {"Value 7", "Value 7."},
      {"Invalid data type for 'Port'", "Invalid data type for 'Port'"},
      {"Quoted \"x\"", "Quoted \"x\""},
      {"Done.", "Done."},
      {"Closed (port)", "Closed (port)"},
      {"ends in a slash/", "ends in a slash/."},
      {"\xE7\xBC\x93\xE5\x86\xB2\xE5\x8C\xBA\xE4\xB8\xBA\xE7\xA9\xBA",
       "\xE7\xBC\x93\xE5\x86\xB2\xE5\x8C\xBA\xE4\xB8\xBA\xE7\xA9\xBA."},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::ErrorBoxText(c.message), c.text) << c.message;
}

}  // namespace
