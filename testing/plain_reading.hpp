// SPDX-License-Identifier: MIT
// The plain reading that every way of reading must agree with, for the reader's tests and its
// fuzzer: the input cut at its separators, each piece judged by itself, written for clarity
// over speed. And the ways in which the programs read (one value at a time, rows of a width,
// records of which only the first field is kept), and the reader's own stride that the last is
// made of, run on a reader and worked out from the plain reading: the values handed out, why
// and where reading stopped, and how far into the input it had to look.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/converters/converter.hpp"
#include "console/input/reader.hpp"
#include "console/input/values.hpp"

namespace console::converters {
// Names the converter in the tests' reports.
inline void PrintTo(const Converter& converter, std::ostream* os) { *os << converter.name; }
}  // namespace console::converters

namespace plain_reading {

using console::ReadFailure;
using console::ReadStatus;

// The blank and the five control characters from tab to carriage return: ' ', '\t', '\n', '\v',
// '\f', '\r'. (Not a search of " \t\n\v\f\r": that was a call of memchr for every byte, which
// took nearly a third of the time of the reader's longest tests.)
inline bool is_separator(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// One value of the input, or its end.
struct Token {
  // Why reading stops at it: not_an_integer, out_of_range, or the end; none for a value.
  std::optional<ReadStatus> stop = ReadStatus::end_of_input;
  std::int32_t value = 0;
  std::int64_t line = 0;   // where a bad value starts, or the last line at the end
  std::string kept;        // the first bytes of a bad value
  std::size_t length = 0;  // of a bad value; past ReadFailure::kLongestRead, one more than that
  std::size_t end = 0;     // just past the value: the separator after it, or the input's end
};

// Every value of the input in order, then its end.
inline std::vector<Token> plain_reading(std::string_view input) {
  std::vector<Token> tokens;
  std::size_t position = 0;
  std::int64_t newlines = 0;
  for (;;) {
    while (position < input.size() && is_separator(input[position])) {
      newlines += static_cast<int>(input[position++] == '\n');
    }
    if (position == input.size()) {
      // A final line feed ends the last line rather than starting another.
      const bool open_line = !input.empty() && input.back() != '\n';
      Token end;
      end.line = std::max<std::int64_t>(1, newlines + static_cast<int>(open_line));
      end.end = input.size();
      tokens.push_back(end);
      return tokens;
    }
    const std::size_t start = position;
    while (position < input.size() && !is_separator(input[position])) {
      ++position;
    }
    const std::string_view text = input.substr(start, position - start);
    Token token;
    token.end = position;
    // A value is read as far as it goes while it may still be valid; from the byte that tells
    // that it cannot be (one that is neither a digit nor a leading sign, or the digit that
    // takes it past the range), no further than its first kLongestRead + 1 bytes.
    std::size_t bad_from = text.size();
    std::uint64_t magnitude = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const bool sign = i == 0 && (text[i] == '+' || text[i] == '-');
      if (!sign && !is_digit(text[i])) {
        bad_from = i + 1;
        break;
      }
      if (!sign) {
        magnitude = std::min<std::uint64_t>(magnitude * 10 + (text[i] - '0'), 1ULL << 32U);
        if (magnitude > 2147483648ULL) {
          bad_from = i + 1;
          break;
        }
      }
    }
    const std::string_view read =
        bad_from == text.size() ? text
                                : text.substr(0, std::max(bad_from, ReadFailure::kLongestRead + 1));
    const bool signed_text = read.front() == '+' || read.front() == '-';
    const std::string_view digits = read.substr(signed_text ? 1 : 0);
    // from_chars takes a minus sign but not a plus.
    const std::string_view number = read.substr(read.front() == '+' ? 1 : 0);
    std::int32_t value = 0;
    const auto [number_end, error] =
        std::from_chars(number.data(), number.data() + number.size(), value);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), is_digit)) {
      token.stop = ReadStatus::not_an_integer;
    } else if (error == std::errc::result_out_of_range) {
      token.stop = ReadStatus::out_of_range;
    } else if (error != std::errc() || number_end != number.data() + number.size()) {
      std::abort();  // the plain reading itself is wrong
    } else {
      token.stop.reset();
      token.value = value;
    }
    if (token.stop.has_value()) {
      token.line = newlines + 1;
      token.kept = std::string(text.substr(0, ReadFailure::kShownBytes));
      token.length = std::min(read.size(), ReadFailure::kLongestRead + 1);
    }
    tokens.push_back(std::move(token));
  }
}

