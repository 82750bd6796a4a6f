// SPDX-License-Identifier: MIT
#include "console/input/reader.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "console/console.hpp"
#include "testing/plain_reading.hpp"
#include "testing/sleeping_call.hpp"

namespace console {
inline void PrintTo(const MinMax& extremes, std::ostream* os) {
  *os << "{" << extremes.min << ", " << extremes.max << "}";
}
}  // namespace console

namespace {

using console::IntegerReader;
using console::ReadStatus;
using console::converters::Converter;
using plain_reading::Plan;
using plain_reading::Way;

// Every test of what the reader reads runs once with each converter that this processor can
// run, named after it.
class WithEachConverter : public testing::TestWithParam<Converter> {
 protected:
  static Converter converter() { return GetParam(); }
};

#define FOR_EACH_CONVERTER(suite)                                \
  INSTANTIATE_TEST_SUITE_P(                                      \
      Converters, suite,                                         \
      testing::ValuesIn(console::converters::runnable().begin(), \
                        console::converters::runnable().end()),  \
      [](const testing::TestParamInfo<Converter>& info) { return std::string(info.param.name); })

// A descriptor that reads back the given bytes, as a file would.
int file_holding(std::string_view contents) {
  const int fd = ::memfd_create("input", MFD_CLOEXEC);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::write(fd, contents.data(), contents.size()), static_cast<ssize_t>(contents.size()));
  ::lseek(fd, 0, SEEK_SET);
  return fd;
}

struct Reading {
  std::vector<std::int32_t> values;
  std::optional<ReadStatus> stop;  // none when every value was read
  std::int64_t line = 0;
  std::string shown;
  std::size_t length = 0;

  bool operator==(const Reading&) const = default;
};

void PrintTo(const Reading& reading, std::ostream* os) {
  *os << testing::PrintToString(reading.values) << " then status "
      << (reading.stop ? std::to_string(static_cast<int>(*reading.stop)) : "none") << " at line "
      << reading.line << " showing \"" << reading.shown << "\" of " << reading.length;
}

// The reading, with why, where and at what value the reader stopped.
Reading with_stop(const console::ReadFailure& failure, Reading reading) {
  reading.stop = failure.status;
  reading.line = failure.line;
  if (failure.status == ReadStatus::not_an_integer || failure.status == ReadStatus::out_of_range) {
    reading.shown = std::string(failure.text());
    reading.length = failure.length;
  }
  return reading;
}

Reading read_all(std::string_view input, std::size_t block_bytes,
                 console::converters::Converter converter) {
  const int fd = file_holding(input);
  IntegerReader reader(fd, block_bytes, {}, converter);
  Reading reading;
  console::ReadResult result = reader.next();
  for (; result.is_value(); result = reader.next()) {
    reading.values.push_back(result.value);
  }
  ::close(fd);
  return with_stop(*result.failure, std::move(reading));
}

// How the plan reads the input that the file fd holds from its start, in blocks of
// block_bytes.
plain_reading::Outcome read_from_start(int fd, std::size_t block_bytes, Converter converter,
                                       const Plan& plan) {
  ::lseek(fd, 0, SEEK_SET);
  IntegerReader reader(fd, block_bytes, {}, converter);
  return plain_reading::read_by(reader, plan);
}

// How the plan reads input from a file in blocks of block_bytes.
plain_reading::Outcome read_on_file(std::string_view input, std::size_t block_bytes,
                                    Converter converter, const Plan& plan) {
  const int fd = file_holding(input);
  plain_reading::Outcome outcome = read_from_start(fd, block_bytes, converter, plan);
  ::close(fd);
  return outcome;
}

// What the plain reading says that the plan must give, from the tokens of the input, or from the
// input itself.
plain_reading::Outcome plain_outcome(const std::vector<plain_reading::Token>& tokens,
                                     const Plan& plan) {
  std::size_t read_to = 0;
  return plain_reading::expected_outcome(tokens, plan, read_to);
}
plain_reading::Outcome plain_outcome(std::string_view input, const Plan& plan) {
  return plain_outcome(plain_reading::plain_reading(input), plan);
}

struct Case {
  std::string input;
  Reading expected;
};

Reading values_then_end(std::vector<std::int32_t> values, std::int64_t line = 1) {
  return {std::move(values), ReadStatus::end_of_input, line, "", 0};
}

Reading stops_at(ReadStatus status, std::string shown, std::vector<std::int32_t> values = {},
                 std::int64_t line = 1) {
  const std::size_t length = shown.size();
  return {std::move(values), status, line, std::move(shown), length};
}

const std::vector<Case> kCases = {
    // Valid values and their limits.
    {"", values_then_end({})},
    {"0", values_then_end({0})},
    {"-0 +0 007 +12 -34", values_then_end({0, 0, 7, 12, -34})},
    {"2147483647 -2147483648", values_then_end({INT32_MAX, INT32_MIN})},
    {"1234567890 -1234567890 999999999", values_then_end({1234567890, -1234567890, 999999999})},
    {"0000000000002147483647", values_then_end({INT32_MAX})},
    {"-00000000000000000002147483648", values_then_end({INT32_MIN})},
    {"+" + std::string(300, '0'), values_then_end({0})},
    {"1 2\t3\n4\v5\f6\r7", values_then_end({1, 2, 3, 4, 5, 6, 7}, 2)},
    {" \t\n\v\f\r 8 \t\n\v\f\r ", values_then_end({8}, 3)},

    // Out of range, however the digits run.
    {"2147483648", stops_at(ReadStatus::out_of_range, "2147483648")},
    {"-2147483649", stops_at(ReadStatus::out_of_range, "-2147483649")},
    {"00000000000000000002147483648",
     stops_at(ReadStatus::out_of_range, "00000000000000000002147483648")},
    {"4294967296", stops_at(ReadStatus::out_of_range, "4294967296")},
    {"4294967295", stops_at(ReadStatus::out_of_range, "4294967295")},
    {"99999999999", stops_at(ReadStatus::out_of_range, "99999999999")},
    {"18446744073709551616", stops_at(ReadStatus::out_of_range, "18446744073709551616")},
    {"1 -18446744073709551617", stops_at(ReadStatus::out_of_range, "-18446744073709551617", {1})},

    // Not an integer.
    {"12x", stops_at(ReadStatus::not_an_integer, "12x")},
    {"x12", stops_at(ReadStatus::not_an_integer, "x12")},
    {"-", stops_at(ReadStatus::not_an_integer, "-")},
    {"+", stops_at(ReadStatus::not_an_integer, "+")},
    {"--1", stops_at(ReadStatus::not_an_integer, "--1")},
    {"1-", stops_at(ReadStatus::not_an_integer, "1-")},
    {"1.5", stops_at(ReadStatus::not_an_integer, "1.5")},
    {"0x10", stops_at(ReadStatus::not_an_integer, "0x10")},
    {"99999999999x", stops_at(ReadStatus::not_an_integer, "99999999999x")},
    // Nine and ten digits but for one byte before the last eight.
    {"1 1 $12345678\n", stops_at(ReadStatus::not_an_integer, "$12345678", {1, 1})},
    {"1$23456789 ", stops_at(ReadStatus::not_an_integer, "1$23456789")},
    {"-12-3456789 ", stops_at(ReadStatus::not_an_integer, "-12-3456789")},
    {std::string("5 \0", 3), stops_at(ReadStatus::not_an_integer, std::string("\0", 1), {5})},
    {"1\xa0"
     "2",
     stops_at(ReadStatus::not_an_integer,
              "1\xa0"
              "2")},  // no-break space is no separator
    {"\xd9\xa1",
     stops_at(ReadStatus::not_an_integer, "\xd9\xa1")},  // nor is a non-ASCII digit a digit

    // Lines, counted from 1; a final line feed starts no new line.
    {"1\n2\n\nx", stops_at(ReadStatus::not_an_integer, "x", {1, 2}, 4)},
    {"1\r\n2\r\n99999999999 3", stops_at(ReadStatus::out_of_range, "99999999999", {1, 2}, 3)},
    {"1\n2\n", values_then_end({1, 2}, 2)},
    {"1\n2", values_then_end({1, 2}, 2)},
    {"\n\n\n", values_then_end({}, 3)},
    // Long runs of line feeds, which fill every count of a round of the line count.
    {std::string(5000, '\n') + "x", stops_at(ReadStatus::not_an_integer, "x", {}, 5001)},
    {"1" + std::string(3000, '\n') + "2 y",
     stops_at(ReadStatus::not_an_integer, "y", {1, 2}, 3001)},
};

