/*
 * Pins the console's fixed texts: their GB2312 byte lengths, the exact note for each command item,
 * and the single character by which the activation help differs from the button help.
 */
#include <gtest/gtest.h>
#include <iconv.h>

#include <iterator>
#include <string>

#include "console/Texts.h"

namespace {

// Length in the GB2312 code page, or -1 when the text holds a character outside it.
long Gb2312Length(std::string_view utf8) {
  iconv_t cd = ::iconv_open("GB2312", "UTF-8");
  // Returns -2 when the converter cannot be opened, so a missing code page fails every row instead
  // of matching some length.
  if (cd == reinterpret_cast<iconv_t>(-1)) return -2;
  std::string in(utf8);
  // The buffer is twice the input plus slack; the converted length is the space iconv used up,
  // out.size() minus dstLeft.
  std::string out(in.size() * 2 + 8, '\0');
  char* src = in.data();
  char* dst = out.data();
  std::size_t srcLeft = in.size(), dstLeft = out.size();
  const std::size_t r = ::iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  ::iconv_close(cd);
  // iconv returns -1 on a character GB2312 lacks, which the caller sees as a length mismatch.
  if (r == static_cast<std::size_t>(-1)) return -1;
  return static_cast<long>(out.size() - dstLeft);
}

}  // namespace

// The lengths in the module maker's code page pin every character of the texts.
TEST(Texts, HelpAndNotesHaveTheirCodePageLengths) {
  using namespace console::text;
  const struct {
    std::string_view text;
    long bytes;
  } rows[] = {
      {kHelpOnActivate, 150}, {kHelpOnButton, 149},   {kCommandNotes[0], 17}, {kCommandNotes[1], 18},
      {kCommandNotes[2], 18}, {kCommandNotes[3], 25}, {kCommandNotes[4], 23}, {kCommandNotes[5], 25},
      {kCommandNotes[6], 14}, {kCommandNotes[7], 18},
  };
  // The trace names the failing text, since the row index alone would not show which one differs.
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.text));
    EXPECT_EQ(Gb2312Length(row.text), row.bytes);
  }
}

TEST(Texts, CommandNotesByItemIndex) {
  const std::string_view notes[] = {
      "注释：查询iic地址",       "注释：查询输出数据",        "注释：自动输出数据", "注释：设置 IIC 地址为0XE0",
      "注释：设置波特率为9600 ", "注释：设置波特率为115200 ", "注释：保存配置",     "注释：恢复出厂配置",
  };
  // Checking equal counts first keeps the loop below from indexing past either array.
  ASSERT_EQ(console::text::kCommandNotes.size(), std::size(notes));
  for (std::size_t i = 0; i < std::size(notes); ++i) {
    EXPECT_EQ(console::text::kCommandNotes[i], notes[i]) << "item " << i;
  }
}

TEST(Texts, HelpButtonTextDiffersOnlyInTheSecondSemicolon) {
  using console::text::Q;
  const QString activate = Q(console::text::kHelpOnActivate);
  const QString button = Q(console::text::kHelpOnButton);
  ASSERT_EQ(activate.size(), button.size());
  std::vector<qsizetype> differ;
  for (qsizetype i = 0; i < activate.size(); ++i)
    if (activate[i] != button[i]) differ.push_back(i);
  // Exactly one position may differ: the activation text has a full-width semicolon (U+FF1B)
  // there, and the button text has an ASCII one.
  ASSERT_EQ(differ.size(), 1u);
  EXPECT_EQ(activate[differ[0]], QChar(0xFF1B));
  EXPECT_EQ(button[differ[0]], QChar(';'));
  // The first full-width semicolon sits at the same index in both texts, so the differing one is
  // not the first; the button text then goes on with the given phrase.
  EXPECT_EQ(activate.indexOf(QChar(0xFF1B)), button.indexOf(QChar(0xFF1B)));
  EXPECT_TRUE(button.mid(differ[0] + 1).startsWith(QString::fromUtf8("点击[清除]")));
}