// A way of reading: before values one at a time, then count rows of width values (or the least
// and the greatest of each, as read_rows_min_max gives them), or the
// first value of each of count records of width values, one to eight (four for the programs),
// as Values::read_records reads them; or, with the reader's own stride, the first value of each
// of count records of width values (of any width, and until reading stops where count is
// negative), then every value again, to the stop.
enum class Way : std::uint8_t { one_at_a_time, rows, records, stride, row_min_max };

// Where the least and the greatest of each row start, for Way::row_min_max, which reads each
// row's least and greatest in place of its values: a start that some of a row's values pass
// and some do not.
inline constexpr console::MinMax kRowStart = {.min = 7, .max = -7};

// The widest record that read_by reads with Values::read_records.
inline constexpr std::int32_t kWidestRecord = 8;

struct Plan {
  Way way = Way::one_at_a_time;
  std::int32_t before = 0;
  std::int32_t count = 0;
  std::int32_t width = 0;
};

inline std::string describe(const Plan& plan) {
  std::string text = std::to_string(plan.before) + " one at a time";
  if (plan.way == Way::rows || plan.way == Way::row_min_max) {
    text += ", then " + std::string(plan.way == Way::rows ? "" : "the least and greatest of ") +
            std::to_string(plan.count) + " rows of " + std::to_string(plan.width);
  } else if (plan.way == Way::records) {
    text += ", then the first of each of " + std::to_string(plan.count) + " records of " +
            std::to_string(plan.width);
  } else if (plan.way == Way::stride) {
    text += ", then the reader's stride over " +
            (plan.count < 0 ? std::string("every") : std::to_string(plan.count)) + " records of " +
            std::to_string(plan.width) + ", then every value";
  }
  return text;
}

inline void PrintTo(const Plan& plan, std::ostream* os) { *os << describe(plan); }

// What a way of reading gives.
struct Outcome {
  std::vector<std::int32_t> values;  // of rows, those of the rows read whole, or their extremes
  std::optional<ReadStatus> stop;    // none when every value asked for was read
  std::int64_t line = 0;
  std::string shown;
  std::size_t length = 0;
  // The rows and records were visited counting from 0, each once, and no run of rows was empty
  // or told other extremes than its rows'.
  bool in_order = true;

  bool operator==(const Outcome&) const = default;
};

inline std::string describe(const Outcome& outcome) {
  std::string text = std::to_string(outcome.values.size()) + " values {";
  for (std::size_t i = 0; i < outcome.values.size() && i < 12; ++i) {
    text += (i == 0 ? "" : ", ") + std::to_string(outcome.values[i]);
  }
  text += outcome.values.size() > 12 ? ", ...}" : "}";
  text += ", then status " +
          (outcome.stop ? std::to_string(static_cast<int>(*outcome.stop)) : "none") + " at line " +
          std::to_string(outcome.line) + " showing \"" + outcome.shown + "\" of " +
          std::to_string(outcome.length) + (outcome.in_order ? "" : ", out of order");
  return text;
}

inline void PrintTo(const Outcome& outcome, std::ostream* os) { *os << describe(outcome); }

// Whether the index-th value that the plan reads is handed out: the stride's and the records'
// drop all but the first of each record.
inline bool handed_out(const Plan& plan, std::size_t index) {
  const auto before = static_cast<std::size_t>(std::max(plan.before, 0));
  if ((plan.way != Way::records && plan.way != Way::stride) || index < before) {
    return true;
  }
  const auto width = static_cast<std::size_t>(plan.width);
  if (plan.way == Way::stride && plan.count >= 0 &&
      index - before >= static_cast<std::size_t>(plan.count) * width) {
    return true;  // past the records, every value again
  }
  return (index - before) % width == 0;
}

