// SPDX-License-Identifier: MIT
// A table of rows whose every byte starts as zero, in one allocation of its final size.
#pragma once

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <type_traits>

namespace console {

// How a table will be written: row after row, every one of them (rowminmax), or here and there
// (the counts of topsubject), which leaves most of a large table untouched and costing nothing.
enum class Writes { every_row, some_rows };

// The memory comes from calloc rather than from a zero-filled std::vector: a large request is
// served by fresh pages that the system hands over already zero, so a table costs memory only
// where it is written, and a request that cannot be met comes back empty instead of throwing.
template <class Row>
class Table {
  static_assert(std::is_trivially_copyable_v<Row> && std::is_trivially_default_constructible_v<Row>,
                "a row must be plain data whose zero bytes are a valid value");

 public:
  // An empty table when the memory cannot be had; size() is then 0 even if size was not.
  static Table zeroed(std::size_t size, Writes writes) {
    Table table;
    if (size != 0) {
      table.rows_.reset(static_cast<Row*>(std::calloc(size, sizeof(Row))));
      table.size_ = table.rows_ ? size : 0;
      if (table.rows_ && writes == Writes::every_row) {
        ask_for_huge_pages(table.rows_.get(), size * sizeof(Row));
      }
    }
    return table;
  }

  [[nodiscard]] bool holds(std::size_t size) const { return size_ == size; }
  [[nodiscard]] std::size_t size() const { return size_; }

  Row& operator[](std::size_t i) { return rows_.get()[i]; }
  const Row& operator[](std::size_t i) const { return rows_.get()[i]; }
  Row* begin() { return rows_.get(); }
  Row* end() { return rows_.get() + size_; }
  [[nodiscard]] const Row* begin() const { return rows_.get(); }
  [[nodiscard]] const Row* end() const { return rows_.get() + size_; }

  // NOLINTNEXTLINE(google-explicit-constructor): a table is read as a list of its rows
  operator std::span<const Row>() const { return {rows_.get(), size_}; }

 private:
  // A table written row after row costs the system a fault for every page that it first
  // writes: in pages of 2 MiB rather than 4 KiB, one for each 2 MiB instead of 512. Only the
  // whole huge pages inside the table are asked for; where the system says no, nothing changes.
  // A table written here and there keeps the small pages, so that it costs memory only where
  // it is written.
  static void ask_for_huge_pages(void* rows, std::size_t bytes) {
    constexpr std::size_t kHugePage = std::size_t{2} << 20U;
    const auto address = reinterpret_cast<std::uintptr_t>(rows);
    const std::size_t before_first = (kHugePage - address % kHugePage) % kHugePage;
    const std::size_t after_last = (address + bytes) % kHugePage;
    if (before_first + after_last < bytes) {
      ::madvise(static_cast<char*>(rows) + before_first, bytes - before_first - after_last,
                MADV_HUGEPAGE);
    }
  }

  struct Free {
    void operator()(Row* rows) const { std::free(rows); }
  };

  std::unique_ptr<Row, Free> rows_;
  std::size_t size_ = 0;
};

// A table of rows of kCells Integers, every cell zero at first, that keeps its cells in two
// bytes for as long as every value set fits them: a table of small values then touches half
// the memory, which is half the pages for the system to hand over and half the bytes to go
// through when the table is written out. Room for four bytes a cell is taken from the start
// (it costs nothing until it is written). At the first value that needs it, the rows set so
// far are widened in place, from the last to the first: each one's wide place begins at or
// after its narrow one, and the narrow rows that it covers are wide by then.
template <std::size_t kCells>
class CompactTable {
 public:
  using Row = std::array<std::int32_t, kCells>;

  // An empty table when the memory cannot be had; size() is then 0 even if size was not.
  static CompactTable zeroed(std::size_t size) {
    CompactTable table;
    table.storage_ = Table<Row>::zeroed(size, Writes::every_row);
    return table;
  }

  [[nodiscard]] bool holds(std::size_t size) const { return storage_.holds(size); }
  [[nodiscard]] std::size_t size() const { return storage_.size(); }

  void set(std::size_t i, const Row& row) {
    if (!wide_) [[likely]] {
      if (fits_narrow(row)) [[likely]] {
        put<Narrow>(i, row);
        rows_set_ = std::max(rows_set_, i + 1);
        return;
      }
      widen();
    }
    put<Wide>(i, row);
  }

  // Calls visit with each row, in order.
  template <class Visit>
  void each(Visit visit) const {
    if (wide_) {
      each_of<Wide>(visit);
    } else {
      each_of<Narrow>(visit);
    }
  }

 private:
  using Narrow = std::int16_t;
  using Wide = std::int32_t;

  static bool fits_narrow(const Row& row) {
    // In unsigned arithmetic, offset by half their range, the values that fit map to
    // 0..0xffff and the others above it.
    constexpr std::uint32_t kHalf = 0x8000;
    std::uint32_t offsets = 0;
    for (const std::int32_t value : row) {
      offsets |= static_cast<std::uint32_t>(value) + kHalf;
    }
    return offsets < 2 * kHalf;
  }

  // The cells are copied in and out as bytes, so that a place may hold a narrow row first and
  // then part of a wide one.
  [[nodiscard]] char* bytes() { return reinterpret_cast<char*>(storage_.begin()); }
  [[nodiscard]] const char* bytes() const {
    return reinterpret_cast<const char*>(storage_.begin());
  }

  template <class Cell>
  void put(std::size_t i, const Row& row) {
    std::array<Cell, kCells> cells;
    for (std::size_t cell = 0; cell < kCells; ++cell) {
      cells[cell] = static_cast<Cell>(row[cell]);
    }
    std::memcpy(bytes() + i * sizeof(cells), cells.data(), sizeof(cells));
  }

  template <class Cell>
  [[nodiscard]] Row get(std::size_t i) const {
    std::array<Cell, kCells> cells;
    std::memcpy(cells.data(), bytes() + i * sizeof(cells), sizeof(cells));
    Row row;
    for (std::size_t cell = 0; cell < kCells; ++cell) {
      row[cell] = cells[cell];
    }
    return row;
  }

  // Flattened: the visit is made part of the loop, however large the caller is.
  template <class Cell, class Visit>
  [[gnu::flatten]] void each_of(Visit& visit) const {
    for (std::size_t i = 0; i < storage_.size(); ++i) {
      visit(get<Cell>(i));
    }
  }

  // The rows past the last one set are zero in either form, and their pages stay untouched.
  [[gnu::noinline]] void widen() {
    for (std::size_t i = rows_set_; i-- != 0;) {
      put<Wide>(i, get<Narrow>(i));
    }
    wide_ = true;
  }

  Table<Row> storage_;
  bool wide_ = false;
  std::size_t rows_set_ = 0;  // while narrow, one past the last row set
};

}  // namespace console