class Reader : public WithEachConverter {};
FOR_EACH_CONVERTER(Reader);

// Every case in blocks of every size from one byte: values and whitespace split at every place.
TEST_P(Reader, ReadsEveryCaseInBlocksOfAnySize) {
  for (const std::size_t block : {1, 2, 3, 5, 7, 11, 64, 65536}) {
    for (const Case& c : kCases) {
      EXPECT_EQ(read_all(c.input, block, converter()), c.expected)
          << '"' << c.input << "\" in blocks of " << block;
    }
  }
}

// Two lines of values that the converters take, and their values.
const std::string kPlainLines = "12 -345 6789\n-1 0 -99999 12345678 -1234567\n";
const std::vector<std::int32_t> kPlainLinesValues = {12, -345,   6789,     -1,
                                                     0,  -99999, 12345678, -1234567};

// A bad value among plain ones, at every place of a chunk: the values before it, then the bad
// value with its line, as if each were read by itself.
class ReaderBatchStop : public WithEachConverter {};
FOR_EACH_CONVERTER(ReaderBatchStop);

TEST_P(ReaderBatchStop, StopsAtTheBadValueWhereverItFalls) {
  struct Bad {
    std::string text;
    ReadStatus status;
  };
  const std::vector<Bad> bad_values = {
      {"5-", ReadStatus::not_an_integer},
      {"-", ReadStatus::not_an_integer},
      {"--5", ReadStatus::not_an_integer},
      {"1x2", ReadStatus::not_an_integer},
      {"-12a", ReadStatus::not_an_integer},
      {"99999999999", ReadStatus::out_of_range},
      {"-2147483649", ReadStatus::out_of_range},
      {"2147483648", ReadStatus::out_of_range},
      {"4294967295", ReadStatus::out_of_range},
      {"02147483648", ReadStatus::out_of_range},
      {"9999999999", ReadStatus::out_of_range},
      {"-2200000000", ReadStatus::out_of_range},
      {"12345678901", ReadStatus::out_of_range},
      // Ten digits whose magnitude, taken modulo 2^32, would be an Integer.
      {"4300000000", ReadStatus::out_of_range},
      {"5099999999", ReadStatus::out_of_range},
      {"-4300000000", ReadStatus::out_of_range},
      {"-4999999999", ReadStatus::out_of_range},
      {"6442450943", ReadStatus::out_of_range},
  };
  // Among short values, and among values of nine to eleven bytes.
  const std::vector<std::pair<std::string, std::vector<std::int32_t>>> plains = {
      {kPlainLines, kPlainLinesValues},
      {"-2147483648 1234567890\n999999999 -1000000000 2147483647 -7 0\n",
       {INT32_MIN, 1234567890, 999999999, -1000000000, INT32_MAX, -7, 0}}};
  for (const auto& [plain, plain_values] : plains) {
    for (const Bad& bad : bad_values) {
      for (std::size_t shift = 0; shift < 70; ++shift) {
        std::string input = plain;
        input += plain;
        input.append(shift, ' ');
        input += bad.text;
        input += " 7 8\n";
        input += plain;
        input += plain;
        std::vector<std::int32_t> values = plain_values;
        values.insert(values.end(), plain_values.begin(), plain_values.end());
        const Reading expected = stops_at(bad.status, bad.text, values, 5);
        EXPECT_EQ(read_all(input, 65536, converter()), expected)
            << '"' << bad.text << "\" after " << shift;
      }
    }
  }
}

// Appends plain values of up to digits digits to input, up to end, where a separator ends the
// last: in a pattern fixed to the place in the input, alignment bytes into it at the start, a
// value of digits digits and a separator, some of them line feeds.
void append_plain_values(std::string& input, std::size_t end, std::size_t digits,
                         std::size_t alignment) {
  for (std::size_t place = input.size(); place < end; ++place) {
    if ((place + alignment) % (digits + 1) == digits || place + 1 == end) {
      input += place % 11 == 0 ? '\n' : ' ';
    } else {
      input += static_cast<char>('1' + place % 9);
    }
  }
}

// A stray sign, alone or glued where it does not belong, is no Integer wherever it falls: at
// every place of the first three chunks of the input and of the first three of a later block,
// after plain values of one to four digits at every alignment, so that the bytes 8, 16 and 32
// before it, in another part of the chunk for a converter that classifies a chunk a part of that
// size at a time, are of every kind: the start of a value, a digit inside one, a separator.
// Reading stops at it, with the values before it, as the plain reading does.
class ReaderStraySigns : public WithEachConverter {};
FOR_EACH_CONVERTER(ReaderStraySigns);

