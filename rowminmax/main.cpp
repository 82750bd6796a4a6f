// SPDX-License-Identifier: MIT
// rowminmax - print each row's minimum and maximum as the row is read, then the table of them,
// then 1.
//
// Input: the row count n, the row width m, then n rows of m Integers. The running minimum
// starts at 51 and the maximum at -51, so a row with no value below 51 reports 51 and a row
// with no value above -51 reports -51.
#include <cstddef>
#include <cstdint>

#include "console/console.hpp"
#include "rowminmax/lines.hpp"
#include "rowminmax/maxmin.hpp"

int main() {
  console::Console console("rowminmax");

  const std::int32_t out = 1;
  const std::int32_t n = console.read();
  const std::int32_t m = console.read();

  // Row i holds the minimum and the maximum of row i of the grid, then 0.
  auto maxmin = console.table<MaxMinTable>(n);

  // Each row's minimum and maximum, running from 51 and -51 over its values, written as soon
  // as the row is read: the rows come in runs of those read together.
  const console::MinMax start = {.min = 51, .max = -51};
  console.read_rows_min_max(n, m, start,
                            [&](const std::size_t first, const console::RowsMinMax& temps) {
                              write_row_lines(console, temps);
                              maxmin.set(first, temps);
                            });

  // Cells 0 to m - 1 of each row, each followed by a blank, then an end of line.
  write_table_lines(console, maxmin, m);

  console.write(out);
  return 0;
}
