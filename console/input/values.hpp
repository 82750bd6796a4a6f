// SPDX-License-Identifier: MIT
// The ways in which the programs take the Integers of a reader: one at a time, a few at a time,
// in rows of a width (or the least and the greatest of each such row), and the first value of
// each record. Each way reads the values strictly in order and reads nothing after the last one
// it hands out.
//
// At anything that is not an Integer, a way calls Stop with the reader's ReadFailure, which is
// not to return: the console layer's stops the program with its message, and a test's throws.
#pragma once

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <type_traits>
#include <utility>

#include "console/cache_line.hpp"
#include "console/converters/converter.hpp"
#include "console/input/reader.hpp"

namespace console {

// A field of a record that is read, and checked as every value is, but neither converted nor
// kept: see Values::read_records.
struct Ignored {};

// A run of records read together, as Values::read_record_runs hands them out: the first field
// of records first, first + 1, ..., counted from 0.
struct RecordsRun {
  std::int32_t first;
  std::span<const std::int32_t> fields;
  converters::MinMaxFunction min_max;  // the converter's

  // The least and the greatest of the fields, several at a time.
  [[nodiscard]] MinMax extremes() const {
    constexpr MinMax kNone = {.min = std::numeric_limits<std::int32_t>::max(),
                              .max = std::numeric_limits<std::int32_t>::min()};
    return min_max(fields.data(), fields.size(), kNone);
  }
};

namespace detail {

// Converts to anything, to count the members of an aggregate by how many it can be made from.
struct AnyField {
  template <class Member>
  // NOLINTNEXTLINE(google-explicit-constructor): converting is its whole use
  operator Member() const;
};

template <class Aggregate, class... Fields>
constexpr std::uint32_t count_fields() {
  if constexpr (requires { Aggregate{Fields{}..., AnyField{}}; }) {
    return count_fields<Aggregate, Fields..., AnyField>();
  } else {
    return sizeof...(Fields);
  }
}

// What the fields of a record are made from, to check their types: the first only an Integer,
// every other only Ignored.
struct KeptField {
  template <class Member>
  requires std::is_same_v<Member, std::int32_t>
  // NOLINTNEXTLINE(google-explicit-constructor): converting is its whole use
  operator Member() const;
};
struct IgnoredField {
  template <class Member>
  requires std::is_same_v<Member, Ignored>
  // NOLINTNEXTLINE(google-explicit-constructor): converting is its whole use
  operator Member() const;
};

template <class Record, std::size_t... kIgnored>
constexpr bool has_record_fields(std::index_sequence<kIgnored...> /*ignored*/) {
  return requires { Record{KeptField{}, (static_cast<void>(kIgnored), IgnoredField{})...}; };
}

// Whether Record is what Values::read_records reads: an aggregate of an Integer and then any
// number of Ignored, and nothing else.
template <class Record>
constexpr bool is_record() {
  constexpr std::uint32_t kFields = count_fields<Record>();
  if constexpr (kFields == 0) {
    return false;
  } else {
    return has_record_fields<Record>(std::make_index_sequence<kFields - 1>());
  }
}

// Refuses, with what a record must be, a Record that is not one.
template <class Record>
constexpr void check_record() {
  static_assert(is_record<Record>(),
                "a record is a struct of a std::int32_t, the field kept, then only "
                "console::Ignored fields, one for each other value of a record");
}

}  // namespace detail

template <class Stop>
class Values {
 public:
  Values(IntegerReader& reader, Stop stop)
      : reader_(reader),
        stop_(stop),
        min_max_(reader.converter().min_max),
        rows_min_max_(reader.converter().rows_min_max) {}

  // The next Integer.
  std::int32_t read() {
    const ReadResult result = reader_.next();
    if (!result.is_value()) [[unlikely]] {
      stop_(*result.failure);
    }
    return result.value;
  }

  // Calls visit with each of the next count Integers, in order; none when count is 0 or less.
  // Values already at hand are visited in runs, with one check a run.
  template <class Visit>
  void read_each(std::int32_t count, Visit visit) {
    auto left = static_cast<std::size_t>(std::max(count, 0));
    while (left != 0) {
      const std::span<const std::int32_t> taken = reader_.batch().take_up_to(left);
      if (taken.empty()) {
        visit(read());
        --left;
        continue;
      }
#pragma GCC unroll 2
      for (const std::int32_t value : taken) {
        visit(value);
      }
      left -= taken.size();
    }
  }

  // The least of start.min and the next count Integers, and the greatest of start.max and them:
  // start where count is 0 or less. Values already at hand are taken in runs, each by the
  // converter's min_max, several at a time.
  MinMax min_max_of(std::int32_t count, MinMax start) {
    MinMax extremes = start;
    auto left = static_cast<std::size_t>(std::max(count, 0));
    while (left != 0) {
      const std::span<const std::int32_t> taken = reader_.batch().take_up_to(left);
      if (taken.empty()) {
        extremes = extremes.with(read());
        --left;
        continue;
      }
      extremes = min_max_(taken.data(), taken.size(), extremes);
      left -= taken.size();
    }
    return extremes;
  }