TEST_P(ReaderStraySigns, AreNoIntegersWhereverTheyFall) {
  constexpr std::size_t kBlock = 256;
  constexpr std::size_t kPlaces = 3 * IntegerReader::kChunkBytes;
  const Plan every_value = {Way::one_at_a_time, INT32_MAX, 0, 0};
  // One file for every input, each written over the last from the start: the reader reads no
  // further than the block that holds the sign, which each input fills, so what an earlier one
  // left after it is never read where the reader stops at the sign, and a reader that read on
  // would hand out values that the plain reading does not.
  struct ScratchFile {
    const int fd = file_holding("");
    ScratchFile() = default;
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    ScratchFile(ScratchFile&&) = delete;
    ScratchFile& operator=(ScratchFile&&) = delete;
    ~ScratchFile() { ::close(fd); }
  } const file;
  for (const std::string_view sign : {"-", "+", "1-", "-+1", "--1"}) {
    for (std::size_t digits = 1; digits <= 4; ++digits) {
      for (std::size_t alignment = 0; alignment <= digits; ++alignment) {
        for (const std::size_t block_start : {std::size_t{0}, kBlock}) {
          for (std::size_t place = block_start; place < block_start + kPlaces; ++place) {
            std::string input;
            append_plain_values(input, place, digits, alignment);
            input += sign;
            input += ' ';
            // The plain reading stops at the sign, so what follows it tells it nothing.
            const plain_reading::Outcome expected = plain_outcome(input, every_value);
            // Its block full, and a chunk after it, so that the converters see whole chunks.
            append_plain_values(input, block_start + kBlock + IntegerReader::kChunkBytes, digits,
                                alignment);
            ASSERT_EQ(::pwrite(file.fd, input.data(), input.size(), 0),
                      static_cast<ssize_t>(input.size()));
            ASSERT_EQ(read_from_start(file.fd, kBlock, converter(), every_value), expected)
                << '"' << sign << "\" at byte " << place << " after values of " << digits
                << " digits aligned by " << alignment;
          }
        }
      }
    }
  }
}

// Among plain records of values of up to three digits, with signs and without, or of ten digits,
// one value of another kind: bad, out of range or just within it, long with leading zeros, of
// eight bytes, of four digits, a sign alone or inside a value, a dense run of one-digit values.
// Wherever it falls about the end of the first 4 KiB of the input, across the ends of chunks
// there, and whether every value is read or only the first of each record, the reading is the
// plain reading's: a converter that takes a run of chunks whole may take it only when every value
// in it is what it takes, and values that it drops are checked too.
class ReaderRegions : public WithEachConverter {};
FOR_EACH_CONVERTER(ReaderRegions);

TEST_P(ReaderRegions, TakeOnlyWhatTheyHoldWholeWhereverTheOddValueFalls) {
  constexpr std::size_t kAround = 4096;
  constexpr std::size_t kReach = 72;
  const std::vector<std::string> odd_ones = {"4294967295",
                                             "-2147483649",
                                             "2147483648",
                                             "2147483647",
                                             "-2147483648",
                                             "000002147483648",
                                             "0000000000007",
                                             "0000000000000001",
                                             "1000000000000001",
                                             "10000000000000001",
                                             "12345678",
                                             "-1234567",
                                             "99999999",
                                             "1234",
                                             "-1234",
                                             "-",
                                             "1-2",
                                             "7-",
                                             "x",
                                             "1 2 3 4 5 6 7 8 9 1 2 3 4 5 6 7 8 9"};
  const std::vector<Plan> plans = {{Way::one_at_a_time, INT32_MAX, 0, 0},
                                   {Way::records, 1, 100000, 4}};
  enum class Around : std::uint8_t { short_unsigned, short_signed, ten_digits };
  for (const Around around : {Around::short_unsigned, Around::short_signed, Around::ten_digits}) {
    for (const std::string& odd : odd_ones) {
      for (std::size_t place = kAround - kReach; place <= kAround + kReach; ++place) {
        // Records up to the place, then blanks to it, the odd value, and records after.
        std::string input;
        std::size_t field = 0;
        const auto append_records_to = [&](std::size_t size) {
          for (;;) {
            std::string value = around != Around::short_unsigned && field % 3 == 1 ? "-" : "";
            value += std::to_string(around == Around::ten_digits ? 1000000000 + field * 37
                                                                 : (field * 37) % 1000);
            if (input.size() + value.size() + 1 > size) {
              return;
            }
            input += value;
            input += ++field % 4 == 0 ? '\n' : ' ';
          }
        };
        append_records_to(place);
        input.append(place - input.size(), ' ');
        input += odd;
        input += ' ';
        append_records_to(kAround + 4 * kReach);
        const std::vector<plain_reading::Token> tokens = plain_reading::plain_reading(input);
        for (const Plan& plan : plans) {
          ASSERT_EQ(read_on_file(input, 65536, converter(), plan), plain_outcome(tokens, plan))
              << '"' << odd << "\" at byte " << place << " among values of kind "
              << static_cast<int>(around) << ", " << testing::PrintToString(plan);
        }
      }
    }
  }
}

// Values of one, one and two, two, or two and three digits (a third of them negative, or none),
// apart by runs of blanks of any length: as densely as a chunk holds 32 of them, or as sparsely
// as it holds 4; then, four regions on, closer by a blank. Whatever count of slots the pass
// writes for a chunk (the inputs take every count there is), with minus signs or without, and
// where a chunk holds more values than its slots, the reading is the plain reading's, of every
// value or of records.
TEST_P(ReaderRegions, TakeValuesAsDenseOrSparseAsTheyCome) {
  constexpr std::size_t kRegionBytes = 4096;
  const std::vector<Plan> plans = {{Way::one_at_a_time, INT32_MAX, 0, 0},
                                   {Way::records, 1, 100000, 4}};
  const std::vector<std::vector<int>> digit_patterns = {{1}, {1, 2}, {2}, {2, 3}};
  for (const bool negatives : {true, false}) {
    for (std::size_t gap = 1; gap <= 15; ++gap) {
      for (const std::vector<int>& digits : digit_patterns) {
        std::string input;
        std::size_t i = 0;
        const auto values_to = [&](std::size_t size, std::size_t blanks) {
          while (input.size() < size) {
            const int count = digits[i % digits.size()];
            input += negatives && i % 3 == 0 ? "-" : "";
            input += std::to_string(count == 1 ? i % 10 : count == 2 ? 10 + i % 90 : 100 + i % 900);
            input.append(blanks, ' ');
            ++i;
          }
        };
        values_to(4 * kRegionBytes, gap);
        values_to(8 * kRegionBytes, std::max<std::size_t>(gap - 1, 1));
        const std::vector<plain_reading::Token> tokens = plain_reading::plain_reading(input);
        for (const Plan& plan : plans) {
          ASSERT_EQ(read_on_file(input, 65536, converter(), plan), plain_outcome(tokens, plan))
              << gap << " blanks after values of " << testing::PrintToString(digits) << " digits, "
              << (negatives ? "a third" : "none") << " negative, " << testing::PrintToString(plan);
        }
      }
    }
  }
}

