// SPDX-License-Identifier: MIT
// What the three programs share: the console owns their input (Integers from standard input,
// console/reader.hpp and console/values.hpp) and their output (console/output.hpp), and the
// one way they fail: what was complete stays written, one line "PROGRAM: what" on standard
// error, exit status 1.
//
// Output is written in large blocks: before the program waits for more input, before anything
// goes to standard error, and when the console goes at the end of main, which also leaves what
// follows the last value read to the next reader of standard input. A person typing at a
// terminal therefore sees every line as soon as the input for it is complete, and a main has
// nothing to call at its end.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

#include "console/message.hpp"
#include "console/output.hpp"
#include "console/reader.hpp"
#include "console/table.hpp"
#include "console/values.hpp"

namespace console {

namespace detail {

// Who stops the program when memory runs out, and how.
struct MemoryStop {
  void (*stop)(void* owner) = nullptr;
  void* owner = nullptr;
};

}  // namespace detail

// Turns a failed allocation by new anywhere in the run into the program's own message: a base
// of the console, so that it holds before any of its members is made and until all are gone.
// Gone, it puts back the handler that it found.
class StopsWhenMemoryRunsOut {
 public:
  StopsWhenMemoryRunsOut(const StopsWhenMemoryRunsOut&) = delete;
  StopsWhenMemoryRunsOut& operator=(const StopsWhenMemoryRunsOut&) = delete;
  StopsWhenMemoryRunsOut(StopsWhenMemoryRunsOut&&) = delete;
  StopsWhenMemoryRunsOut& operator=(StopsWhenMemoryRunsOut&&) = delete;

 protected:
  using Stop = void (*)(void* owner);

  StopsWhenMemoryRunsOut(Stop stop, void* owner)
      : previous_(active_), previous_handler_(std::set_new_handler(handler)) {
    active_ = {stop, owner};
  }
  ~StopsWhenMemoryRunsOut() {
    std::set_new_handler(previous_handler_);
    active_ = previous_;
  }

 private:
  static void handler() { active_.stop(active_.owner); }

  static inline detail::MemoryStop active_;
  detail::MemoryStop previous_;
  std::new_handler previous_handler_;
};

class Console : private StopsWhenMemoryRunsOut {
 public:
  explicit Console(std::string_view program)
      : StopsWhenMemoryRunsOut(
            [](void* console) { static_cast<Console*>(console)->fail("out of memory"); }, this),
        program_(program),
        output_(STDOUT_FILENO, StopWriting{this}),
        input_(STDIN_FILENO, IntegerReader::kDefaultBlockBytes, [this] { output_.flush(); }),
        values_(input_, StopReading{this}) {}

  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;
  Console(Console&&) = delete;
  Console& operator=(Console&&) = delete;

  // The end of a complete run: what is pending is written (a failure to write it stops the
  // program as any other does), and what follows the last value read is left to the next
  // reader of standard input, where it can be sought.
  ~Console() {
    output_.flush();
    input_.give_back_unread();
  }

  // The next Integer of standard input; anything else stops the program. The other ways of
  // reading are those of Values, on standard input.
  std::int32_t read() { return values_.read(); }

  template <class VisitRow>
  void read_rows(std::int32_t count, std::int32_t width, VisitRow visit_row) {
    values_.read_rows(count, width, visit_row);
  }

  template <class Visit>
  void read_rows_min_max(std::int32_t count, std::int32_t width, MinMax start, Visit visit) {
    values_.read_rows_min_max(count, width, start, visit);
  }

  template <class Record, class Visit>
  void read_records(std::int32_t count, Visit visit) {
    values_.template read_records<Record>(count, visit);
  }

  template <class Record, class Visit>
  void read_record_runs(std::int32_t count, Visit visit) {
    values_.template read_record_runs<Record>(count, visit);
  }

  // Writes Integers, single characters and short texts to standard output, in order.
  template <class... Items>
  [[gnu::always_inline]] void write(const Items&... items) {
    output_.write(items...);
  }

  // Writes count lines, line(k) giving the items of line k as a std::tuple of what write()
  // takes: many short lines at a far lower cost a line than a write() for each.
  template <class Line>
  void write_lines(std::size_t count, Line line) {
    output_.write_lines(count, line);
  }

  // Writes text count times; nothing when count is 0 or less.
  void write_repeated(std::string_view text, std::int64_t count) {
    output_.write_repeated(text, count);
  }

  // A table of n rows, every cell zero: Made::zeroed(size) makes it, or gives nothing where
  // the memory cannot be had, which stops the program. A negative n is refused as the size
  // check of the standard library refuses it, with its words and nothing else.
  template <class Made>
  Made table(std::int32_t n) {
    if (n < 0) {
      stop("cannot create std::vector larger than max_size()\n");
    }
    std::optional<Made> table = Made::zeroed(static_cast<std::size_t>(n));
    if (!table) {
      fail("out of memory");
    }
    return std::move(*table);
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

 private:
  [[noreturn]] void stop(std::string_view diagnostic) {
    output_.flush();
    write_all(STDERR_FILENO, diagnostic);
    std::_Exit(EXIT_FAILURE);
  }

  [[noreturn]] [[gnu::noinline]] void fail_to_read(const ReadFailure& failure) {
    Message what;
    switch (failure.status) {
      case ReadStatus::end_of_input:
        what << "line " << failure.line << ": input ended early, a value is missing";
        break;
      case ReadStatus::not_an_integer:
      case ReadStatus::out_of_range:
        what << "line " << failure.line
             << (failure.status == ReadStatus::out_of_range ? ": out of range: "
                                                            : ": not an integer: ");
        // A value cut short is told as longer than what was read of it.
        what.quoted(failure.text(),
                    failure.cut_short() ? ReadFailure::kLongestRead : failure.length,
                    failure.cut_short());
        break;
      case ReadStatus::read_error:
        what << "read error: " << std::strerror(failure.error);
        break;
    }
    fail(what);
  }

  // Stops the program at a failed write to standard output.
  struct StopWriting {
    Console* console;
    [[noreturn]] void operator()(int error) const {
      console->fail(Message() << "write error: " << std::strerror(error));
    }
  };

  // Stops the program at anything on standard input that is not an Integer.
  struct StopReading {
    Console* console;
    [[noreturn]] void operator()(const ReadFailure& failure) const {
      console->fail_to_read(failure);
    }
  };

  std::string_view program_;
  Output<StopWriting> output_;
  IntegerReader input_;
  Values<StopReading> values_;
};

}  // namespace console
