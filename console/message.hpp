// SPDX-License-Identifier: MIT
// A one-line diagnostic built in a fixed buffer, so that it can be written when memory has run out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/output/decimal.hpp"

namespace console {

class Message {
 public:
  static constexpr std::size_t kCapacity = 512;

  Message& operator<<(std::string_view text) {
    for (const char c : text) {
      append(c);
    }
    return *this;
  }

  Message& operator<<(std::int64_t number) {
    std::array<char, 20> text{};
    return *this << std::string_view(text.data(), write_wide_decimal(text.data(), number));
  }

  // Text from the input, in double quotes, with every byte that could disturb a terminal or a
  // log shown as an escape. full_length above the shown length marks the text as shortened;
  // more_than says that the text is longer still, and full_length only how far it was read.
  Message& quoted(std::string_view text, std::size_t full_length, bool more_than = false) {
    append('"');
    for (const char c : text) {
      const auto byte = static_cast<unsigned char>(c);
      if (c == '"' || c == '\\') {
        append('\\');
        append(c);
      } else if (byte >= 0x20 && byte < 0x7f) {
        append(c);
      } else {
        constexpr std::string_view kHex = "0123456789abcdef";
        *this << "\\x";
        append(kHex[byte >> 4]);
        append(kHex[byte & 0xf]);
      }
    }
    append('"');
    if (full_length > text.size()) {
      *this << "... (" << (more_than ? "more than " : "") << static_cast<std::int64_t>(full_length)
            << " bytes)";
    }
    return *this;
  }

  [[nodiscard]] std::string_view view() const { return {text_.data(), size_}; }

 private:
  // A message too long for the buffer is cut short rather than lost.
  void append(char c) {
    if (size_ < kCapacity) {
      text_[size_++] = c;
    }
  }

  std::array<char, kCapacity> text_{};
  std::size_t size_ = 0;
};

}  // namespace console
