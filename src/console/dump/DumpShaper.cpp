#include "console/dump/DumpShaper.h"

namespace console {

void DumpShaper::Append(std::string_view text) {
  text_.reserve(text_.size() + text.size());
  for (const char c : text) {
    if (c == '\r') {
      const bool full = paragraph_ >= kParagraphChars;
      text_ += full ? kParagraphSeparator : kLineSeparator;
      paragraph_ = full ? 0 : paragraph_ + 1;
    } else if (c != '\x0E') {
      text_ += static_cast<char16_t>(static_cast<unsigned char>(c));
      ++paragraph_;
    }
  }
}

}  // namespace console