// For Way::row_min_max: the values of the rows read whole, of which there are rows, after the
// first values, made the least and the greatest of each, in order.
inline void make_row_min_max(const Plan& plan, std::size_t rows, Outcome& outcome) {
  const auto before = static_cast<std::size_t>(std::max(plan.before, 0));
  const auto width = static_cast<std::size_t>(std::max(plan.width, 0));
  std::vector<std::int32_t> extremes(outcome.values.begin(),
                                     outcome.values.begin() + static_cast<std::ptrdiff_t>(before));
  for (std::size_t row = 0; row < rows; ++row) {
    console::MinMax row_extremes = kRowStart;
    for (std::size_t k = 0; k < width; ++k) {
      const std::int32_t value = outcome.values[before + row * width + k];
      row_extremes = {std::min(row_extremes.min, value), std::max(row_extremes.max, value)};
    }
    extremes.insert(extremes.end(), {row_extremes.min, row_extremes.max});
  }
  outcome.values = extremes;
}

// What the plan must give on the input of tokens, and, in read_to, how far into the input it
// must look: just past the last value it reads, to the separator that ends it (or the input's
// end), since a value is complete only once its separator is seen.
inline Outcome expected_outcome(const std::vector<Token>& tokens, const Plan& plan,
                                std::size_t& read_to) {
  const auto rows_or_records = static_cast<std::size_t>(std::max(plan.count, 0));
  std::size_t wanted = static_cast<std::size_t>(std::max(plan.before, 0));
  if (plan.way == Way::stride) {
    wanted = tokens.size();  // to the stop, which the end of input is at the latest
  } else if (plan.way != Way::one_at_a_time) {
    wanted += rows_or_records * static_cast<std::size_t>(std::max(plan.width, 0));
  }
  Outcome outcome;
  read_to = 0;
  for (std::size_t i = 0; i < wanted; ++i) {
    const Token& token = tokens[std::min(i, tokens.size() - 1)];
    read_to = token.end;
    if (token.stop.has_value()) {
      outcome.stop = token.stop;
      outcome.line = token.line;
      outcome.shown = token.kept;
      outcome.length = token.length;
      // A row is handed out once it is complete.
      const auto before = static_cast<std::size_t>(plan.before);
      if ((plan.way == Way::rows || plan.way == Way::row_min_max) && i >= before) {
        const auto width = static_cast<std::size_t>(plan.width);
        outcome.values.resize(before + (i - before) / width * width);
        if (plan.way == Way::row_min_max) {
          make_row_min_max(plan, (i - before) / width, outcome);
        }
      }
      return outcome;
    }
    if (handed_out(plan, i)) {
      outcome.values.push_back(token.value);
    }
  }
  if (plan.way == Way::row_min_max) {
    make_row_min_max(plan, rows_or_records, outcome);
  }
  return outcome;
}

// Thrown by the ways of reading at anything that is not an Integer.
struct Stopped {
  ReadFailure failure;
};

struct ThrowOnStop {
  [[noreturn]] void operator()(const ReadFailure& failure) const { throw Stopped{failure}; }
};

// Records as the programs declare them for Values::read_records: the field kept, then those
// ignored.
struct RecordOf1 {
  std::int32_t first;
};
struct RecordOf2 {
  std::int32_t first;
  console::Ignored second;
};
struct RecordOf3 {
  std::int32_t first;
  console::Ignored second, third;
};
struct RecordOf4 {
  std::int32_t first;
  console::Ignored second, third, fourth;
};
struct RecordOf5 {
  std::int32_t first;
  console::Ignored second, third, fourth, fifth;
};
struct RecordOf6 {
  std::int32_t first;
  console::Ignored second, third, fourth, fifth, sixth;
};
struct RecordOf7 {
  std::int32_t first;
  console::Ignored second, third, fourth, fifth, sixth, seventh;
};
struct RecordOf8 {
  std::int32_t first;
  console::Ignored second, third, fourth, fifth, sixth, seventh, eighth;
};