  // Calls visit_row(i, row) for each of the next count rows of width Integers, i counting from
  // 0, in order; row.each(visit), called once at most, calls visit with each of the row's
  // values, which are read whether it is called or not. A row is visited as soon as its values are
  // read, before anything after them is read. Rows of up to kWidestFixedRow values are visited as
  // rows of a fixed width, whose loop the compiler writes out in full, as many at a time as the
  // batch holds, with one check for them all.
  template <class VisitRow>
  void read_rows(std::int32_t count, std::int32_t width, VisitRow visit_row) {
    read_rows_from<0>(static_cast<std::size_t>(std::max(count, 0)), std::max(width, 0), visit_row);
  }

  // Calls visit(first, rows) for each run of the next count rows of width Integers, in order,
  // with the RowsMinMax of rows first, first + 1, ... (from 0): the least of start.min and
  // each row's values and the greatest of start.max and them. A row is visited as soon as its
  // values are read, before anything after them is read: the rows of a run are those that were
  // at hand together. Rows of 1 to converters::kWidestRowsAtOnce values are taken up to kRowsAtOnce
  // at a time by the converter's rows_min_max; wider ones, and rows of no values, one at a time,
  // several values at a time.
  template <class Visit>
  void read_rows_min_max(std::int32_t count, std::int32_t width, MinMax start, Visit visit) {
    const auto rows = static_cast<std::size_t>(std::max(count, 0));
    const auto row_width = static_cast<std::size_t>(std::max(width, 0));
    if (row_width == 0 || row_width > converters::kWidestRowsAtOnce) {
      for (std::size_t i = 0; i < rows; ++i) {
        visit_one(i, min_max_of(static_cast<std::int32_t>(row_width), start), visit);
      }
    } else {
      read_rows_at_once(rows, row_width, start, visit);
    }
  }

  // Calls visit(i, record) for each of the next count records, i counting from 0, as soon as
  // its first value is read; none when count is 0 or less. A Record names the fields of a record
  // in order: the first an Integer, which is the one kept, and every other one Ignored.
  template <class Record, class Visit>
  void read_records(std::int32_t count, Visit visit) {
    detail::check_record<Record>();
    constexpr std::uint32_t kFields = detail::count_fields<Record>();
    read_record_runs<Record>(count, [&](const RecordsRun& run) {
      for (std::size_t k = 0; k < run.fields.size(); ++k) {
        visit(run.first + static_cast<std::int32_t>(k),
              with_first<Record>(run.fields[k], std::make_index_sequence<kFields - 1>()));
      }
    });
  }

  // The same records a run at a time: visit(run) for each run of those whose first values were
  // at hand together, in order, as soon as they are read, before anything after them is read.
  // The other values of each record are read, and checked as every value is, but not converted.
  template <class Record, class Visit>
  void read_record_runs(std::int32_t count, Visit visit) {
    detail::check_record<Record>();
    constexpr std::uint32_t kFields = detail::count_fields<Record>();
    if (count <= 0) {
      return;
    }
    reader_.keep_first_of(kFields);
    std::int32_t done = 0;
    while (done != count) {
      std::span<const std::int32_t> taken =
          reader_.batch().take_up_to(static_cast<std::size_t>(count - done));
      std::int32_t alone = 0;
      if (taken.empty()) {
        alone = read();
        taken = {&alone, 1};
      }
      visit(RecordsRun{done, taken, min_max_});
      done += static_cast<std::int32_t>(taken.size());
    }
    if (const ReadResult rest = reader_.keep_all(); !rest.is_value()) {
      stop_(*rest.failure);
    }
  }

 private:
  static constexpr std::int32_t kWidestFixedRow = 8;

  template <class Record, std::size_t... kIgnored>
  static Record with_first(std::int32_t first, std::index_sequence<kIgnored...> /*ignored*/) {
    return Record{first, (static_cast<void>(kIgnored), Ignored{})...};
  }

  // A row's values are visited once at most, by either kind of row: a row read as it is
  // visited has none left to visit again. Builds with assertions check it.
#if defined(NDEBUG)
  struct VisitedOnce {
    void visit() const {}
  };
#else
  class VisitedOnce {
   public:
    void visit() const {
      assert(!visited_ && "a row's values are visited once at most");
      visited_ = true;
    }

   private:
    mutable bool visited_ = false;
  };
#endif

  // A row of kWidth values at hand.
  template <std::size_t kWidth>
  class FixedRow {
   public:
    explicit FixedRow(const std::int32_t* values) : values_(values) {}
    template <class Visit>
    void each(Visit visit) const {
      once_.visit();
      for (std::size_t i = 0; i < kWidth; ++i) {
        visit(values_[i]);
      }
    }

