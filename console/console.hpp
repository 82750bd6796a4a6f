// SPDX-License-Identifier: MIT
// What the three programs share: Integers from standard input, buffered standard output,
// the size check of a table, and stopping with one message and exit status 1.
//
// Output is held in a buffer and written in large blocks: before the program waits for more
// input, before anything goes to standard error, and at the end. A person typing at a
// terminal therefore sees every line as soon as the input for it is complete.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <string_view>
#include <type_traits>

#include "console/decimal.hpp"
#include "console/message.hpp"
#include "console/reader.hpp"
#include "console/table.hpp"
#include "console/values.hpp"

namespace console {

// Writes all of data, retrying after interruptions and short writes; 0 or the errno.
inline int write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno;
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

// A text repeated count times (none when count is 0 or less), then a last character, to be
// written as one item: the end of a line that is the same for many lines. Where it is short it
// is made once, here, and each write copies it whole.
class Repeated {
 public:
  static constexpr std::size_t kPreparedBytes = 32;

  Repeated(std::string_view text, std::int64_t count, char last)
      : text_(text), count_(std::max<std::int64_t>(count, 0)), last_(last) {
    const auto size = static_cast<std::int64_t>(text.size());
    if (count_ * size + 1 > static_cast<std::int64_t>(kPreparedBytes)) {
      return;
    }
    for (std::int64_t i = 0; i < count_; ++i) {
      std::memcpy(prepared_.data() + prepared_size_, text.data(), text.size());
      prepared_size_ += text.size();
    }
    prepared_[prepared_size_++] = last;
  }

 private:
  friend class Console;

  std::string_view text_;
  std::int64_t count_;
  char last_;
  std::array<char, kPreparedBytes> prepared_{};
  std::size_t prepared_size_ = 0;  // 0 when it is too long to prepare
};

class Console {
 public:
  explicit Console(std::string_view program)
      : out_of_memory_(this),
        program_(program),
        input_(STDIN_FILENO, IntegerReader::kDefaultBlockBytes, [this] { flush(); }),
        values_(input_, StopReading{this}) {
    // Made last, so that a failure to make anything leaves nothing to write.
    output_ = std::make_unique_for_overwrite<char[]>(kOutputBlockBytes + kOutputSlackBytes);
    end_ = output_.get();
  }

  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;
  Console(Console&&) = delete;
  Console& operator=(Console&&) = delete;

  ~Console() = default;

  // The next Integer of standard input; anything else stops the program. The other ways of
  // reading are those of Values, on standard input.
  std::int32_t read() { return values_.read(); }

  template <std::size_t kCount>
  std::array<std::int32_t, kCount> read() {
    return values_.template read<kCount>();
  }

  template <class Visit>
  void read_each(std::int32_t count, Visit visit) {
    values_.read_each(count, visit);
  }

  template <class VisitRow>
  void read_rows(std::int32_t count, std::int32_t width, VisitRow visit_row) {
    values_.read_rows(count, width, visit_row);
  }

  template <std::uint32_t kFields, class Visit>
  void read_first_of_each(std::int32_t count, Visit visit) {
    values_.template read_first_of_each<kFields>(count, visit);
  }

  // Writes Integers, single characters and Repeated texts, in order. Always inlined: it is a
  // few stores, which a call would cost more than.
  template <class... Items>
  [[gnu::always_inline]] void write(const Items&... items) {
    static_assert((kLongest<Items> + ...) + kDecimalOverwrite <= kOutputSlackBytes,
                  "too much for one write");
    if (end_ >= output_.get() + kOutputBlockBytes) [[unlikely]] {
      flush();
    }
    // The output pointer is passed along rather than kept in end_: the bytes stored may alias
    // anything, so the compiler would otherwise store end_ and load it again around each.
    end_ = put_all(end_, items...);
  }

