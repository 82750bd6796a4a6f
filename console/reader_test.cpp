// SPDX-License-Identifier: MIT
#include "console/reader.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "console/console.hpp"
#include "testing/reading.hpp"

// An x86-64 build uses SSE2 unless it is told to keep to the portable code.
#if defined(__x86_64__) && !defined(INTSTATS_PORTABLE_ONLY) && !defined(INTSTATS_SSE2)
#error "the reader does not use SSE2 on x86-64"
#endif

namespace {

using console::IntegerReader;
using console::ReadStatus;
using console::batch::Converter;

// Every test of what the reader reads runs once with each converter that this processor can
// run, named after it.
class WithEachConverter : public testing::TestWithParam<Converter> {
 protected:
  static Converter converter() { return GetParam(); }
};

#define FOR_EACH_CONVERTER(suite)                                                                  \
  INSTANTIATE_TEST_SUITE_P(                                                                        \
      Converters, suite,                                                                           \
      testing::ValuesIn(console::batch::converters().begin(), console::batch::converters().end()), \
      [](const testing::TestParamInfo<Converter>& info) { return std::string(info.param.name); })

// A descriptor that reads back the given bytes, as a file would.
int file_holding(std::string_view bytes) {
  const int fd = ::memfd_create("input", MFD_CLOEXEC);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::lseek(fd, 0, SEEK_SET);
  return fd;
}

struct Reading {
  std::vector<std::int32_t> values;
  ReadStatus stop = ReadStatus::value;
  std::int64_t line = 0;
  std::string shown;
  std::size_t length = 0;

