// SPDX-License-Identifier: MIT
// The table of rowminmax, maxmin: one row for each row of the grid, with the row's minimum in
// cell 0, its maximum in cell 1, and in cell 2 a 0 that is not kept. It only stores them: what
// is written of it, and how, is rowminmax's (rowminmax/lines.hpp).
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

#include "console/converters/converter.hpp"
#include "console/table.hpp"

// The table keeps its cells in two bytes each for as long as every value set fits them: a
// table of small values then touches half the memory, which is half the pages for the system
// to hand over and half the bytes to go through when the table is written out. Room for four
// bytes a cell is taken from the start (it costs nothing until it is written). At the first
// value that needs it, the rows set so far are widened in place, from the last to the first:
// each one's wide place begins at or after its narrow one, and the narrow rows that it covers
// are wide by then.
class MaxMinTable {
 public:
  using Row = std::array<std::int32_t, 2>;  // cells 0 and 1

  // A table of rows rows, every cell 0; nothing where the memory cannot be had. It is written
  // row after row, so it asks for huge pages (console::Writes::every_row).
  static std::optional<MaxMinTable> zeroed(std::size_t rows) {
    auto storage = console::Table<Row>::zeroed(rows, console::Writes::every_row);
    if (!storage) {
      return std::nullopt;
    }
    MaxMinTable table;
    table.storage_ = std::move(*storage);
    return table;
  }

  [[nodiscard]] std::size_t size() const { return storage_.size(); }

  // Stores a row's minimum in cell 0 and its maximum in cell 1.
  void set(std::size_t i, std::int32_t min, std::int32_t max) {
    const Row row = {min, max};
    extremes_ = extremes_.with(min).with(max);
    if (narrow_offsets(row) < narrow_bound_) [[likely]] {
      put<Narrow>(i, row);
      rows_set_ = std::max(rows_set_, i + 1);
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
      char* const cells = cell_bytes() + first * sizeof(NarrowRow);
      // Copied out first: the cells stored may alias rows, wherever it is.
      const std::int32_t* const mins = rows.mins;
      const std::int32_t* const maxes = rows.maxes;
      const std::size_t count = rows.count;
#pragma GCC unroll 4
      for (std::size_t k = 0; k < count; ++k) {
        const NarrowRow cell = narrow_row(mins[k], maxes[k]);
        std::memcpy(cells + k * sizeof(NarrowRow), &cell, sizeof cell);
      }
      rows_set_ = std::max(rows_set_, first + count);
      extremes_ = extremes_.with(rows.extremes.min).with(rows.extremes.max);
      return;
    }
    for (std::size_t k = 0; k < rows.count; ++k) {
      set(first + k, rows.mins[k], rows.maxes[k]);
    }
  }

  // Cells 0 and 1 of row i.
  [[nodiscard]] Row get(std::size_t i) const {
    return wide_ ? get<Wide>(cell_bytes(), i) : get<Narrow>(cell_bytes(), i);
  }

  // The least and the greatest value that the table holds, the 0s of rows never set among
  // them.
  [[nodiscard]] console::MinMax extremes() const { return extremes_; }

  // The rows as they are kept, for a loop over many of them: calls visit with a Cells<Narrow>
  // or a Cells<Wide> of the table, whose get(i) is the table's get(i) with no test of which
  // cells it has. It is a copy, which the bytes that a loop writes cannot change, where they
  // could be any of the table's own members.
  template <class Cell>
  struct Cells {
    const char* data;
    std::size_t size;
    [[nodiscard]] Row get(std::size_t i) const { return MaxMinTable::get<Cell>(data, i); }
  };
  template <class Visit>
  decltype(auto) with_cells(Visit visit) const {
    if (wide_) {
      return visit(Cells<Wide>{cell_bytes(), size()});
    }
    return visit(Cells<Narrow>{cell_bytes(), size()});
  }

 private:
  using Narrow = std::int16_t;
  using Wide = std::int32_t;

  MaxMinTable() = default;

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
  [[nodiscard]] char* cell_bytes() { return reinterpret_cast<char*>(storage_.begin()); }
  [[nodiscard]] const char* cell_bytes() const {
    return reinterpret_cast<const char*>(storage_.begin());
  }

  template <class Cell>
  void put(std::size_t i, const Row& row) {
    std::array<Cell, 2> cells;
    for (std::size_t cell = 0; cell < 2; ++cell) {
      cells[cell] = static_cast<Cell>(row[cell]);
    }
    std::memcpy(cell_bytes() + i * sizeof(cells), cells.data(), sizeof(cells));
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

  // The rows past the last one set are zero in either form, and their pages stay untouched.
  [[gnu::noinline]] void widen() {
    for (std::size_t i = rows_set_; i-- != 0;) {
      put<Wide>(i, get<Narrow>(cell_bytes(), i));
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
  console::MinMax extremes_ = {0, 0};
};
