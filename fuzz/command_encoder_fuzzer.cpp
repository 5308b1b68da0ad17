// Encodes any text and compares the result with a count made another way: every maximal run
// of r hexadecimal digits yields ceil(r / 2) bytes, pairs from the left and a lone last digit.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "protocol/CommandEncoder.h"

namespace {

void check(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

int digitValue(std::uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::vector<std::uint8_t> referenceBytes(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  std::size_t k = 0;
  while (k < text.size()) {
    std::size_t end = k;
    while (end < text.size() && digitValue(static_cast<std::uint8_t>(text[end])) >= 0) ++end;
    for (std::size_t d = k; d < end; d += 2) {
      const int high = digitValue(static_cast<std::uint8_t>(text[d]));
      bytes.push_back(static_cast<std::uint8_t>(
          d + 1 < end ? high * 16 + digitValue(static_cast<std::uint8_t>(text[d + 1])) : high));
    }
    k = end + 1;
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // A heap buffer of exactly the buffer's size, so that a write past it is caught.
  auto buffer = std::make_unique<protocol::CommandBuffer>();
  const auto n = protocol::HexTextToBytes(text, *buffer);
  const auto expected = referenceBytes(text);
  if (expected.size() > protocol::kCommandBufferSize) {
    check(!n.has_value(), "a text that yields more than the buffer is refused");
    return 0;
  }
  check(n.has_value(), "a text that fits is encoded");
  check(*n <= protocol::kCommandBufferSize, "n within the buffer");
  check(*n == expected.size(), "n as the reference count");
  for (std::size_t k = 0; k < *n; ++k) check((*buffer)[k] == expected[k], "bytes as the reference");
  return 0;
}
