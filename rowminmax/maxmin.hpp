// SPDX-License-Identifier: MIT
// The table of rowminmax, maxmin: one row for each row of the grid, with the row's minimum in
// cell 0, its maximum in cell 1, and in cell 2 a 0 that is never written.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <tuple>

#include "console/converter.hpp"
#include "console/output.hpp"
#include "console/table.hpp"

// Cell 2 is always 0, so it is not kept: the table keeps two cells a row, and writes cell 2 as
// the first of its zeros. It keeps them in two bytes each for as long as every value set fits
// them: a table of small values then touches half the memory, which is half the pages for the
// system to hand over and half the bytes to go through when the table is written out. Room for
// four bytes a cell is taken from the start (it costs nothing until it is written). At the
// first value that needs it, the rows set so far are widened in place, from the last to the
// first: each one's wide place begins at or after its narrow one, and the narrow rows that it
// covers are wide by then.
class MaxMinTable {
 public:
  using Row = std::array<std::int32_t, 2>;  // cells 0 and 1

  // An empty table when the memory cannot be had; holds(rows) then says false.
  static MaxMinTable zeroed(std::size_t rows) {
    MaxMinTable table;
    table.storage_ = console::Table<Row>::zeroed(rows, console::Writes::every_row);
    return table;
  }

  [[nodiscard]] bool holds(std::size_t rows) const { return storage_.holds(rows); }

  // Stores a row's minimum in cell 0 and its maximum in cell 1.
  void set(std::size_t i, std::int32_t min, std::int32_t max) {
    const Row row = {min, max};
    if (narrow_offsets(row) < narrow_bound_) [[likely]] {
      put<Narrow>(i, row);
      rows_set_ = std::max(rows_set_, i + 1);
      only_short_ = only_short_ && console::is_short_decimal(min) && console::is_short_decimal(max);
      return;
    }
    if (!wide_) {
      widen();
    }
    put<Wide>(i, row);
  }

  // Stores the minima and the maxima of rows first, first + 1, ..., as set does each. Where
  // every one fits a narrow cell, as the run's extremes tell, with no test of each, in a loop
  // that the compiler makes one of vectors (after a check that the rows and the cells do not
  // overlap, which they do not), four of them a round.
  void set(std::size_t first, const console::RowsMinMax& rows) {
    if (narrow_offsets({rows.extremes.min, rows.extremes.max}) < narrow_bound_) [[likely]] {
      char* const cells = bytes() + first * sizeof(NarrowRow);
      const std::int32_t* const mins = rows.mins;
      const std::int32_t* const maxes = rows.maxes;
#pragma GCC unroll 4
      for (std::size_t k = 0; k < rows.count; ++k) {
        const NarrowRow cell = narrow_row(mins[k], maxes[k]);
        std::memcpy(cells + k * sizeof(NarrowRow), &cell, sizeof cell);
      }
      rows_set_ = std::max(rows_set_, first + rows.count);
      only_short_ = only_short_ && console::is_short_decimal(rows.extremes.min) &&
                    console::is_short_decimal(rows.extremes.max);
      return;
    }
    for (std::size_t k = 0; k < rows.count; ++k) {
      set(first + k, rows.mins[k], rows.maxes[k]);
    }
  }

  // Calls visit with cells 0 and 1 of each row, in order.
  template <class Visit>
  void each(Visit visit) const {
    if (wide_) {
      each_of<Wide>(visit);
    } else {
      each_of<Narrow>(visit);
    }
  }

