// SPDX-License-Identifier: MIT
// The lines that rowminmax writes: each row's minimum and maximum as it reads the grid, and
// then the table's.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "console/converters/converter.hpp"
#include "console/output/decimal.hpp"
#include "console/output/output.hpp"
#include "rowminmax/maxmin.hpp"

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

// Writes line(row) for each row of table, in order, with console.write_lines, or
// short_line(row), which writes its numbers with no test of their length, where every number
// that the table holds is short, as its extremes tell.
template <class Console, class Line, class ShortLine>
void write_table_rows(Console& console, const MaxMinTable& table, Line line, ShortLine short_line) {
  const console::MinMax all = table.extremes();
  const bool all_short = console::is_short_decimal(all.min) && console::is_short_decimal(all.max);
  table.with_cells([&](const auto cells) {
    if (all_short) {
      console.write_lines(cells.size,
                          [cells, short_line](std::size_t i) { return short_line(cells.get(i)); });
    } else {
      console.write_lines(cells.size, [cells, line](std::size_t i) { return line(cells.get(i)); });
    }
  });
}

// Writes cells 0 to m - 1 of each row of table, each followed by a blank, then an end of line.
// From cell 2 on every cell is 0, so the end of a line, its zeros and the line feed, is the
// same on every line: it is made once, and copied whole where it is short.
template <class Console>
void write_table_lines(Console& console, const MaxMinTable& table, std::int32_t m) {
  using Row = MaxMinTable::Row;
  const std::int32_t kept = std::clamp(m, 0, 2);
  const std::int64_t zeros = std::max<std::int64_t>(std::int64_t{m} - kept, 0);
  std::string end_text;
  for (std::int64_t zero = 0; zero < zeros && end_text.size() <= console::ShortText::kLongest;
       ++zero) {
    end_text += "0 ";
  }
  end_text += '\n';
  const std::optional<console::ShortText> short_end = console::ShortText::of(end_text);
  if (!short_end) {
    for (std::size_t i = 0; i < table.size(); ++i) {
      const Row row = table.get(i);
      console.write(row[0], ' ', row[1], ' ');
      console.write_repeated("0 ", zeros);
      console.write('\n');
    }
    return;
  }
  const console::ShortText end = *short_end;
  using console::ShortDecimal;
  using console::ShortDecimalThen;
  using console::ShortText;
  const auto line = [end](const Row& row) {
    return std::tuple<std::int32_t, char, std::int32_t, char, const ShortText&>(row[0], ' ', row[1],
                                                                                ' ', end);
  };
  // Where the end is short enough, a line of short numbers is the first and the second with
  // the end after it, in one copy: a table of three cells, as the table's rows are, or of two.
  if (kept == 2 && zeros == 1) {
    write_table_rows(console, table, line, [](const Row& row) {
      return std::tuple<ShortDecimal, char, ShortDecimalThen<" 0 \n">>(ShortDecimal{row[0]}, ' ',
                                                                       {row[1]});
    });
  } else if (kept == 2 && zeros == 0) {
    write_table_rows(console, table, line, [](const Row& row) {
      return std::tuple<ShortDecimal, char, ShortDecimalThen<" \n">>(ShortDecimal{row[0]}, ' ',
                                                                     {row[1]});
    });
  } else if (kept == 2) {
    write_table_rows(console, table, line, [end](const Row& row) {
      return std::tuple<ShortDecimal, char, ShortDecimal, char, const ShortText&>(
          ShortDecimal{row[0]}, ' ', ShortDecimal{row[1]}, ' ', end);
    });
  } else if (kept == 1) {
    write_table_rows(
        console, table,
        [end](const Row& row) {
          return std::tuple<std::int32_t, char, const ShortText&>(row[0], ' ', end);
        },
        [](const Row& row) {
          return std::tuple<ShortDecimalThen<" \n">>(ShortDecimalThen<" \n">{row[0]});
        });
  } else {
    console.write_repeated(end_text, static_cast<std::int64_t>(table.size()));
  }
}
