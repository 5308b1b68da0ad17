#pragma once
// The hex dump's text as the memo shows it. The decoder ends each good frame with a carriage
// return and 0x0E; here the pair ends a line, and 0x0E, which has no glyph, is dropped. Lines end
// with line separators inside paragraphs of about kParagraphChars characters: a paragraph per
// frame would cost the memo's document several hundred bytes a line over hours of streaming, and
// long paragraphs cost a long relayout at every insertion.

#include <QString>

#include <cstddef>
#include <string_view>

namespace console {

class DumpShaper {
 public:
  static constexpr std::size_t kParagraphChars = 256;
  static constexpr QChar kLineSeparator = QChar::LineSeparator;
  static constexpr QChar kParagraphSeparator = u'\n';

  // Starts the text of the next insertion at a place whose paragraph already holds the given
  // number of characters. Needed only while the pending text is empty.
  void Start(std::size_t paragraphChars) { paragraph_ = paragraphChars; }
  // Appends one batch of the decoder's dump text.
  void Append(std::string_view text);
  bool Empty() const { return text_.isEmpty(); }
  const QString& Text() const { return text_; }
  // Drops the pending text and its memory; the next insertion starts afresh.
  void Clear() { text_.clear(); }

 private:
  QString text_;
  std::size_t paragraph_ = 0;  // characters of the current paragraph so far
};

}  // namespace console