  // Writes cells 0 to m - 1 of each row, each followed by a blank, then an end of line, with
  // console.write_lines and console.write_repeated. From cell 2 on every cell is 0, so the end
  // of a line, its zeros and the line feed, is the same on every line: it is made once, and
  // copied whole where it is short.
  template <class Console>
  void write_lines(std::int32_t m, Console& console) const {
    const std::int32_t kept = std::clamp(m, 0, 2);
    const std::int64_t zeros = std::max<std::int64_t>(std::int64_t{m} - kept, 0);
    const auto end_bytes = static_cast<std::size_t>(2 * zeros + 1);
    if (!console::ShortText::fits(end_bytes)) {
      each([&](const Row& row) {
        console.write(row[0], ' ', row[1], ' ');
        console.write_repeated("0 ", zeros);
        console.write('\n');
      });
      return;
    }
    std::array<char, console::ShortText::kLongest> text{};
    for (std::size_t byte = 0; byte + 1 < end_bytes; byte += 2) {
      text[byte] = '0';
      text[byte + 1] = ' ';
    }
    text[end_bytes - 1] = '\n';
    const console::ShortText end({text.data(), end_bytes});
    using console::ShortDecimal;
    using console::ShortDecimalThen;
    using console::ShortText;
    const auto line = [end](const Row& row) {
      return std::tuple<std::int32_t, char, std::int32_t, char, const ShortText&>(row[0], ' ',
                                                                                  row[1], ' ', end);
    };
    // Where the end is short enough, a line of short numbers is the first and the second with
    // the end after it, in one copy: a table of three cells, as the table's rows are, or of two.
    if (kept == 2 && zeros == 1) {
      write_rows(console, line, [](const Row& row) {
        return std::tuple<ShortDecimal, char, ShortDecimalThen<" 0 \n">>(ShortDecimal{row[0]}, ' ',
                                                                         {row[1]});
      });
    } else if (kept == 2 && zeros == 0) {
      write_rows(console, line, [](const Row& row) {
        return std::tuple<ShortDecimal, char, ShortDecimalThen<" \n">>(ShortDecimal{row[0]}, ' ',
                                                                       {row[1]});
      });
    } else if (kept == 2) {
      write_rows(console, line, [end](const Row& row) {
        return std::tuple<ShortDecimal, char, ShortDecimal, char, const ShortText&>(
            ShortDecimal{row[0]}, ' ', ShortDecimal{row[1]}, ' ', end);
      });
    } else if (kept == 1) {
      write_rows(
          console,
          [end](const Row& row) {
            return std::tuple<std::int32_t, char, const ShortText&>(row[0], ' ', end);
          },
          [](const Row& row) {
            return std::tuple<ShortDecimalThen<" \n">>(ShortDecimalThen<" \n">{row[0]});
          });
    } else {
      console.write_repeated({text.data(), end_bytes}, static_cast<std::int64_t>(storage_.size()));
    }
  }

 private:
  using Narrow = std::int16_t;
  using Wide = std::int32_t;

  // A narrow row's two cells as one word, whose bytes are those of cell 0 and then of cell 1 on
  // either byte order: made from its two values by a mask, a shift and an OR, which a loop
  // does for several rows at once.
  using NarrowRow = std::uint32_t;
  static_assert(sizeof(NarrowRow) == 2 * sizeof(Narrow));
  static NarrowRow narrow_row(std::int32_t min, std::int32_t max) {
    const auto first = static_cast<std::uint16_t>(min);
    const auto second = static_cast<std::uint16_t>(max);
    if constexpr (std::endian::native == std::endian::little) {
      return first | (NarrowRow{second} << 16U);
    } else {
      return second | (NarrowRow{first} << 16U);
    }
  }

  // In unsigned arithmetic, offset by half their range, the values that fit a narrow cell map
  // to 0..0xffff and the others above it: the offsets of a row's cells together are below
  // kNarrowBound where both fit.
  static constexpr std::uint32_t kHalfOfNarrow = 0x8000;
  static constexpr std::uint32_t kNarrowBound = 2 * kHalfOfNarrow;
  static std::uint32_t narrow_offsets(const Row& row) {
    std::uint32_t offsets = 0;
    for (const std::int32_t value : row) {
      offsets |= static_cast<std::uint32_t>(value) + kHalfOfNarrow;
    }
    return offsets;
  }

  // The cells are copied in and out as bytes, so that a place may hold a narrow row first and
  // then part of a wide one.
  [[nodiscard]] char* bytes() { return reinterpret_cast<char*>(storage_.begin()); }
  [[nodiscard]] const char* bytes() const {
    return reinterpret_cast<const char*>(storage_.begin());
  }