// Regions of values with no minus sign, then one with a minus sign anywhere in it, at the start
// of a value or stray: a minus sign where the regions before had none, and another after
// regions that again had none, is read as the plain reading reads it, negative or no Integer.
TEST_P(ReaderRegions, TakeMinusSignsWhereTheRegionsBeforeHadNone) {
  constexpr std::size_t kRegionBytes = 4096;
  const std::vector<Plan> plans = {{Way::one_at_a_time, INT32_MAX, 0, 0},
                                   {Way::records, 1, 100000, 4}};
  const auto values_to = [](std::string& input, std::size_t size) {
    for (std::size_t i = 0; input.size() < size; ++i) {
      input += std::to_string(i % 1000);
      input += i % 7 == 0 ? "\n" : " ";
    }
  };
  for (const std::string_view sign : {"-5 ", "-", "5-5 "}) {
    for (std::size_t place = 3 * kRegionBytes; place < 4 * kRegionBytes; place += 331) {
      std::string input;
      values_to(input, place);
      input += sign;
      values_to(input, place + 40 * kRegionBytes);
      input += sign;
      values_to(input, place + 42 * kRegionBytes);
      for (const Plan& plan : plans) {
        ASSERT_EQ(read_on_file(input, 1 << 20, converter(), plan), plain_outcome(input, plan))
            << "\"" << sign << "\" at byte " << place << ", " << testing::PrintToString(plan);
      }
    }
  }
}

// A value longer than a chunk across the end of a later region, or one that fills the whole of a
// region, at the start of a block of less than two chunks, after values short or long: the
// reader reads it whole, as the plain reading does, and goes on.
TEST_P(ReaderRegions, ReadAValueLongerThanAChunkWhole) {
  const Plan every_value = {Way::one_at_a_time, INT32_MAX, 0, 0};
  const std::string longer = "1" + std::string(80, '0') + "1 ";
  for (const std::string_view before : {"1 ", "1000000001 "}) {
    const auto values_to = [&](std::string& input, std::size_t size) {
      while (input.size() + before.size() <= size) {
        input += before;
      }
      input.append(size - input.size(), ' ');
    };
    for (std::size_t place = 8100; place <= 8200; ++place) {
      std::string input;
      values_to(input, place);
      input += longer;
      values_to(input, place + 200);
      ASSERT_EQ(read_on_file(input, 65536, converter(), every_value),
                plain_outcome(input, every_value))
          << "at byte " << place << " after values like " << before;
    }
    constexpr std::size_t kBlock = 100;
    std::string input;
    values_to(input, kBlock);
    input += std::string(80, '0') + "7 ";
    input += before;
    EXPECT_EQ(read_on_file(input, kBlock, converter(), every_value),
              plain_outcome(input, every_value))
        << "at the start of a block after values like " << before;
  }
}

// A bad value in the first field of a record or in any other, among short values and long
// ones, at every place of a chunk, and where the input ends inside a record: reading stops
// there, with its line and value, as the plain reading does.
class ReaderRecords : public WithEachConverter {};
FOR_EACH_CONVERTER(ReaderRecords);

TEST_P(ReaderRecords, StopAtABadValueInAnyField) {
  const std::vector<std::string> plains = {
      kPlainLines, "-2147483648 1234567890\n999999999 -1000000000 2147483647 -7 0\n"};
  // The reader's stride to the stop, and over some records and then every value; and records
  // as topsubject reads them, more than there are.
  const std::vector<Plan> plans = {
      {Way::stride, 1, -1, 4}, {Way::stride, 1, 8, 4}, {Way::records, 1, 1000, 4}};
  for (const std::string bad : {"1x2", "-", "4294967295", "-2147483649", "99999999999"}) {
    for (const std::string& plain : plains) {
      for (std::size_t shift = 0; shift < 70; shift += 3) {
        for (std::size_t field = 0; field < 4; ++field) {
          std::string input = "5 ";
          input += plain;
          input.append(shift, ' ');
          for (std::size_t i = 0; i < 12 + field; ++i) {
            input += std::to_string(i) + ' ';
          }
          const std::string cut = input;  // the input ending at that field
          input += bad;
          input += " 7 8\n";
          input += plain;
          for (const Plan& plan : plans) {
            for (const std::string& text : {input, cut}) {
              EXPECT_EQ(read_on_file(text, 65536, converter(), plan), plain_outcome(text, plan))
                  << '"' << bad << "\" in field " << field << " after " << shift << ", "
                  << text.size() << " bytes, " << testing::PrintToString(plan);
            }
          }
        }
      }
    }
  }
}

// Among plain records of short values, a field that the records' reading drops holding a value of
// ten bytes or more that is out of range, wherever it falls about the starts of chunks in the
// middle of the first 4 KiB, and in each field after the first: a converter that converts only the
// first of each record checks the others by their lengths, and must see that one at any place of
// any chunk, where it ends in a chunk or runs into the next. The chunks about those places are the
// 10th and 11th, 33rd and 34th, 44th and 45th, which a check of four chunks at a time takes at
// each of its four places, and one of eight at five of its eight.
TEST_P(ReaderRecords, SeeALongValueInAFieldTheyDropWhereverItFalls) {
  // Records from the start, so that no reading of every value before them learns of the long one.
  const Plan records = {Way::records, 0, 100000, 4};
  for (const std::string long_value : {"4294967295", "-2147483649", "99999999999"}) {
    for (const std::size_t around : {std::size_t{640}, std::size_t{2112}, std::size_t{2816}}) {
      for (std::size_t place = around - 16; place < around + 64; ++place) {
        for (std::size_t field = 1; field < 4; ++field) {
          std::string input;
          std::size_t record = 0;
          const auto append_record = [&](std::size_t from_field) {
            for (std::size_t f = from_field; f < 4; ++f) {
              input += std::to_string((record * 37 + f * 11) % 500);
              input += f == 3 ? '\n' : ' ';
            }
            ++record;
          };
          // Records of 16 bytes at most, then a short value of two bytes in each field before.
          constexpr std::size_t kLongestRecord = 16;
          while (input.size() + kLongestRecord + 2 * field < place) {
            append_record(0);
          }
          for (std::size_t f = 0; f < field; ++f) {
            input += std::to_string(f + 1) + ' ';
          }
          input.append(place - input.size(), ' ');
          input += long_value;
          input += ' ';
          append_record(field + 1);
          while (input.size() < 6000) {
            append_record(0);
          }
          ASSERT_EQ(read_on_file(input, 65536, converter(), records), plain_outcome(input, records))
              << '"' << long_value << "\" in field " << field << " at byte " << place;
        }
      }
    }
  }
}

// Runs of bytes that are neither separators, nor digits, nor signs, of every class and of
// lengths about a chunk, alone or glued to a value, at every place of a chunk after plain
// values, and across blocks: each is a bad value, reported with its line and length, and the
// values before it are all read. A converter that took any such byte for a separator would
// skip the run and read on.
class ReaderBadBytes : public WithEachConverter {};
FOR_EACH_CONVERTER(ReaderBadBytes);