// Reads count records of the width with Values::read_records, each visit with its index.
template <class Visit>
void read_records_of(console::Values<ThrowOnStop>& values, std::int32_t width, std::int32_t count,
                     Visit visit) {
  const auto first_of = [&](std::int32_t i, const auto& record) { visit(i, record.first); };
  switch (width) {
    case 1:
      return values.read_records<RecordOf1>(count, first_of);
    case 2:
      return values.read_records<RecordOf2>(count, first_of);
    case 3:
      return values.read_records<RecordOf3>(count, first_of);
    case 4:
      return values.read_records<RecordOf4>(count, first_of);
    case 5:
      return values.read_records<RecordOf5>(count, first_of);
    case 6:
      return values.read_records<RecordOf6>(count, first_of);
    case 7:
      return values.read_records<RecordOf7>(count, first_of);
    case 8:
      return values.read_records<RecordOf8>(count, first_of);
    default:
      std::abort();  // no such record: the plan itself is wrong
  }
}

// Runs the plan on the reader with the programs' own ways of reading.
inline Outcome read_by(console::IntegerReader& reader, const Plan& plan) {
  console::Values<ThrowOnStop> values(reader, ThrowOnStop{});
  Outcome outcome;
  std::size_t next_index = 0;
  const auto in_turn = [&](std::size_t index) { outcome.in_order &= index == next_index++; };
  try {
    for (std::int32_t i = 0; i < plan.before; ++i) {
      outcome.values.push_back(values.read());
    }
    if (plan.way == Way::rows) {
      std::vector<std::int32_t> row_values;
      values.read_rows(plan.count, plan.width, [&](std::size_t i, const auto& row) {
        in_turn(i);
        row_values.clear();
        row.each([&](std::int32_t value) { row_values.push_back(value); });
        outcome.values.insert(outcome.values.end(), row_values.begin(), row_values.end());
      });
    } else if (plan.way == Way::row_min_max) {
      values.read_rows_min_max(
          plan.count, plan.width, kRowStart,
          [&](std::size_t first, const console::RowsMinMax& rows) {
            outcome.in_order &= rows.count != 0;
            if (rows.count == 0) {
              return;
            }
            console::MinMax extremes = {rows.mins[0], rows.mins[0]};
            for (std::size_t k = 0; k < rows.count; ++k) {
              in_turn(first + k);
              outcome.values.insert(outcome.values.end(), {rows.mins[k], rows.maxes[k]});
              extremes = extremes.with(rows.mins[k]).with(rows.maxes[k]);
            }
            outcome.in_order &= rows.extremes == extremes;
          });
    } else if (plan.way == Way::records) {
      read_records_of(values, plan.width, plan.count, [&](std::int32_t i, std::int32_t first) {
        in_turn(static_cast<std::size_t>(i));
        outcome.values.push_back(first);
      });
    } else if (plan.way == Way::stride) {
      reader.keep_first_of(static_cast<std::uint32_t>(plan.width));
      for (std::int32_t i = 0; plan.count < 0 || i < plan.count; ++i) {
        outcome.values.push_back(values.read());
      }
      if (const console::ReadResult rest = reader.keep_all(); !rest.is_value()) {
        throw Stopped{*rest.failure};
      }
      for (;;) {
        outcome.values.push_back(values.read());
      }
    }
  } catch (const Stopped& stopped) {
    const ReadFailure& failure = stopped.failure;
    outcome.stop = failure.status;
    outcome.line = failure.line;
    if (failure.status == ReadStatus::not_an_integer ||
        failure.status == ReadStatus::out_of_range) {
      outcome.shown = std::string(failure.text());
      outcome.length = failure.length;
    }
  }
  return outcome;
}

}  // namespace plain_reading