  // A table of n rows, every cell zero, to be written as writes says. A negative n is refused
  // as the size check of the standard library refuses it, with its words and nothing else.
  template <class Row>
  Table<Row> table(std::int32_t n, Writes writes) {
    return checked(Table<Row>::zeroed(checked_size(n), writes), n);
  }

  // A table of n rows of kCells Integers, every cell zero, that keeps small values small; its
  // size is checked as a table's is.
  template <std::size_t kCells>
  CompactTable<kCells> compact_table(std::int32_t n) {
    return checked(CompactTable<kCells>::zeroed(checked_size(n)), n);
  }

  // The converter that reads standard input: the fastest that the processor runs.
  [[nodiscard]] std::string_view converter_name() const { return input_.converter().name; }

  // Stops the program: pending output, then "PROGRAM: what" on standard error, exit status 1.
  [[noreturn]] void fail(const Message& what) {
    Message line;
    line << program_ << ": " << what.view() << "\n";
    stop(line.view());
  }
  [[noreturn]] void fail(std::string_view what) { fail(Message() << what); }

  // Writes what is pending and leaves what follows the last value read to the next reader of
  // standard input, where it can be sought; the exit status of a complete run.
  int finish() {
    flush();
    input_.give_back_unread();
    return EXIT_SUCCESS;
  }

 private:
  static constexpr std::size_t kOutputBlockBytes = std::size_t{64} * 1024;

  // Room after the block for one write of a few items, so that a write checks for room once.
  static constexpr std::size_t kOutputSlackBytes = 64;

  std::size_t checked_size(std::int32_t n) {
    if (n < 0) {
      stop("cannot create std::vector larger than max_size()\n");
    }
    return static_cast<std::size_t>(n);
  }

  template <class AnyTable>
  AnyTable checked(AnyTable rows, std::int32_t n) {
    if (!rows.holds(static_cast<std::size_t>(n))) {
      fail("out of memory");
    }
    return rows;
  }

  template <class Item>
  static constexpr std::size_t kLongest =
      std::is_same_v<Item, char>       ? 1
      : std::is_same_v<Item, Repeated> ? Repeated::kPreparedBytes
                                       : kLongestDecimal;

  [[gnu::always_inline]] static char* put_all(char* out) { return out; }

  // An Integer followed by a blank is written with its blank: the compiler sees which
  // character follows and keeps only one of the two ways.
  template <class... Rest>
  [[gnu::always_inline]] char* put_all(char* out, std::int32_t value, char c, const Rest&... rest) {
    if (c == ' ') {
      out = write_decimal_and_blank(out, value);
    } else {
      out = put(put(out, value), c);
    }
    return put_all(out, rest...);
  }

  template <class First, class... Rest>
  [[gnu::always_inline]] char* put_all(char* out, const First& first, const Rest&... rest) {
    return put_all(put(out, first), rest...);
  }

  static char* put(char* out, std::int32_t value) { return write_decimal(out, value); }
  static char* put(char* out, char c) {
    *out = c;
    return out + 1;
  }

  // Writes text, a few bytes, count times; nothing when count is 0 or less. Each block is
  // filled by copying what is already in it, doubling each time.
  void write_repeated(std::string_view text, std::int64_t count) {
    const auto size = static_cast<std::int64_t>(text.size());
    if (size == 0) {
      return;
    }
    while (count > 0) {
      if (end_ >= output_.get() + kOutputBlockBytes) {
        flush();
      }
      const char* const first = end_;
      std::memcpy(end_, text.data(), text.size());  // fits in the slack after the block
      end_ += size;
      --count;
      for (;;) {
        const std::int64_t room = (output_.get() + kOutputBlockBytes - end_) / size;
        const std::int64_t copies = std::min({count, room, (end_ - first) / size});
        if (copies <= 0) {
          break;
        }
        std::memcpy(end_, first, static_cast<std::size_t>(copies * size));
        end_ += copies * size;
        count -= copies;
      }
    }
  }