TEST_P(ReaderBadBytes, StopsAtARunOfThemWhereverItFalls) {
  const std::string plain = kPlainLines;
  const std::vector<std::int32_t>& plain_values = kPlainLinesValues;
  // The ends of each class: control bytes below tab and between carriage return and blank,
  // delete, bytes with the high bit set (no-break space among them), and printable ones.
  const std::vector<char> bad_bytes = {'\x00', '\x08', '\x0e', '\x1f', '\x7f', '\x80',
                                       '\xa0', '\xff', 'x',    '.',    '*'};
  struct Glue {
    const char* name;
    std::string before;
    std::string after;
  };
  const std::vector<Glue> glues = {
      {"alone", "", ""}, {"after a value", "42", ""}, {"before a value", "", "42"}};
  for (const char bad : bad_bytes) {
    for (const std::size_t length : {1, 63, 64, 65, 128}) {
      for (const Glue& glue : glues) {
        const std::string text = glue.before + std::string(length, bad) + glue.after;
        const std::string shown = text.substr(0, console::ReadFailure::kShownBytes);
        for (std::size_t shift = 0; shift < 64; ++shift) {
          std::string input = plain;
          input += plain;
          input.append(shift, ' ');
          input += text;
          input += " 7 8\n";
          input += plain;
          std::vector<std::int32_t> values = plain_values;
          values.insert(values.end(), plain_values.begin(), plain_values.end());
          Reading expected = stops_at(ReadStatus::not_an_integer, shown, values, 5);
          expected.length = text.size();
          // 97: the run falls across a block boundary at places that change with the shift.
          for (const std::size_t block : {97, 65536}) {
            ASSERT_EQ(read_all(input, block, converter()), expected)
                << "byte " << static_cast<int>(static_cast<unsigned char>(bad)) << " times "
                << length << ' ' << glue.name << " after " << shift << " blanks, blocks of "
                << block;
          }
        }
      }
    }
  }
}

// Every byte that is not a separator, a digit or a sign, filling a whole chunk or inside a
// value, makes that value bad.
TEST_P(ReaderBadBytes, NoOtherByteIsASeparatorOrADigit) {
  const std::string plain = "1 -2 3 -4 5 -6 7 -8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24\n";
  for (unsigned byte = 0; byte < 256; ++byte) {
    const char bad = static_cast<char>(byte);
    if (std::string_view(" \t\n\v\f\r0123456789+-").find(bad) != std::string_view::npos) {
      continue;
    }
    for (const std::string& text : {std::string(64, bad), std::string(128, bad),
                                    "12" + std::string(1, bad) + "34", std::string(1, bad) + "5"}) {
      std::string input = plain;
      input += text;
      input += " 7\n";
      input += plain;
      const Reading reading = read_all(input, 65536, converter());
      EXPECT_EQ(reading.stop, ReadStatus::not_an_integer) << "byte " << byte;
      EXPECT_EQ(reading.values.size(), 24U) << "byte " << byte;
      EXPECT_EQ(reading.length, text.size()) << "byte " << byte;
    }
  }
}

class ReaderBadValue : public WithEachConverter {};
FOR_EACH_CONVERTER(ReaderBadValue);

TEST_P(ReaderBadValue, KeepsTheStartAndLengthOfALongValue) {
  const std::string input = "1 2\n" + std::string(1000000, '9') + "z 5";
  for (const std::size_t block : {7, 65536}) {
    const Reading reading = read_all(input, block, converter());
    EXPECT_EQ(reading.stop, ReadStatus::not_an_integer);
    EXPECT_EQ(reading.line, 2);
    EXPECT_EQ(reading.shown, std::string(40, '9'));
    EXPECT_EQ(reading.length, 1000001U);
  }
}

// A bad value is read no further than the bound, so that input that never ends ends the run;
// a value of exactly that length is read whole.
TEST(ReaderBadValue, ReadsABadValueNoFurtherThanTheBound) {
  constexpr std::size_t kBound = console::ReadFailure::kLongestRead;
  const int zeros = ::open("/dev/zero", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(zeros, 0);
  IntegerReader endless(zeros);
  const console::ReadResult endless_result = endless.next();
  ASSERT_FALSE(endless_result.is_value());
  const console::ReadFailure& failure = *endless_result.failure;
  EXPECT_EQ(failure.status, ReadStatus::not_an_integer);
  EXPECT_TRUE(failure.cut_short());
  EXPECT_EQ(failure.text(), std::string(40, '\0'));
  EXPECT_EQ(failure.line, 1);
  ::close(zeros);

  const std::vector<std::int32_t> one = {1};
  Reading digits = stops_at(ReadStatus::out_of_range, std::string(40, '7'), one, 2);
  digits.length = kBound + 1;
  Reading other = stops_at(ReadStatus::not_an_integer, std::string(40, '0'), one, 2);
  other.length = kBound + 1;
  for (const std::size_t block : {4096, 65536}) {
    EXPECT_EQ(read_all("1\n" + std::string(kBound + 1, '7'), block,
                       console::converters::best_converter()),
              digits);
    EXPECT_EQ(read_all("1\n" + std::string(kBound, '0') + "x 5", block,
                       console::converters::best_converter()),
              other);
    EXPECT_EQ(read_all("1\n" + std::string(kBound - 1, '0') + "5 6", block,
                       console::converters::best_converter()),
              values_then_end({1, 5, 6}, 2));
  }
}

#if defined(__x86_64__)
// The converter that the kernel's view of this processor calls for, by the rule that
// EachKindOfProcessorGetsTheConvertersItRuns states: the AVX2 ones only with all of AVX2,
// BMI1, BMI2 and POPCNT, the one without pdep first on AMD's and Hygon's processors before
// family 19h. Empty where /proc/cpuinfo does not tell.
std::string converter_by_cpuinfo() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string vendor;
  std::string flags;
  long family = -1;
  // The first processor's entries: every processor of one machine is of the same kind.
  for (std::string line; std::getline(cpuinfo, line) && !line.empty();) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) {
      continue;
    }
    const std::string key = line.substr(0, line.find_last_not_of(" \t", colon - 1) + 1);
    const std::string value = colon + 2 <= line.size() ? line.substr(colon + 2) : "";
    if (key == "vendor_id") {
      vendor = value;
    } else if (key == "cpu family") {
      family = std::strtol(value.c_str(), nullptr, 10);
    } else if (key == "flags") {
      flags = ' ' + value + ' ';
    }
  }
  if (vendor.empty() || family < 0 || flags.empty()) {
    return "";
  }
  const auto has_all = [&flags](const auto& features) {
    return std::ranges::all_of(features, [&flags](std::string_view feature) {
      return flags.find(' ' + std::string(feature) + ' ') != std::string::npos;
    });
  };
  if (!has_all(console::converters::kAvx2Features)) {
    return "sse2";
  }
  const bool slow_pdep = (vendor == "AuthenticAMD" || vendor == "HygonGenuine") && family < 0x19;
  if (slow_pdep) {
    return "avx2_no_pdep";
  }
  return has_all(console::converters::kAvx512Features) ? "avx512" : "avx2";
}
#endif

