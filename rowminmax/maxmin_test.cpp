// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/output/output.hpp"
#include "rowminmax/lines.hpp"
#include "rowminmax/maxmin.hpp"

namespace {

using Row = MaxMinTable::Row;

std::vector<Row> rows_of(const MaxMinTable& table) {
  std::vector<Row> rows;
  for (std::size_t i = 0; i < table.size(); ++i) {
    rows.push_back(table.get(i));
  }
  return rows;
}

// Rows set in no particular order, a few of them never: whatever the values, and wherever the
// first that needs more room comes, every row reads back as it was set, and the rows never set
// as zeros.
TEST(MaxMinTable, KeepsEveryRowAsItWasSet) {
  struct Case {
    std::string name;
    std::size_t larger_at;  // the step at which the larger row is set; past the end: never
    Row larger;
  };
  const std::vector<Case> cases = {
      {"OnlySmallValues", 1000, {0, 0}},
      {"LargerFirst", 0, {1000000, 5}},
      {"LargerMidway", 300, {-40000, 5}},
      {"LargerLast", 599, {2147483647, 5}},
      {"SmallestOfAll", 300, {-2147483647 - 1, 5}},
      // The edges of two bytes, alone in the row: no other value hides one that passes them.
      {"BothEdgesOfTwoBytes", 300, {-32768, 32767}},
      {"JustAboveTwoBytes", 300, {-32768, 32768}},
      {"JustAboveTwoBytesFirst", 300, {32768, -32768}},
      {"JustBelowTwoBytes", 300, {-32769, 32767}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t size = 1000;
    auto made = MaxMinTable::zeroed(size);
    ASSERT_TRUE(made);
    MaxMinTable& table = *made;
    std::vector<Row> expected(size, Row{0, 0});
    // Steps through the rows in a scattered order (7 and 1000 have no common factor), and
    // stops short of the last 400 rows it would reach, which stay zero.
    for (std::size_t step = 0; step < 600; ++step) {
      const std::size_t i = step * 7 % size;
      const auto small = static_cast<std::int32_t>(step % 201) - 100;
      const Row row = step == c.larger_at ? c.larger : Row{small, -small};
      table.set(i, row[0], row[1]);
      expected[i] = row;
    }
    EXPECT_EQ(rows_of(table), expected);
  }
}

// Rows set a run at a time, in order, as the program hands them over, in runs of many lengths,
// some longer than the table makes at once: wherever in a run the first that needs more room
// comes, every row reads back as it was set, and the rows past the last run as zeros. The runs
// start at rows 0, 1, 64, 128, 193, 201, 401, 403, 734 and 735.
TEST(MaxMinTable, KeepsRunsOfRowsAsTheyWereSet) {
  struct Case {
    std::string name;
    std::size_t larger_at;  // the row that needs more room; past the end: none
    Row larger;
  };
  const std::vector<Case> cases = {
      {"OnlySmallValues", 1000, {0, 0}},
      {"LargerFirstOfALongRun", 201, {5, 32768}},
      {"LargerSecondOfALongRun", 202, {1000000, 5}},
      {"LargerInsideALongRun", 300, {-40000, 5}},
      {"LargerLastOfALongRun", 400, {5, 1000000}},
      {"LargerLastOfAShortRun", 200, {-32769, 5}},
      {"LargerInARunOfOne", 734, {32768, -32768}},
      {"LargerFirstOfTheLastRun", 735, {-32769, 5}},
  };
  const std::vector<std::size_t> run_lengths = {1, 63, 64, 65, 8, 200, 2, 331, 1, 100};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t size = 1000;
    auto made = MaxMinTable::zeroed(size);
    ASSERT_TRUE(made);
    MaxMinTable& table = *made;
    std::vector<Row> expected(size, Row{0, 0});
    std::vector<std::int32_t> mins;
    std::vector<std::int32_t> maxes;
    std::size_t first = 0;
    for (const std::size_t length : run_lengths) {
      mins.clear();
      maxes.clear();
      for (std::size_t i = first; i < first + length; ++i) {
        const auto small = static_cast<std::int32_t>(i % 201) - 100;
        expected[i] = i == c.larger_at ? c.larger : Row{small, -small};
        mins.push_back(expected[i][0]);
        maxes.push_back(expected[i][1]);
      }
      std::vector<std::int32_t> cells = mins;
      cells.insert(cells.end(), maxes.begin(), maxes.end());
      const auto [least, greatest] = std::minmax_element(cells.begin(), cells.end());
      table.set(first, {mins.data(), maxes.data(), length, {*least, *greatest}});
      first += length;
    }
    ASSERT_EQ(first, 835U);
    EXPECT_EQ(rows_of(table), expected);
  }
}

// The table's lines, as write_lines writes them to an output that keeps them.
struct KeptWrite {
  std::string* text;
  ssize_t operator()(int /*fd*/, const char* data, std::size_t size) const {
    text->append(data, size);
    return static_cast<ssize_t>(size);
  }
};
struct AbortOnError {
  [[noreturn]] void operator()(int /*error*/) const { std::abort(); }
};

std::string lines_of(const MaxMinTable& table, std::int32_t m) {
  std::string text;
  console::Output<AbortOnError, KeptWrite> output(1, {}, KeptWrite{&text});
  write_table_lines(output, table, m);
  output.flush();
  return text;
}

// 600 rows of short numbers but for one, row 450, set a row at a time or as one run: where that
// one is at the edges of the short numbers (-999 to 1048), just past them, far past them but
// still within two bytes, or past two bytes, every line gives it whole, on tables written one,
// two and three cells wide: a table with one number that is not short is written with a test
// of each number's length.
TEST(MaxMinTable, WritesEveryNumberWholeWhereOneIsNotShort) {
  struct Case {
    std::string name;
    Row other;
  };
  const std::vector<Case> cases = {
      {"EdgesOfTheShortNumbers", {-999, 1048}},
      {"JustBelowTheShortNumbers", {-1000, 5}},
      {"JustAboveTheShortNumbers", {5, 1049}},
      {"WithinTwoBytes", {-30000, 30000}},
      {"PastTwoBytes", {-40000, 5}},
  };
  for (const Case& c : cases) {
    for (const bool in_runs : {false, true}) {
      SCOPED_TRACE(c.name + (in_runs ? " in runs" : " a row at a time"));
      const std::size_t size = 600;
      auto made = MaxMinTable::zeroed(size);
      ASSERT_TRUE(made);
      MaxMinTable& table = *made;
      std::vector<std::int32_t> mins;
      std::vector<std::int32_t> maxes;
      for (std::size_t i = 0; i < size; ++i) {
        const auto small = static_cast<std::int32_t>(i % 201) - 100;
        const Row row = i == 450 ? c.other : Row{small, -small};
        mins.push_back(row[0]);
        maxes.push_back(row[1]);
        if (!in_runs) {
          table.set(i, row[0], row[1]);
        }
      }
      if (in_runs) {
        const std::int32_t least = std::min(std::ranges::min(mins), std::ranges::min(maxes));
        const std::int32_t greatest = std::max(std::ranges::max(mins), std::ranges::max(maxes));
        table.set(0, {mins.data(), maxes.data(), size, {least, greatest}});
      }
      for (const std::int32_t m : {1, 2, 3}) {
        std::string expected;
        for (std::size_t i = 0; i < size; ++i) {
          expected += std::to_string(mins[i]) + " ";
          expected += m >= 2 ? std::to_string(maxes[i]) + " " : "";
          expected += m >= 3 ? "0 \n" : "\n";
        }
        EXPECT_EQ(lines_of(table, m), expected) << m << " cells a line";
      }
    }
  }
}

}  // namespace