  char* put(char* out, const Repeated& repeated) {
    // One copy of a fixed size: four bytes where they hold the text, as for a table line of
    // three cells, else the whole room. Short stores are quicker where others follow closely.
    if (repeated.prepared_size_ - 1 < 4) [[likely]] {
      std::memcpy(out, repeated.prepared_.data(), 4);
      return out + repeated.prepared_size_;
    }
    if (repeated.prepared_size_ != 0) {
      std::memcpy(out, repeated.prepared_.data(), Repeated::kPreparedBytes);
      return out + repeated.prepared_size_;
    }
    // write_repeated leaves room in the slack for the last character.
    end_ = out;
    write_repeated(repeated.text_, repeated.count_);
    *end_ = repeated.last_;
    return end_ + 1;
  }

  // Out of line: once a block, and the loops that write stay small.
  [[gnu::noinline]] void flush() {
    const std::string_view pending(output_.get(), static_cast<std::size_t>(end_ - output_.get()));
    end_ = output_.get();
    if (pending.empty() || output_failed_) {
      return;
    }
    if (const int error = write_all(STDOUT_FILENO, pending); error != 0) {
      output_failed_ = true;
      fail(Message() << "write error: " << std::strerror(error));
    }
  }

  [[noreturn]] [[gnu::noinline]] void fail_to_read(ReadStatus status) {
    const ReadProblem& problem = input_.problem();
    Message what;
    switch (status) {
      case ReadStatus::end_of_input:
        what << "line " << problem.line << ": input ended early, a value is missing";
        break;
      case ReadStatus::not_an_integer:
      case ReadStatus::out_of_range:
        what << "line " << problem.line
             << (status == ReadStatus::out_of_range ? ": out of range: " : ": not an integer: ");
        // A value cut short is told as longer than what was read of it.
        what.quoted(problem.text(),
                    problem.cut_short() ? ReadProblem::kLongestRead : problem.length,
                    problem.cut_short());
        break;
      case ReadStatus::read_error:
      case ReadStatus::value:
        what << "read error: " << std::strerror(problem.error);
        break;
    }
    fail(what);
  }

  [[noreturn]] void stop(std::string_view diagnostic) {
    flush();
    write_all(STDERR_FILENO, diagnostic);
    std::_Exit(EXIT_FAILURE);
  }

  // Turns a failed allocation by new (the reader's block, a list of maxconv) into the
  // program's own message; the tables come from calloc and are checked where they are made.
  // It comes first among the members, so that it already holds when the reader is made.
  class OutOfMemoryHandler {
   public:
    explicit OutOfMemoryHandler(Console* console) {
      active_ = console;
      std::set_new_handler([] { active_->fail("out of memory"); });
    }
    OutOfMemoryHandler(const OutOfMemoryHandler&) = delete;
    OutOfMemoryHandler& operator=(const OutOfMemoryHandler&) = delete;
    OutOfMemoryHandler(OutOfMemoryHandler&&) = delete;
    OutOfMemoryHandler& operator=(OutOfMemoryHandler&&) = delete;
    ~OutOfMemoryHandler() {
      std::set_new_handler(nullptr);
      active_ = nullptr;
    }

   private:
    static inline Console* active_ = nullptr;
  };

  OutOfMemoryHandler out_of_memory_;
  std::string_view program_;
  // The output block, with its slack, and the end of what it holds: on the heap, as every
  // large object of the programs is, so that they run on a small stack. Both null until the
  // block is made, which flush() takes for nothing to write.
  std::unique_ptr<char[]> output_;
  char* end_ = nullptr;
  bool output_failed_ = false;
  IntegerReader input_;
  // Stops the program at anything on standard input that is not an Integer.
  struct StopReading {
    Console* console;
    [[noreturn]] void operator()(ReadStatus status) const { console->fail_to_read(status); }
  };
  Values<StopReading> values_;
};

}  // namespace console
