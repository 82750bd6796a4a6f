// SPDX-License-Identifier: MIT
// The lines that rowminmax writes as it reads the grid: each row's minimum and maximum.
#pragma once

#include <cstddef>
#include <cstdint>
#include <tuple>

#include "console/converter.hpp"
#include "console/decimal.hpp"
#include "console/output.hpp"

// Writes "min max\n" for each row of rows, in order, with console.write_lines. Where the
// numbers of the run are all short, as its extremes tell, each is written with no test of its
// length. The rows are read from a copy of where they are: the bytes written may alias them.
template <class Console>
void write_row_lines(Console& console, const console::RowsMinMax& rows) {
  const console::RowsMinMax run = rows;
  if (console::is_short_decimal(run.extremes.min) && console::is_short_decimal(run.extremes.max)) {
    using console::ShortDecimal;
    console.write_lines(run.count, [run](std::size_t k) {
      return std::tuple<ShortDecimal, char, ShortDecimal, char>(ShortDecimal{run.mins[k]}, ' ',
                                                                ShortDecimal{run.maxes[k]}, '\n');
    });
  } else {
    console.write_lines(run.count, [run](std::size_t k) {
      return std::tuple<std::int32_t, char, std::int32_t, char>(run.mins[k], ' ', run.maxes[k],
                                                                '\n');
    });
  }
}
