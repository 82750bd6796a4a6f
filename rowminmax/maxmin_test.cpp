// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "rowminmax/maxmin.hpp"

namespace {

using Row = MaxMinTable::Row;

std::vector<Row> rows_of(const MaxMinTable& table) {
  std::vector<Row> rows;
  table.each([&](const Row& row) { rows.push_back(row); });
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
    auto table = MaxMinTable::zeroed(size);
    ASSERT_TRUE(table.holds(size));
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
    auto table = MaxMinTable::zeroed(size);
    ASSERT_TRUE(table.holds(size));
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

}  // namespace