  bool operator==(const Reading&) const = default;
};

void PrintTo(const Reading& reading, std::ostream* os) {
  *os << testing::PrintToString(reading.values) << " then status " << static_cast<int>(reading.stop)
      << " at line " << reading.line << " showing \"" << reading.shown << "\" of "
      << reading.length;
}

// The reading, with the line and the value where the reader stopped.
Reading with_stop(const IntegerReader& reader, Reading reading) {
  reading.line = reader.problem().line;
  if (reading.stop == ReadStatus::not_an_integer || reading.stop == ReadStatus::out_of_range) {
    reading.shown = std::string(reader.problem().text());
    reading.length = reader.problem().length;
  }
  return reading;
}

Reading read_all(std::string_view input, std::size_t block_bytes,
                 console::batch::Converter converter) {
  const int fd = file_holding(input);
  IntegerReader reader(fd, block_bytes, {}, converter);
  Reading reading;
  for (;;) {
    const console::ReadResult result = reader.next();
    if (result.status != ReadStatus::value) {
      reading.stop = result.status;
      break;
    }
    reading.values.push_back(result.value);
  }
  ::close(fd);
  return with_stop(reader, std::move(reading));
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

// What the standard conversion makes of one value's text: an optional sign, then digits.
std::int64_t standard_value(std::string_view text) {
  const bool negative = text.front() == '-';
  const std::size_t digits = (negative || text.front() == '+') ? 1 : 0;
  std::int64_t magnitude = 0;
  std::from_chars(text.data() + digits, text.data() + text.size(), magnitude);
  return negative ? -magnitude : magnitude;
}

std::string random_digits(std::mt19937& random, int count) {
  std::string digits;
  for (int d = 0; d < count; ++d) {
    digits += static_cast<char>('0' + random() % 10);
  }
  return digits;
}

// Values of every length from one byte to eleven, signed and not, with one to three spaces
// between them, so that values and spaces straddle every place of the 64-byte chunks and of
// the blocks: the reader must agree with the standard conversion on every one.
class ReaderChunks : public WithEachConverter {};
FOR_EACH_CONVERTER(ReaderChunks);

TEST_P(ReaderChunks, AgreesWithTheStandardConversionWhereverAValueFalls) {
  std::mt19937 random(2024);
  const std::string spaces = " \t\n\v\f\r";
  std::string input;
  std::vector<std::int32_t> expected;
  for (int i = 0; i < 20000; ++i) {
    std::string text = random_digits(random, 1 + static_cast<int>(random() % 10));
    const unsigned sign = random() % 3;
    if (sign != 0) {
      text.insert(text.begin(), sign == 1 ? '-' : '+');
    }
    const std::int64_t value = standard_value(text);
    if (value < INT32_MIN || value > INT32_MAX) {
      continue;
    }
    expected.push_back(static_cast<std::int32_t>(value));
    input += text;
    for (unsigned gap = 1 + random() % 3; gap > 0; --gap) {
      input += spaces[random() % spaces.size()];
    }
  }
  const std::int64_t lines = std::count(input.begin(), input.end(), '\n');
  const Reading whole = values_then_end(expected, lines + (input.back() == '\n' ? 0 : 1));
  for (const std::size_t block : {1, 7, 63, 64, 65, 4096, 65536}) {
    EXPECT_EQ(read_all(input, block, converter()), whole) << "blocks of " << block;
  }
}

// Mostly the values that the reader converts a chunk at a time (at most eight bytes, minus
// signs only, or no signs at all), with now and then one that it must take by itself: long,
// with a plus sign, with many leading zeros, or after a run of spaces longer than a chunk.
void agrees_in_runs_of_plain_values(bool with_minus_signs, Converter converter) {
  std::mt19937 random(7);
  const std::string spaces = " \t\n\v\f\r";
  std::string input;
  std::vector<std::int32_t> expected;
  for (int i = 0; i < 40000; ++i) {
    std::string text;
    switch (random() % 64) {
      case 0:
        text = '1';
        text += random_digits(random, 8 + static_cast<int>(random() % 2));
        break;
      case 1:
        text = '+';
        text += random_digits(random, 1 + static_cast<int>(random() % 7));
        break;
      case 2:
        text = std::string(70, '0');
        text += random_digits(random, 3);
        break;
      case 3:
        input += std::string(70, ' ');
        [[fallthrough]];
      default: {
        if (with_minus_signs && random() % 2 == 0) {
          text = '-';
        }
        text += random_digits(random, 1 + static_cast<int>(random() % 8));
        if (text.size() > 8) {
          text.pop_back();
        }
      }
    }
    expected.push_back(static_cast<std::int32_t>(standard_value(text)));
    input += text;
    for (unsigned gap = 1 + random() % 2; gap > 0; --gap) {
      input += spaces[random() % spaces.size()];
    }
  }
  const std::int64_t lines = std::count(input.begin(), input.end(), '\n');
  const Reading whole = values_then_end(expected, lines + (input.back() == '\n' ? 0 : 1));
  for (const std::size_t block : {64, 65, 127, 4096, 65536}) {
    EXPECT_EQ(read_all(input, block, converter), whole) << "blocks of " << block;
  }
}

class ReaderBatch : public WithEachConverter {};
FOR_EACH_CONVERTER(ReaderBatch);

TEST_P(ReaderBatch, AgreesWithTheStandardConversionInRunsOfPlainValues) {
  for (const bool with_minus_signs : {false, true}) {
    SCOPED_TRACE(with_minus_signs ? "with minus signs" : "without minus signs");
    agrees_in_runs_of_plain_values(with_minus_signs, converter());
  }
}

// Two lines of values that the converters take, and their values.
const std::string kPlainLines = "12 -345 6789\n-1 0 -99999 12345678 -1234567\n";
const std::vector<std::int32_t> kPlainLinesValues = {12, -345,   6789,     -1,
                                                     0,  -99999, 12345678, -1234567};

// Integers of every length, most of them of nine to eleven bytes as random Integers are, with
// their extremes, leading zeros and short values among them: every one stays in the batch, and
// the reader agrees with the standard conversion wherever each falls.
class ReaderLongValues : public WithEachConverter {};
FOR_EACH_CONVERTER(ReaderLongValues);

TEST_P(ReaderLongValues, AgreesWithTheStandardConversionOnIntegersOfAnyLength) {
  std::mt19937 random(11);
  const std::vector<std::string> extremes = {
      "2147483647", "-2147483648", "02147483647", "-0000000001", "1000000000",
      "-999999999", "00000000000", "7",           "-12345678",   "123456789"};
  std::string input;
  std::vector<std::int32_t> expected;
  for (int i = 0; i < 30000; ++i) {
    std::string text;
    if (random() % 8 == 0) {
      text = extremes[random() % extremes.size()];
    } else {
      text = std::to_string(static_cast<std::int32_t>(random()));
    }
    expected.push_back(static_cast<std::int32_t>(standard_value(text)));
    input += text;
    input += random() % 16 == 0 ? '\n' : ' ';
  }
  const std::int64_t lines = std::count(input.begin(), input.end(), '\n');
  const Reading whole = values_then_end(expected, lines + (input.back() == '\n' ? 0 : 1));
  for (const std::size_t block : {64, 100, 4096, 65536}) {
    EXPECT_EQ(read_all(input, block, converter()), whole) << "blocks of " << block;
  }
}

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

// A reader that keeps the first of each stride of values: `before` values read one by one,
// then `records` records of `every` values, of which only the first is handed out, then the
// rest of the input one by one again; with no records given, records until reading stops.
struct Records {
  std::size_t before;
  std::uint32_t every;
  std::optional<std::size_t> records;
};

Reading read_records(std::string_view input, std::size_t block_bytes, Converter converter,
                     Records shape) {
  const int fd = file_holding(input);
  IntegerReader reader(fd, block_bytes, {}, converter);
  Reading reading;
  const auto take = [&](const console::ReadResult& result) {
    if (result.status != ReadStatus::value) {
      reading.stop = result.status;
      return false;
    }
    reading.values.push_back(result.value);
    return true;
  };
  bool reading_on = true;
  for (std::size_t i = 0; reading_on && i < shape.before; ++i) {
    reading_on = take(reader.next());
  }
  if (reading_on) {
    reader.keep_first_of(shape.every);
  }
  for (std::size_t i = 0; reading_on && i < shape.records.value_or(SIZE_MAX); ++i) {
    reading_on = take(reader.next());
  }
  if (reading_on) {
    if (const console::ReadResult rest = reader.keep_all(); rest.status != ReadStatus::value) {
      reading.stop = rest.status;
      reading_on = false;
    }
  }
  while (reading_on) {
    reading_on = take(reader.next());
  }
  ::close(fd);
  return with_stop(reader, std::move(reading));
}

// What read_records must make of a reading of every value: the values it hands out, up to the
// place where reading stopped, and the same stop, with its line and value.
Reading handed_out(const Reading& every_value, Records shape) {
  Reading expected = every_value;
  expected.values.clear();
  const std::size_t records_end =
      shape.records ? shape.before + *shape.records * shape.every : SIZE_MAX;
  for (std::size_t i = 0; i < every_value.values.size(); ++i) {
    if (i < shape.before || i >= records_end || (i - shape.before) % shape.every == 0) {
      expected.values.push_back(every_value.values[i]);
    }
  }
  return expected;
}

class ReaderRecords : public WithEachConverter {};
FOR_EACH_CONVERTER(ReaderRecords);

// Values of every kind and length, among them plus signs, leading zeros, and runs of spaces
// longer than a chunk, in records of every width, from a place before or inside a batch, over
// block boundaries: only the first value of each record is handed out, and every value is read.
TEST_P(ReaderRecords, HandOutTheFirstValueOfEachRecord) {
  std::mt19937 random(17);
  std::string input;
  for (int i = 0; i < 12000; ++i) {
    switch (random() % 32) {
      case 0:
        input += std::to_string(static_cast<std::int32_t>(random()));
        break;
      case 1:
        input += '+';
        input += random_digits(random, 1 + static_cast<int>(random() % 9));
        break;
      case 2:
        input.append(12, '0');
        input += random_digits(random, 2);
        break;
      case 3:
        input.append(70, ' ');
        input += random_digits(random, 1);
        break;
      case 4:  // 32 values to a chunk
        for (int digit = 0; digit < 40; ++digit) {
          input += random_digits(random, 1);
          input += ' ';
        }
        input += random_digits(random, 1);
        break;
      default:
        if (random() % 3 == 0) {
          input += '-';
        }
        input += random_digits(random, 1 + static_cast<int>(random() % 6));
    }
    input += random() % 5 == 0 ? '\n' : ' ';
  }
  const std::vector<Records> shapes = {
      {0, 4, {}},  {5, 4, {}},  {5, 4, 1000}, {3, 2, 2000}, {1, 3, 100},
      {0, 7, 500}, {2, 63, {}}, {0, 64, {}},  {9, 65, 40},  {5, 4, 0},
  };
  for (const std::size_t block : {64, 97, 4096, 65536}) {
    const Reading every_value = read_all(input, block, converter());
    for (const Records& shape : shapes) {
      EXPECT_EQ(read_records(input, block, converter(), shape), handed_out(every_value, shape))
          << "blocks of " << block << ", " << shape.before << " before records of " << shape.every;
    }
  }
}

// A bad value in the first field of a record or in any other, among short values and long
// ones, at every place of a chunk, and where the input ends inside a record: reading stops
// there, with its line and value, as reading every value does.
TEST_P(ReaderRecords, StopAtABadValueInAnyField) {
  const std::vector<std::string> plains = {
      kPlainLines, "-2147483648 1234567890\n999999999 -1000000000 2147483647 -7 0\n"};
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
          for (const Records& shape : {Records{1, 4, {}}, Records{1, 4, 8}}) {
            for (const std::string& text : {input, cut}) {
              EXPECT_EQ(read_records(text, 65536, converter(), shape),
                        handed_out(read_all(text, 65536, converter()), shape))
                  << '"' << bad << "\" in field " << field << " after " << shift;
            }
          }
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
        const std::string shown = text.substr(0, console::ReadProblem::kShownBytes);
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
  constexpr std::size_t kBound = console::ReadProblem::kLongestRead;
  const int zeros = ::open("/dev/zero", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(zeros, 0);
  IntegerReader endless(zeros);
  EXPECT_EQ(endless.next().status, ReadStatus::not_an_integer);
  EXPECT_TRUE(endless.problem().cut_short());
  EXPECT_EQ(endless.problem().text(), std::string(40, '\0'));
  EXPECT_EQ(endless.problem().line, 1);
  ::close(zeros);

  const std::vector<std::int32_t> one = {1};
  Reading digits = stops_at(ReadStatus::out_of_range, std::string(40, '7'), one, 2);
  digits.length = kBound + 1;
  Reading other = stops_at(ReadStatus::not_an_integer, std::string(40, '0'), one, 2);
  other.length = kBound + 1;
  for (const std::size_t block : {4096, 65536}) {
    EXPECT_EQ(
        read_all("1\n" + std::string(kBound + 1, '7'), block, console::batch::best_converter()),
        digits);
    EXPECT_EQ(
        read_all("1\n" + std::string(kBound, '0') + "x 5", block, console::batch::best_converter()),
        other);
    EXPECT_EQ(read_all("1\n" + std::string(kBound - 1, '0') + "5 6", block,
                       console::batch::best_converter()),
              values_then_end({1, 5, 6}, 2));
  }
}

// The programs' reader, as the console layer makes it, converts with the fastest converter that
// the processor runs; where the one expected is named (as for a model of processor that an
// emulator runs), it is that one.
TEST(ReaderConverter, IsTheFastestThisProcessorRuns) {
  const std::string_view fastest = console::batch::converters().front().name;
  EXPECT_EQ(IntegerReader(STDIN_FILENO).converter().name, fastest);
  EXPECT_EQ(console::Console("test").converter_name(), fastest);
  if (const char* const expected = std::getenv("INTSTATS_EXPECTED_CONVERTER")) {
    EXPECT_EQ(fastest, expected);
  }
#if !defined(__x86_64__)
  EXPECT_EQ(fastest, "word");
#endif
}

#if defined(__x86_64__)
// Which converters each kind of x86-64 processor gets: the AVX2 ones only with all four of AVX2,
// BMI1, BMI2 and POPCNT, which their unit is compiled for; the one without pdep first on AMD's
// and Hygon's processors before Zen 3 (family 19h), which run pdep as microcode.
TEST(ReaderConverter, EachKindOfProcessorGetsTheConvertersItRuns) {
  using console::batch::Processor;
  const Processor haswell = {true, true, true, true, "GenuineIntel", 6};
  const auto without = [](Processor processor, bool Processor::*feature) {
    processor.*feature = false;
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
  struct Case {
    const char* name;
    Processor processor;
    std::vector<std::string_view> converters;
  };
  const std::vector<Case> cases = {
      {"Haswell", haswell, fast_pdep},
      {"without AVX2 (Nehalem)", without(haswell, &Processor::avx2), baseline},
      {"without BMI1", without(haswell, &Processor::bmi1), baseline},
      {"without BMI2", without(haswell, &Processor::bmi2), baseline},
      {"without POPCNT", without(haswell, &Processor::popcnt), baseline},
      {"AMD Excavator (15h)", made_by(haswell, "AuthenticAMD", 0x15), slow_pdep},
      {"AMD Zen 2 (17h)", made_by(haswell, "AuthenticAMD", 0x17), slow_pdep},
      {"Hygon Dhyana (18h)", made_by(haswell, "HygonGenuine", 0x18), slow_pdep},
      {"AMD Zen 3 (19h)", made_by(haswell, "AuthenticAMD", 0x19), fast_pdep},
      {"AMD Zen 5 (1Ah)", made_by(haswell, "AuthenticAMD", 0x1a), fast_pdep},
      {"AMD Zen 2 without BMI2", without(made_by(haswell, "AuthenticAMD", 0x17), &Processor::bmi2),
       baseline},
      {"another maker", made_by(haswell, "CentaurHauls", 7), fast_pdep},
  };
  for (const Case& c : cases) {
    std::vector<std::string_view> names;
    for (const Converter& converter : console::batch::converters_for(c.processor)) {
      names.push_back(converter.name);
    }
    EXPECT_EQ(names, c.converters) << c.name;
  }
}
#endif

TEST(ReaderFailure, ReportsAFailedRead) {
  const int directory = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  IntegerReader reader(directory);
  EXPECT_EQ(reader.next().status, ReadStatus::read_error);
  EXPECT_EQ(reader.problem().error, EISDIR);
  ::close(directory);
}

// A pipe whose reading end never waits: a read that the reader did not need fails at once.
struct NonBlockingPipe {
  int ends[2] = {-1, -1};
  NonBlockingPipe() { EXPECT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0); }
  NonBlockingPipe(const NonBlockingPipe&) = delete;
  NonBlockingPipe& operator=(const NonBlockingPipe&) = delete;
  NonBlockingPipe(NonBlockingPipe&&) = delete;
  NonBlockingPipe& operator=(NonBlockingPipe&&) = delete;
  ~NonBlockingPipe() {
    ::close(ends[0]);
    ::close(ends[1]);
  }
  void send(std::string_view bytes) const {
    EXPECT_EQ(::write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
};

TEST(ReaderWaiting, ReadsAgainOnlyWhenTheValueMayGoOn) {
  const NonBlockingPipe pipe;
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

// A descriptor left non-blocking that has nothing yet: the reader waits until it has bytes,
// rather than failing as the read does.
TEST(ReaderWaiting, WaitsOnANonBlockingDescriptorUntilItHasBytes) {
  const NonBlockingPipe pipe;
  std::atomic<bool> waiting = false;
  console::ReadResult result{};
  std::thread reading([&] {
    IntegerReader reader(pipe.ends[0], 4096, [&] { waiting = true; });
    result = reader.next();
  });
  while (!waiting) {
    std::this_thread::yield();
  }
  pipe.send("42 ");
  reading.join();
  EXPECT_EQ(result.status, ReadStatus::value);
  EXPECT_EQ(result.value, 42);
}

extern "C" void ignore_signal(int /*signal*/) {}

TEST(ReaderWaiting, RetriesReadsInterruptedBySignals) {
  struct sigaction action = {};
  action.sa_handler = ignore_signal;  // no SA_RESTART: a blocked read returns EINTR
  struct sigaction previous = {};
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  std::atomic<bool> waiting = false;
  console::ReadResult result{};
  std::thread reading([&] {
    IntegerReader reader(ends[0], 4096, [&] { waiting = true; });
    result = reader.next();
  });
  while (!waiting) {
    std::this_thread::yield();
  }
  for (int i = 0; i < 5; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::pthread_kill(reading.native_handle(), SIGUSR1);
  }
  ASSERT_EQ(::write(ends[1], "42 ", 3), 3);
  reading.join();
  EXPECT_EQ(result.status, ReadStatus::value);
  EXPECT_EQ(result.value, 42);
  ::close(ends[0]);
  ::close(ends[1]);
  ::sigaction(SIGUSR1, &previous, nullptr);
}

}  // namespace
