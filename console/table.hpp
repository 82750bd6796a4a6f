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
#include <optional>
#include <span>
#include <type_traits>

namespace console {

// How a table will be written: row after row, every one of them (rowminmax), or here and there
// (the counts of topsubject), which leaves most of a large table untouched and costing nothing.
enum class Writes { every_row, some_rows };

// The memory comes from calloc rather than from a zero-filled std::vector: a large request is
// served by fresh pages that the system hands over already zero, so a table costs memory only
// where it is written, and a request that cannot be met comes back as nothing instead of
// throwing.
template <class Row>
class Table {
  static_assert(std::is_trivially_copyable_v<Row> && std::is_trivially_default_constructible_v<Row>,
                "a row must be plain data whose zero bytes are a valid value");

 public:
  // A table of size rows, to be written as writes says; nothing where the memory cannot be had.
  static std::optional<Table> zeroed(std::size_t size, Writes writes = Writes::some_rows) {
    Table table;
    if (size != 0) {
      table.rows_.reset(static_cast<Row*>(std::calloc(size, sizeof(Row))));
      if (!table.rows_) {
        return std::nullopt;
      }
      table.size_ = size;
      if (writes == Writes::every_row) {
        ask_for_huge_pages(table.rows_.get(), size * sizeof(Row));
      }
    }
    return table;
  }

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
  static void ask_for_huge_pages(void* rows, std::size_t length) {
    constexpr std::size_t kHugePage = std::size_t{2} << 20U;
    const auto address = reinterpret_cast<std::uintptr_t>(rows);
    const std::size_t before_first = (kHugePage - address % kHugePage) % kHugePage;
    const std::size_t after_last = (address + length) % kHugePage;
    if (before_first + after_last < length) {
      ::madvise(static_cast<char*>(rows) + before_first, length - before_first - after_last,
                MADV_HUGEPAGE);
    }
  }

  struct Free {
    void operator()(Row* rows) const { std::free(rows); }
  };

  std::unique_ptr<Row, Free> rows_;
  std::size_t size_ = 0;
};

}  // namespace console
