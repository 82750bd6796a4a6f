// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "console/decimal.hpp"
#include "console/message.hpp"

namespace {

// The text that write (write_decimal or write_decimal_and_blank) makes of value; it must
// store nothing past kDecimalOverwrite bytes after the end of it, the room that the output
// keeps for it.
template <class Write>
std::string text_of(Write write, std::int32_t value) {
  constexpr std::size_t kGuard = 8;
  std::string text(console::kLongestDecimal + 1 + console::kDecimalOverwrite + kGuard, '?');
  const auto length = static_cast<std::size_t>(write(text.data(), value) - text.data());
  EXPECT_EQ(text.substr(length + console::kDecimalOverwrite),
            std::string(text.size() - length - console::kDecimalOverwrite, '?'))
      << value;
  text.resize(length);
  return text;
}

std::string reference(std::int32_t value) {
  char text[16];
  return {text, std::to_chars(text, text + sizeof text, value).ptr};
}

TEST(Decimal, AgreesWithTheStandardFormatting) {
  std::vector<std::int32_t> values = {0,  1,   -1,        9,         10,
                                      99, 100, INT32_MAX, INT32_MIN, INT32_MIN + 1};
  // Every length of digits and both sides of each change of length.
  for (std::int64_t power = 1; power <= 1000000000; power *= 10) {
    for (const std::int64_t near : {power - 1, power, power + 1}) {
      values.push_back(static_cast<std::int32_t>(near));
      values.push_back(static_cast<std::int32_t>(-near));
    }
  }
  std::mt19937 random(12345);
  for (int i = 0; i < 100000; ++i) {
    values.push_back(static_cast<std::int32_t>(random()));
  }
  for (const std::int32_t value : values) {
    ASSERT_EQ(text_of(console::write_decimal, value), reference(value));
    ASSERT_EQ(text_of(console::write_decimal_and_blank, value), reference(value) + " ");
  }
}

TEST(Message, QuotesInputTextSafely) {
  struct Case {
    std::string bytes;
    std::size_t full_length;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"12x", 3, R"("12x")"},
      {R"(a"b\c)", 5, R"("a\"b\\c")"},
      {std::string("\0\x1b[2J\x7f", 6), 6, R"("\x00\x1b[2J\x7f")"},
      // The edges of what is shown as it is: from the blank to the tilde.
      {"\x1f \x7e\x7f", 4, R"("\x1f ~\x7f")"},
      {"\xc3\xa9\xff", 3, R"("\xc3\xa9\xff")"},
      {"abc", 1000, "\"abc\"... (1000 bytes)"},
  };
  for (const Case& c : cases) {
    console::Message message;
    message.quoted(c.bytes, c.full_length);
    EXPECT_EQ(message.view(), c.shown);
  }
}

TEST(Message, FormatsNumbersAndIsCutAtItsCapacity) {
  console::Message numbers;
  numbers << std::int64_t{0} << " " << std::int64_t{-42} << " " << INT64_MIN;
  EXPECT_EQ(numbers.view(), "0 -42 -9223372036854775808");

  console::Message endless;
  for (int i = 0; i < 1000; ++i) {
    endless << "long ";
  }
  EXPECT_EQ(endless.view().size(), console::Message::kCapacity);
}

}  // namespace
