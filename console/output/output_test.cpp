// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "console/message.hpp"
#include "console/output/decimal.hpp"
#include "console/output/output.hpp"

namespace {

// The text that write (write_decimal, write_decimal_and, ...) makes of value; it must
// store nothing past kDecimalOverwrite bytes after the end of it, the room that the output
// keeps for it.
template <class Write>
std::string text_of(Write write, std::int32_t value) {
  constexpr std::size_t kGuard = 8;
  constexpr std::size_t kRoom = console::kLongestDecimal + 1 + console::kDecimalOverwrite + kGuard;
  constexpr std::string_view kUntouched = "????????????????????????????????";
  static_assert(kUntouched.size() >= kRoom);
  // Kept apart from the strings that the checks make, so that a test of many values makes none.
  std::array<char, kRoom> text{};
  text.fill('?');
  const auto length = static_cast<std::size_t>(write(text.data(), value) - text.data());
  const std::string_view after(text.data() + length + console::kDecimalOverwrite,
                               kRoom - length - console::kDecimalOverwrite);
  EXPECT_EQ(after, kUntouched.substr(0, after.size())) << value;
  return {text.data(), length};
}

std::string reference(std::int32_t value) {
  char text[16];
  return {text, std::to_chars(text, text + sizeof text, value).ptr};
}

TEST(Decimal, AgreesWithTheStandardFormatting) {
  std::vector<std::int32_t> values = {INT32_MAX, INT32_MIN, INT32_MIN + 1};
  // Every value of up to five digits: every short text of the table, and every pair of a first
  // group and a padded one.
  for (std::int32_t value = -999999; value <= 999999; ++value) {
    values.push_back(value);
  }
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
    ASSERT_EQ(text_of(console::write_decimal_and<' '>, value), reference(value) + " ");
    ASSERT_EQ(text_of(console::write_decimal_and<'\n'>, value), reference(value) + "\n");
    ASSERT_EQ(console::is_short_decimal(value),
              value >= console::kSmallestShortDecimal && value <= console::kLargestShortDecimal);
    if (console::is_short_decimal(value)) {
      ASSERT_EQ(text_of(console::write_short_decimal, value), reference(value));
      ASSERT_EQ(text_of(console::write_short_decimal_and<' '>, value), reference(value) + " ");
      ASSERT_EQ(text_of(console::write_short_decimal_and<'\n'>, value), reference(value) + "\n");
      ASSERT_EQ(text_of(console::write_short_decimal_and<" \n">, value), reference(value) + " \n");
      ASSERT_EQ(text_of(console::write_short_decimal_and<" 0 \n">, value),
                reference(value) + " 0 \n");
    }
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

// Where a test's output goes: the bytes written, a call at a time, as a descriptor that takes
// at most most_per_call bytes a call, fails every interrupt_every-th call with EINTR, and fails
// with ENOSPC once it holds room bytes.
struct Sink {
  std::string written;
  std::size_t most_per_call = SIZE_MAX;
  int interrupt_every = 0;
  std::size_t room = SIZE_MAX;
  int calls = 0;
  std::size_t largest_call = 0;
};

struct SinkWrite {
  Sink* sink;
  ssize_t operator()(int /*fd*/, const char* data, std::size_t size) const {
    ++sink->calls;
    sink->largest_call = std::max(sink->largest_call, size);
    if (sink->interrupt_every != 0 && sink->calls % sink->interrupt_every == 0) {
      errno = EINTR;
      return -1;
    }
    if (sink->written.size() >= sink->room) {
      errno = ENOSPC;
      return -1;
    }
    const std::size_t taken =
        std::min({size, sink->most_per_call, sink->room - sink->written.size()});
    sink->written.append(data, taken);
    return static_cast<ssize_t>(taken);
  }
};

struct WriteFailed {
  int error;
};

struct ThrowOnError {
  [[noreturn]] void operator()(int error) const { throw WriteFailed{error}; }
};

using TestOutput = console::Output<ThrowOnError, SinkWrite>;

// Writes every kind of item, over many blocks, to output, and returns the text it must give.
std::string write_everything(TestOutput& output) {
  std::string expected;
  for (std::int32_t i = -3000; i < 40000; i += 7) {
    const auto large = static_cast<std::int32_t>(static_cast<std::uint32_t>(i) * 65537U);
    output.write(i, ' ', large, '\n');
    expected += reference(i) + " " + reference(large) + "\n";
  }
  std::string text;
  for (std::size_t size = 1; size <= console::ShortText::kLongest; ++size) {
    text += static_cast<char>('a' + size % 26);
    output.write(std::int32_t{5}, ' ', *console::ShortText::of(text));
    expected += "5 " + text;
  }
  // Lines put a run at a time over many blocks: the longest a line may be, then lines of 36
  // to 47 bytes.
  const console::ShortText end =
      *console::ShortText::of(std::string(console::ShortText::kLongest - 1, '.') + "\n");
  const std::size_t lines = 20000;
  const auto line_values = [](std::size_t k) {
    const auto small = static_cast<std::int32_t>(k % 7);
    return std::array<std::int32_t, 2>{k < lines / 2 || k % 3 == 0 ? INT32_MIN : small,
                                       k < lines / 2 ? INT32_MIN : -small};
  };
  output.write_lines(lines, [&](std::size_t k) {
    const std::array<std::int32_t, 2> values = line_values(k);
    return std::tuple<std::int32_t, char, std::int32_t, char, const console::ShortText&>(
        values[0], ' ', values[1], ' ', end);
  });
  for (std::size_t k = 0; k < lines; ++k) {
    const std::array<std::int32_t, 2> values = line_values(k);
    expected += reference(values[0]) + " " + reference(values[1]) + " " +
                std::string(console::ShortText::kLongest - 1, '.') + "\n";
  }
  output.write_lines(0, [&](std::size_t /*k*/) { return std::tuple<char>('!'); });
  // Of many blocks, and of a text whose copies do not fill a block to the byte.
  for (const std::int64_t count : {0, 1, 3, 100000}) {
    for (const std::string_view text : {"0 ", "0 0 \n"}) {
      output.write_repeated(text, count);
      output.write('\n');
      for (std::int64_t i = 0; i < count; ++i) {
        expected += text;
      }
      expected += '\n';
    }
  }
  output.flush();
  return expected;
}

// Every item, over many blocks, comes out as it was written, however the descriptor takes it:
// whole, a few bytes a call, or with calls interrupted.
// A short text is made only of a text that it copies whole (write_everything writes each
// length up to the longest): one byte more makes none, where a text cut to fit would be written
// short and the output would move on past what it copied.
TEST(Output, MakesNoShortTextOfALongerText) {
  const std::string longest(console::ShortText::kLongest, 'x');
  EXPECT_TRUE(console::ShortText::of(longest));
  EXPECT_FALSE(console::ShortText::of(longest + "x"));
}

TEST(Output, WritesEveryItemInOrderHoweverTheDescriptorTakesIt) {
  struct Case {
    const char* name;
    std::size_t most_per_call;
    int interrupt_every;
  };
  for (const Case& c : {Case{"whole", SIZE_MAX, 0}, Case{"7 bytes a call", 7, 0},
                        Case{"interrupted", SIZE_MAX, 2}, Case{"both", 1000, 3}}) {
    Sink sink;
    sink.most_per_call = c.most_per_call;
    sink.interrupt_every = c.interrupt_every;
    TestOutput output(1, ThrowOnError{}, SinkWrite{&sink});
    const std::string expected = write_everything(output);
    EXPECT_EQ(sink.written.size(), expected.size()) << c.name;
    EXPECT_TRUE(sink.written == expected) << c.name;
    // Whatever is written, a block holds no more than its room and the slack after it.
    EXPECT_LE(sink.largest_call, TestOutput::kBlockBytes + TestOutput::kSlackBytes) << c.name;
  }
}

// Nothing reaches the descriptor before a block is full or a flush asks for it; then all of it.
TEST(Output, WritesABlockAtATimeAndWhenAsked) {
  Sink sink;
  TestOutput output(1, ThrowOnError{}, SinkWrite{&sink});
  output.write(std::int32_t{12}, '\n');
  EXPECT_EQ(sink.calls, 0);
  output.flush();
  EXPECT_EQ(sink.written, "12\n");
  for (std::size_t i = 0; i < TestOutput::kBlockBytes; ++i) {
    output.write('x');
  }
  EXPECT_EQ(sink.written.size(), 3U);  // the block is full, and written at the next write
  output.write('y');
  EXPECT_EQ(sink.written.size(), 3 + TestOutput::kBlockBytes);
}

// A write that fails stops the run at the block it was in, not at the end: the error once,
// then nothing more is written, so that stopping, which writes what is pending, fails no more.
TEST(Output, ReportsAFailedWriteOnceWhereItHappens) {
  Sink sink;
  sink.room = 100000;
  TestOutput output(1, ThrowOnError{}, SinkWrite{&sink});
  int error = 0;
  std::size_t written_before_error = 0;
  try {
    for (std::size_t i = 0; i < 10 * TestOutput::kBlockBytes; ++i) {
      written_before_error = i;
      output.write('x');
    }
  } catch (const WriteFailed& failed) {
    error = failed.error;
  }
  EXPECT_EQ(error, ENOSPC);
  EXPECT_LE(written_before_error, 2 * TestOutput::kBlockBytes);
  const int calls = sink.calls;
  output.write('z');
  EXPECT_NO_THROW(output.flush());
  EXPECT_EQ(sink.calls, calls);
}

}  // namespace