class ConverterMinMax : public WithEachConverter {};

// Each converter's min_max over every count of values up to a few vector steps past the first,
// and a longer run, with the least and the greatest in every place (the lanes of each vector
// step, the values after the last step), the range's own ends among them, and a start that
// every value, some, or none passes.
TEST_P(ConverterMinMax, FindsTheLeastAndTheGreatestWhereverTheyAre) {
  constexpr std::int32_t kLowest = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t kHighest = std::numeric_limits<std::int32_t>::max();
  const std::vector<console::MinMax> starts = {
      {51, -51}, {kHighest, kLowest}, {kLowest, kHighest}, {0, 0}};
  const std::vector<console::MinMax> extremes = {{-7, 9}, {kLowest, kHighest}, {-1, -1}};
  for (std::size_t count = 0; count <= 70; count += count < 40 ? 1 : 30) {
    for (std::size_t place = 0; place < std::max<std::size_t>(count, 1); ++place) {
      for (const console::MinMax& extreme : extremes) {
        // Values between the extremes, and the least at place, the greatest a few after it.
        std::vector<std::int32_t> values(count);
        for (std::size_t i = 0; i < count; ++i) {
          values[i] = extreme.min == extreme.max ? extreme.min : static_cast<std::int32_t>(i % 5);
        }
        if (count != 0) {
          values[place] = extreme.min;
          values[(place + 3) % count] = extreme.max;
        }
        for (const console::MinMax& start : starts) {
          console::MinMax expected = start;
          for (const std::int32_t value : values) {
            expected = {std::min(expected.min, value), std::max(expected.max, value)};
          }
          const console::MinMax found = converter().min_max(values.data(), count, start);
          ASSERT_EQ(found, expected) << count << " values, the least at " << place << ", from "
                                     << start.min << " and " << start.max;
        }
      }
    }
  }
}

FOR_EACH_CONVERTER(ConverterMinMax);

class ConverterRowsMinMax : public WithEachConverter {};

// Each converter's rows_min_max on every count of rows up to a few steps of eight past the
// first and every width it takes, from each start, with random values and the range's ends
// among them, and, past the last row, the values that would most change any row's extremes if
// they were taken for its own; and the extremes of all the rows that it returns.
TEST_P(ConverterRowsMinMax, FindsEachRowsLeastAndGreatest) {
  constexpr std::int32_t kLowest = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t kHighest = std::numeric_limits<std::int32_t>::max();
  std::uint32_t state = 7;
  const auto random_value = [&state]() {
    state = state * 1103515245U + 12345U;
    switch (state >> 29U) {
      case 0:
        return kLowest;
      case 1:
        return kHighest;
      default:
        return static_cast<std::int32_t>(state >> 16U) % 200 - 100;
    }
  };
  const std::vector<console::MinMax> starts = {{51, -51}, {kHighest, kLowest}, {-100, 100}};
  for (std::size_t width = 1; width <= console::converters::kWidestRowsAtOnce; ++width) {
    for (std::size_t rows = 0; rows <= 41; ++rows) {
      std::vector<std::int32_t> values(rows * width);
      for (std::int32_t& value : values) {
        value = random_value();
      }
      for (std::size_t past = 0; past < 8; ++past) {
        values.push_back(past % 2 == 0 ? kLowest : kHighest);
      }
      for (const console::MinMax& start : starts) {
        std::vector<std::int32_t> expected_mins;
        std::vector<std::int32_t> expected_maxes;
        console::MinMax expected_all = start;
        for (std::size_t row = 0; row < rows; ++row) {
          console::MinMax expected = start;
          for (std::size_t k = 0; k < width; ++k) {
            const std::int32_t value = values[row * width + k];
            expected = {std::min(expected.min, value), std::max(expected.max, value)};
          }
          expected_mins.push_back(expected.min);
          expected_maxes.push_back(expected.max);
          expected_all = {std::min(expected_all.min, expected.min),
                          std::max(expected_all.max, expected.max)};
        }
        std::vector<std::int32_t> mins(rows);
        std::vector<std::int32_t> maxes(rows);
        const console::MinMax all =
            converter().rows_min_max(values.data(), rows, width, start, mins.data(), maxes.data());
        ASSERT_EQ(mins, expected_mins) << rows << " rows of " << width << ", from " << start.min;
        ASSERT_EQ(maxes, expected_maxes) << rows << " rows of " << width << ", from " << start.max;
        ASSERT_EQ(all, expected_all)
            << rows << " rows of " << width << ", from " << start.min << " " << start.max;
      }
    }
  }
}

FOR_EACH_CONVERTER(ConverterRowsMinMax);

// The programs' reader, as the console layer makes it, converts with the fastest converter that
// the processor runs: the one that the kernel's view of the processor calls for, or, where the
// one expected is named (under an emulator, whose /proc/cpuinfo is the host's), that one.
TEST(ReaderConverter, IsTheFastestThisProcessorRuns) {
  const std::string_view fastest = console::converters::runnable().front().name;
  EXPECT_EQ(IntegerReader(STDIN_FILENO).converter().name, fastest);
  EXPECT_EQ(console::Console("test").converter_name(), fastest);
  const char* const named = std::getenv("INTSTATS_EXPECTED_CONVERTER");
#if defined(__x86_64__)
  const std::string expected = named != nullptr ? named : converter_by_cpuinfo();
  if (expected.empty()) {
    GTEST_SKIP() << "/proc/cpuinfo does not tell this processor's vendor, family and flags";
  }
#else
  if (named != nullptr) {
    EXPECT_EQ(fastest, named);
  }
  const std::string expected = "word";
#endif
  EXPECT_EQ(fastest, expected);
}

