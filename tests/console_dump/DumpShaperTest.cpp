#include "console/dump/DumpShaper.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using console::DumpShaper;

constexpr char16_t kLine = u'\u2028';
constexpr char16_t kParagraph = u'\n';

// A dumped frame of the decoder: its bytes' digits, then the frame mark.
std::string Frame(const std::string& digits) { return digits + "\r\x0E"; }

std::u16string Shaped(std::size_t start, const std::vector<std::string>& batches) {
  DumpShaper shaper;
  shaper.Start(start);
  for (const std::string& batch : batches) shaper.Append(batch);
  return shaper.Text().toStdU16String();
}

TEST(DumpShaper, FrameMarksEndLines) {
  struct Case {
    const char* name;
    std::vector<std::string> batches;
    std::u16string shaped;
  };
  const std::vector<Case> cases = {
      {"bytes without a mark stay as they are", {"005A11"}, u"005A11"},
      {"a mark ends the line and 0x0E is dropped", {Frame("5A5A450201231F")}, u"5A5A450201231F\u2028"},
      {"two frames in one batch", {Frame("AA") + Frame("BB")}, u"AA\u2028BB\u2028"},
      {"a mark split between batches",
       {"AA\r",
        "\x0E"
        "BB"},
       u"AA\u2028BB"},
      {"an empty batch adds nothing", {"", "AA", ""}, u"AA"},
      {"a lone 0x0E is dropped too",
       {"A\x0E"
        "B"},
       u"AB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Shaped(0, c.batches), c.shaped);
  }
}

// Lines of 14 digits and a separator: a paragraph ends at the first line end that finds it
// holding 256 characters or more. After 17 lines it holds 255, so the 18th line ends it.
TEST(DumpShaper, PacksLinesIntoParagraphsAcrossBatches) {
  static_assert(DumpShaper::kParagraphChars == 256);
  const std::string frame = Frame("5A5A450201231F");
  const std::size_t linesPerParagraph = 18;
  std::vector<std::string> batches;
  for (std::size_t i = 0; i < 3 * linesPerParagraph; ++i) batches.push_back(frame);

  std::u16string expected;
  for (std::size_t i = 1; i <= 3 * linesPerParagraph; ++i)
    expected += u"5A5A450201231F" + std::u16string(1, i % linesPerParagraph == 0 ? kParagraph : kLine);

  EXPECT_EQ(Shaped(0, batches), expected);
  // The same bytes in one batch, and cut in the middle of a mark, shape alike.
  std::string all;
  for (const std::string& b : batches) all += b;
  EXPECT_EQ(Shaped(0, {all}), expected);
  const std::size_t cut = all.find('\x0E', 200);
  EXPECT_EQ(Shaped(0, {all.substr(0, cut), all.substr(cut)}), expected);
}

TEST(DumpShaper, StartsInsideAParagraph) {
  struct Case {
    const char* name;
    std::size_t start;
    char16_t firstEnd;
  };
  const std::vector<Case> cases = {
      {"an empty paragraph", 0, kLine},
      {"the line leaves it one short of full", DumpShaper::kParagraphChars - 3, kLine},
      {"the line fills it", DumpShaper::kParagraphChars - 2, kParagraph},
      {"already over", DumpShaper::kParagraphChars + 40, kParagraph},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::u16string shaped = Shaped(c.start, {Frame("AB"), Frame("CD")});
    ASSERT_EQ(shaped.size(), 6u);
    EXPECT_EQ(shaped[2], c.firstEnd);
    // After a paragraph ends, the next line starts a fresh one.
    if (c.firstEnd == kParagraph) {
      EXPECT_EQ(shaped[5], kLine);
    }
  }
}

TEST(DumpShaper, ClearDropsThePendingTextOnly) {
  DumpShaper shaper;
  shaper.Start(DumpShaper::kParagraphChars);
  shaper.Append("AB");
  shaper.Clear();
  EXPECT_TRUE(shaper.Empty());
  shaper.Start(0);
  shaper.Append(Frame("CD"));
  EXPECT_EQ(shaper.Text().toStdU16String(), u"CD\u2028");
}

}  // namespace
