/*
 * Shapes the decoder's dump batches into memo text and counts characters to choose where
 * paragraphs break.
 */
#include "console/dump/DumpShaper.h"

namespace console {

void DumpShaper::Append(std::string_view text) {
  text_.reserve(text_.size() + static_cast<qsizetype>(text.size()));
  for (const char c : text) {
    if (c == '\r') {
      // A line separator counts as one character; once the paragraph holds 256 or more, the next
      // return ends it and resets the count to 0.
      const bool full = paragraph_ >= kParagraphChars;
      text_ += full ? kParagraphSeparator : kLineSeparator;
      paragraph_ = full ? 0 : paragraph_ + 1;
    } else if (c != '\x0E') {
      text_ += QLatin1Char(c);
      ++paragraph_;
    }
  }
}

}  // namespace console