#if defined(__x86_64__)
// Which converters each kind of x86-64 processor gets: the AVX2 ones only with every feature
// that their unit is compiled for; the one without pdep first on AMD's and Hygon's processors
// before Zen 3 (family 19h), which run pdep as microcode; the avx512 one first with every feature
// of its unit too, and a fast pdep.
TEST(ReaderConverter, EachKindOfProcessorGetsTheConvertersItRuns) {
  using console::converters::kAvx2Features;
  using console::converters::kAvx512Features;
  using console::converters::Processor;
  Processor haswell = {{}, {}, "GenuineIntel", 6};
  haswell.avx2_features.fill(true);
  Processor ice_lake = haswell;
  ice_lake.avx512_features.fill(true);
  // The feature named, as the kernel names it, taken away.
  const auto without = [](Processor processor, std::string_view feature) {
    const auto take_from = [feature](const auto& names, auto& features) {
      const auto* const place = std::find(names.begin(), names.end(), feature);
      if (place != names.end()) {
        features.at(static_cast<std::size_t>(place - names.begin())) = false;
      }
      return place != names.end();
    };
    EXPECT_TRUE(take_from(kAvx2Features, processor.avx2_features) ||
                take_from(kAvx512Features, processor.avx512_features))
        << feature;
    return processor;
  };
  const auto made_by = [](Processor processor, std::string_view vendor, unsigned family) {
    processor.vendor = vendor;
    processor.family = family;
    return processor;
  };
  const std::vector<std::string_view> fast_pdep = {"avx2", "avx2_no_pdep", "sse2", "word"};
  const std::vector<std::string_view> slow_pdep = {"avx2_no_pdep", "avx2", "sse2", "word"};
  const std::vector<std::string_view> baseline = {"sse2", "word"};
  const std::vector<std::string_view> avx512_first = {"avx512", "avx2", "avx2_no_pdep", "sse2",
                                                      "word"};
  struct Case {
    const char* name;
    Processor processor;
    std::vector<std::string_view> converters;
  };
  const std::vector<Case> cases = {
      {"Haswell", haswell, fast_pdep},
      {"without AVX2 (Nehalem)", without(haswell, "avx2"), baseline},
      {"without BMI1", without(haswell, "bmi1"), baseline},
      {"without BMI2", without(haswell, "bmi2"), baseline},
      {"without POPCNT", without(haswell, "popcnt"), baseline},
      {"AMD Excavator (15h)", made_by(haswell, "AuthenticAMD", 0x15), slow_pdep},
      {"AMD Zen 2 (17h)", made_by(haswell, "AuthenticAMD", 0x17), slow_pdep},
      {"Hygon Dhyana (18h)", made_by(haswell, "HygonGenuine", 0x18), slow_pdep},
      {"AMD Zen 3 (19h)", made_by(haswell, "AuthenticAMD", 0x19), fast_pdep},
      {"AMD Zen 5 (1Ah)", made_by(haswell, "AuthenticAMD", 0x1a), fast_pdep},
      {"AMD Zen 2 without BMI2", without(made_by(haswell, "AuthenticAMD", 0x17), "bmi2"), baseline},
      {"another maker", made_by(haswell, "CentaurHauls", 7), fast_pdep},
      {"Ice Lake", ice_lake, avx512_first},
      {"AMD Zen 4 (19h)", made_by(ice_lake, "AuthenticAMD", 0x19), avx512_first},
      {"AMD Zen 5 with AVX-512", made_by(ice_lake, "AuthenticAMD", 0x1a), avx512_first},
      {"Skylake-X (no VBMI)", without(without(ice_lake, "avx512vbmi"), "avx512_vbmi2"), fast_pdep},
      {"without VBMI2", without(ice_lake, "avx512_vbmi2"), fast_pdep},
      {"without AVX-512 BW", without(ice_lake, "avx512bw"), fast_pdep},
      {"without AVX-512 VL", without(ice_lake, "avx512vl"), fast_pdep},
      {"AVX-512 without AVX2's BMI2", without(ice_lake, "bmi2"), baseline},
      {"AVX-512 with a slow pdep", made_by(ice_lake, "AuthenticAMD", 0x17), slow_pdep},
  };
  for (const Case& c : cases) {
    std::vector<std::string_view> names;
    for (const Converter& converter : console::converters::converters_for(c.processor)) {
      names.push_back(converter.name);
    }
    EXPECT_EQ(names, c.converters) << c.name;
  }
}
#endif

TEST(ReaderFailure, ReportsAFailedRead) {
  const int directory = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  IntegerReader reader(directory);
  const console::ReadResult result = reader.next();
  ASSERT_FALSE(result.is_value());
  EXPECT_EQ(result.failure->status, ReadStatus::read_error);
  EXPECT_EQ(result.failure->error, EISDIR);
  ::close(directory);
}

// A reader that gave anything but a value is not asked again: where assertions are checked, it
// stops the caller that asks, rather than hand out a failure that is no longer its own.
TEST(ReaderFailure, IsNotAskedAgainAfterAnythingButAValue) {
#if defined(NDEBUG)
  GTEST_SKIP() << "assertions are not checked in this build";
#else
  const int empty = ::memfd_create("input", MFD_CLOEXEC);
  IntegerReader reader(empty);
  ASSERT_FALSE(reader.next().is_value());
  EXPECT_DEATH(reader.next(), "not asked again");
  ::close(empty);
#endif
}

// After a read that failed, at the end of input or at a bad value, there is no last value to go
// back to: the file is left where the reading left it.
TEST(ReaderFailure, GivesNothingBackAfterAFailedRead) {
  std::string ones;
  for (int i = 0; i < 64; ++i) {
    ones += "1 ";
  }
  for (const std::string& input : {ones, "1 2 x 3 4\n" + ones}) {
    for (const Converter& converter : console::converters::runnable()) {
      const int fd = file_holding(input);
      IntegerReader reader(fd, 64, {}, converter);
      while (reader.next().is_value()) {
      }
      const off_t read_to = ::lseek(fd, 0, SEEK_CUR);
      reader.give_back_unread();
      EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), read_to) << converter.name << ": " << input;
      ::close(fd);
    }
  }
}