  template <class Cell>
  void put(std::size_t i, const Row& row) {
    std::array<Cell, 2> cells;
    for (std::size_t cell = 0; cell < 2; ++cell) {
      cells[cell] = static_cast<Cell>(row[cell]);
    }
    std::memcpy(bytes() + i * sizeof(cells), cells.data(), sizeof(cells));
  }

  // Each cell loaded on its own, which widens it as it loads it.
  template <class Cell>
  [[nodiscard]] static Row get(const char* rows, std::size_t i) {
    Row row;
    for (std::size_t cell = 0; cell < 2; ++cell) {
      Cell value;
      std::memcpy(&value, rows + (2 * i + cell) * sizeof(Cell), sizeof(Cell));
      row[cell] = value;
    }
    return row;
  }

  // Flattened: the visit is made part of the loop, however large the caller is.
  template <class Cell, class Visit>
  [[gnu::flatten]] void each_of(Visit& visit) const {
    for (std::size_t i = 0; i < storage_.size(); ++i) {
      visit(get<Cell>(bytes(), i));
    }
  }

  // Writes line(row) for each row, in order, as console.write_lines writes lines, or, for a
  // run of narrow rows whose cells are all short numbers, short_line(row), which writes them
  // with no test of each one's length: every row, where the table holds only short numbers,
  // else the runs that a check of a few hundred rows at a time, in a loop that the compiler
  // makes one of vectors, finds so. The rows are read from a copy of where they are: the bytes
  // written may alias the table's own members.
  template <class Console, class Line, class ShortLine>
  void write_rows(Console& console, Line line, ShortLine short_line) const {
    const char* const rows = bytes();
    const std::size_t size = storage_.size();
    if (wide_) {
      console.write_lines(size, [&](std::size_t i) { return line(get<Wide>(rows, i)); });
      return;
    }
    if (only_short_) {
      console.write_lines(size, [&](std::size_t i) { return short_line(get<Narrow>(rows, i)); });
      return;
    }
    for (std::size_t first = 0; first < size; first += kShortRun) {
      const char* const run = rows + first * sizeof(std::array<Narrow, 2>);
      if (size - first >= kShortRun && all_short(run)) {
        console.write_lines(kShortRun,
                            [&](std::size_t k) { return short_line(get<Narrow>(run, k)); });
      } else {
        console.write_lines(std::min(kShortRun, size - first),
                            [&](std::size_t k) { return line(get<Narrow>(run, k)); });
      }
    }
  }

  // Whether every cell of the kShortRun narrow rows at run, which the table holds, is a short
  // number.
  static constexpr std::size_t kShortRun = 256;
  [[nodiscard]] static bool all_short(const char* run) {
    Narrow least = 0;
    Narrow greatest = 0;
    for (std::size_t place = 0; place < 2 * kShortRun * sizeof(Narrow); place += sizeof(Narrow)) {
      Narrow cell = 0;
      std::memcpy(&cell, run + place, sizeof cell);
      least = cell < least ? cell : least;
      greatest = cell > greatest ? cell : greatest;
    }
    return least >= console::kSmallestShortDecimal && greatest <= console::kLargestShortDecimal;
  }

  // The rows past the last one set are zero in either form, and their pages stay untouched.
  [[gnu::noinline]] void widen() {
    for (std::size_t i = rows_set_; i-- != 0;) {
      put<Wide>(i, get<Narrow>(bytes(), i));
    }
    wide_ = true;
    narrow_bound_ = 0;
  }

  console::Table<Row> storage_;
  bool wide_ = false;
  // The bound of a row's narrow_offsets under which it is kept narrow: kNarrowBound while the
  // table is, 0 once it is wide, so that one comparison tells both.
  std::uint32_t narrow_bound_ = kNarrowBound;
  std::size_t rows_set_ = 0;  // while narrow, one past the last row set
  // Whether every cell is a short number, as the 0s of the rows not set are: the lines of a
  // narrow table are then written with no test of any number's length.
  bool only_short_ = true;
};