   private:
    const std::int32_t* values_;
    [[no_unique_address]] VisitedOnce once_;
  };

  // A row of any width, read as it is visited. Those of its values that the visit of the row
  // does not look at are read after it, so that the next row starts where it should.
  class ReadRow {
   public:
    ReadRow(Values& values, std::int32_t width) : values_(values), left_(width) {}
    template <class Visit>
    void each(Visit visit) const {
      once_.visit();
      read_left(visit);
    }
    void read_the_rest() const {
      read_left([](std::int32_t /*unused*/) {});
    }

   private:
    template <class Visit>
    void read_left(Visit visit) const {
      const std::int32_t width = left_;
      left_ = 0;
      values_.read_each(width, visit);
    }

    Values& values_;
    mutable std::int32_t left_;  // the values not read yet
    [[no_unique_address]] VisitedOnce once_;
  };

  // The rows of the width given, from the fixed widths of kWidth on.
  template <std::int32_t kWidth, class VisitRow>
  void read_rows_from(std::size_t rows, std::int32_t width, VisitRow& visit_row) {
    if constexpr (kWidth <= kWidestFixedRow) {
      if (width == kWidth) {
        read_rows_of<static_cast<std::size_t>(kWidth)>(rows, visit_row);
      } else {
        read_rows_from<kWidth + 1>(rows, width, visit_row);
      }
    } else {
      for (std::size_t i = 0; i < rows; ++i) {
        const ReadRow row{*this, width};
        visit_row(i, row);
        row.read_the_rest();
      }
    }
  }

  // Flattened: the visit is made part of the loop, however large the caller is.
  template <std::size_t kWidth, class VisitRow>
  [[gnu::flatten]] void read_rows_of(std::size_t rows, VisitRow& visit_row) {
    std::size_t i = 0;
    if constexpr (kWidth == 0) {
      for (; i < rows; ++i) {
        visit_row(i, FixedRow<0>(nullptr));
      }
      return;
    }
    while (i < rows) {
      const std::size_t at_hand = std::min(rows - i, reader_.batch().at_hand() / kWidth);
      if (at_hand == 0) [[unlikely]] {
        // Less than a row at hand: its values one by one, each of which may wait for input.
        std::array<std::int32_t, kWidth> values{};
        for (std::int32_t& value : values) {
          value = read();
        }
        visit_row(i++, FixedRow<kWidth>(values.data()));
        continue;
      }
      const std::int32_t* row = reader_.batch().take(at_hand * kWidth);
      for (const std::size_t last = i + at_hand; i < last; ++i, row += kWidth) {
        visit_row(i, FixedRow<kWidth>(row));
      }
    }
  }

  // The rows of read_rows_min_max, of 1 to kWidestRowsAtOnce values, by rows_min_max_: those
  // at hand up to kRowsAtOnce at a time, their extremes in row_extremes_, and a row not all at
  // hand value by value. The extremes are kept on the heap, made at the first use, so that the
  // programs' stack stays small.
  static constexpr std::size_t kRowsAtOnce = 1024;
  template <class Visit>
  void read_rows_at_once(std::size_t rows, std::size_t width, MinMax start, Visit& visit) {
    if (!row_extremes_) {
      row_extremes_ = cache_line_array<std::int32_t>(2 * kRowsAtOnce);
    }
    std::int32_t* const mins = row_extremes_.get();
    std::int32_t* const maxes = mins + kRowsAtOnce;
    std::size_t i = 0;
    while (i < rows) {
      const std::size_t at_hand =
          std::min({rows - i, reader_.batch().at_hand() / width, kRowsAtOnce});
      if (at_hand == 0) [[unlikely]] {
        visit_one(i++, min_max_of(static_cast<std::int32_t>(width), start), visit);
        continue;
      }
      const MinMax extremes =
          rows_min_max_(reader_.batch().take(at_hand * width), at_hand, width, start, mins, maxes);
      visit(i, RowsMinMax{mins, maxes, at_hand, extremes});
      i += at_hand;
    }
  }

  // visit as read_rows_min_max calls it, for row i alone.
  template <class Visit>
  static void visit_one(std::size_t i, MinMax extremes, Visit& visit) {
    // A row of no values has its start's, in which the minimum may be the greater.
    const MinMax both = {std::min(extremes.min, extremes.max),
                         std::max(extremes.min, extremes.max)};
    visit(i, RowsMinMax{&extremes.min, &extremes.max, 1, both});
  }

  IntegerReader& reader_;
  Stop stop_;
  converters::MinMaxFunction min_max_;
  converters::RowsMinMaxFunction rows_min_max_;
  CacheLineArray<std::int32_t> row_extremes_;  // the mins, then the maxes, of kRowsAtOnce rows
};

}  // namespace console