// A pipe; with O_NONBLOCK, one whose reading end never waits: a read that the reader did not
// need fails at once.
struct Pipe {
  int ends[2] = {-1, -1};
  explicit Pipe(int flags) { EXPECT_EQ(::pipe2(ends, O_CLOEXEC | flags), 0); }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  Pipe(Pipe&&) = delete;
  Pipe& operator=(Pipe&&) = delete;
  ~Pipe() {
    ::close(ends[0]);
    ::close(ends[1]);
  }
  void send(std::string_view input) const {
    EXPECT_EQ(::write(ends[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  }
};

TEST(ReaderWaiting, ReadsAgainOnlyWhenTheValueMayGoOn) {
  const Pipe pipe(O_NONBLOCK);
  int waits = 0;
  // The rest of the input is written only before the second read, so a third would wait for
  // ever (and one before it would find nothing).
  IntegerReader reader(pipe.ends[0], 4096, [&] {
    if (++waits == 2) {
      pipe.send("7 ");
    }
  });

  pipe.send("12 34\n56");
  EXPECT_EQ(reader.next().value, 12);
  EXPECT_EQ(reader.next().value, 34);
  EXPECT_EQ(waits, 1);  // both came from the first read

  // 56 may go on: the reader has to read again, and does so once.
  EXPECT_EQ(reader.next().value, 567);
  EXPECT_EQ(waits, 2);
}

std::string in_hex(int value) {
  char digits[16];
  return "0x" + std::string(digits, std::to_chars(digits, digits + sizeof digits, value, 16).ptr);
}

// A thread that reads a value from the reading end of a pipe, and what /proc tells of it as it
// waits. Where the test has not sent it the bytes of a value, its end sends it one.
class ReadingThread {
 public:
  explicit ReadingThread(const Pipe& pipe) : pipe_(pipe) {
    while (tid_ == 0) {
      std::this_thread::yield();
    }
  }
  ReadingThread(const ReadingThread&) = delete;
  ReadingThread& operator=(const ReadingThread&) = delete;
  ReadingThread(ReadingThread&&) = delete;
  ReadingThread& operator=(ReadingThread&&) = delete;
  ~ReadingThread() {
    if (thread_.joinable()) {
      if (!ended_) {
        pipe_.send(" 0 ");
      }
      thread_.join();
    }
  }

  // Waits until the thread sleeps in the call (true), or until it has ended without (false):
  // nullopt where /proc shows no system call. The thread sleeps in none but the reader's.
  template <class IsTheCall>
  [[nodiscard]] std::optional<bool> wait_until_sleeping_in(IsTheCall is_the_call) const {
    for (;;) {
      const bool ended = ended_;
      const std::optional<bool> sleeps =
          sleeping_call::sleeps_in("/proc/self/task/" + std::to_string(tid_), is_the_call);
      if (sleeps == true) {
        return true;
      }
      if (ended || ended_) {  // the thread's entries in /proc go with it
        return false;
      }
      if (!sleeps.has_value()) {
        return std::nullopt;
      }
      std::this_thread::yield();
    }
  }

  pthread_t handle() { return thread_.native_handle(); }

  // What it read, once it has: its value, or why it has none.
  struct Got {
    std::int32_t value = 0;
    std::optional<ReadStatus> stop;
  };
  Got result() {
    thread_.join();
    return result_;
  }

 private:
  const Pipe& pipe_;
  std::atomic<pid_t> tid_ = 0;
  std::atomic<bool> ended_ = false;
  Got result_;
  std::thread thread_{[this] {
    tid_ = ::gettid();
    IntegerReader reader(pipe_.ends[0], 4096);
    const console::ReadResult result = reader.next();
    result_ = {result.value,
               result.is_value() ? std::nullopt : std::optional(result.failure->status)};
    ended_ = true;
  }};
};

constexpr const char* kNoSystemCall =
    "/proc shows no system call of a thread here (/proc/self/task/TID/syscall is missing or "
    "unreadable), so no test can tell where the reader waits";

// A descriptor left non-blocking that has nothing yet: the reader, whose read fails with
// EAGAIN, waits in a poll of it until it has bytes, rather than failing as the read does. The
// bytes are sent only once it sleeps there.
TEST(ReaderWaiting, WaitsOnANonBlockingDescriptorUntilItHasBytes) {
  const Pipe pipe(O_NONBLOCK);
  ReadingThread reading(pipe);
  // A poll of one descriptor: the only call whose second argument is 1 that the reader makes.
  const std::optional<bool> polls = reading.wait_until_sleeping_in(
      [](std::string_view /*first*/, std::string_view second) { return second == "0x1"; });
  if (!polls.has_value()) {
    GTEST_SKIP() << kNoSystemCall;
  }
  ASSERT_TRUE(*polls) << "the reader stopped before the pipe had bytes, with status "
                      << static_cast<int>(reading.result().stop.value_or(ReadStatus{}));
  pipe.send("42 ");
  const auto result = reading.result();
  EXPECT_EQ(result.stop, std::nullopt);
  EXPECT_EQ(result.value, 42);
}

std::atomic<int> signals_handled = 0;
static_assert(std::atomic<int>::is_always_lock_free, "the handler counts with it");

extern "C" void count_signal(int /*signal*/) { ++signals_handled; }

// A handler for SIGUSR1 that counts the signals, installed for the life of the object: without
// SA_RESTART, so that a read that it interrupts fails with EINTR.
struct CountingHandler {
  struct sigaction previous = {};
  CountingHandler() {
    struct sigaction action = {};
    action.sa_handler = count_signal;
    EXPECT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);
  }
  CountingHandler(const CountingHandler&) = delete;
  CountingHandler& operator=(const CountingHandler&) = delete;
  CountingHandler(CountingHandler&&) = delete;
  CountingHandler& operator=(CountingHandler&&) = delete;
  ~CountingHandler() { ::sigaction(SIGUSR1, &previous, nullptr); }
};

// A read interrupted by a signal is read again: each signal is sent while the reader sleeps in
// its read of the pipe, and once the handler has run, the reader sleeps in that read again.
TEST(ReaderWaiting, RetriesReadsInterruptedBySignals) {
  const CountingHandler handler;
  const Pipe pipe(0);
  ReadingThread reading(pipe);
  const std::string pipe_end = in_hex(pipe.ends[0]);
  const auto reads_the_pipe = [&](std::string_view first, std::string_view /*second*/) {
    return first == pipe_end;
  };
  for (int round = 0; round < 5; ++round) {
    const std::optional<bool> reads = reading.wait_until_sleeping_in(reads_the_pipe);
    if (!reads.has_value()) {
      GTEST_SKIP() << kNoSystemCall;
    }
    ASSERT_TRUE(*reads) << "the reader stopped after " << round << " signals, with status "
                        << static_cast<int>(reading.result().stop.value_or(ReadStatus{}));
    const int handled = signals_handled;
    ASSERT_EQ(::pthread_kill(reading.handle(), SIGUSR1), 0);
    while (signals_handled == handled) {
      std::this_thread::yield();
    }
  }
  ASSERT_EQ(reading.wait_until_sleeping_in(reads_the_pipe), true)
      << "the reader stopped after the last signal, with status "
      << static_cast<int>(reading.result().stop.value_or(ReadStatus{}));
  pipe.send("42 ");
  const auto result = reading.result();
  EXPECT_EQ(result.stop, std::nullopt);
  EXPECT_EQ(result.value, 42);
}

// A pipe that the reader reads is made to hold a quarter of a MiB, so that its writer wakes it
// less often, and one that holds more keeps what it holds; the values read are the same.
TEST(ReaderPipe, HoldsAQuarterMebibyteAtLeastOnceRead) {
  constexpr int kQuarter = 256 * 1024;
  for (const int before : {0, 4 * kQuarter}) {
    const Pipe pipe(0);
    const int probe = before == 0 ? kQuarter : before;
    if (::fcntl(pipe.ends[0], F_SETPIPE_SZ, probe) < 0) {
      GTEST_SKIP() << "this system lets no pipe hold " << probe << " bytes";
    }
    if (before == 0) {
      ASSERT_GE(::fcntl(pipe.ends[0], F_SETPIPE_SZ, 4096), 4096);
    }
    const int holds = ::fcntl(pipe.ends[0], F_GETPIPE_SZ);
    ASSERT_TRUE(before == 0 ? holds < kQuarter : holds == before) << holds;
    pipe.send("12 34 ");
    IntegerReader reader(pipe.ends[0], 4096);
    EXPECT_EQ(reader.next().value, 12);
    EXPECT_EQ(::fcntl(pipe.ends[0], F_GETPIPE_SZ), std::max(holds, kQuarter));
    EXPECT_EQ(reader.next().value, 34);
  }
}

}  // namespace
