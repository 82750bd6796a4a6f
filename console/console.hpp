// SPDX-License-Identifier: MIT
// What the three programs share: the console is their input (the ways of reading Integers
// from standard input, console/input/values.hpp over console/input/reader.hpp) and their output
// (console/output/output.hpp), and owns the one way they fail: what was complete stays written, one
// line "PROGRAM: what" on standard error, exit status 1.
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
#include <functional>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

#include "console/input/reader.hpp"
#include "console/input/values.hpp"
#include "console/message.hpp"
#include "console/output/output.hpp"
#include "console/table.hpp"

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

class Console;

namespace detail {

// Stops the program at a failed write to standard output.
struct StopWriting {
  Console* console;
  [[noreturn]] void operator()(int error) const;
};

// Stops the program at anything on standard input that is not an Integer.
struct StopReading {
  Console* console;
  [[noreturn]] void operator()(const ReadFailure& failure) const;
};

// The program's name, for its messages: a base of the console, made before any part of it
// whose making could fail.
struct ProgramName {
  std::string_view program;
};

// Standard input, a block at a time: a base of the console, so that it is made after the
// output, which it writes before every wait for input, and before the ways of reading it.
class StandardInput {
 protected:
  explicit StandardInput(std::function<void()> before_wait)
      : input_(STDIN_FILENO, IntegerReader::kDefaultBlockBytes, std::move(before_wait)) {}

  IntegerReader input_;
};

}  // namespace detail

// The console is the program's output (Output: write, write_lines, write_repeated) and its
// ways of reading standard input (Values: read, read_rows_min_max, read_record_runs, ...),
// each of which stops the program at anything that is not an Integer; and it makes tables
// and fails.
class Console : private StopsWhenMemoryRunsOut,
                private detail::ProgramName,
                public Output<detail::StopWriting>,
                private detail::StandardInput,
                public Values<detail::StopReading> {
 public:
  explicit Console(std::string_view program)
      : StopsWhenMemoryRunsOut(
            [](void* console) { static_cast<Console*>(console)->fail("out of memory"); }, this),
        ProgramName{program},
        Output(STDOUT_FILENO, detail::StopWriting{this}),
        StandardInput([this] { flush(); }),
        Values(input_, detail::StopReading{this}) {}

  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;
  Console(Console&&) = delete;
  Console& operator=(Console&&) = delete;

  // The end of a complete run: what is pending is written (a failure to write it stops the
  // program as any other does), and what follows the last value read is left to the next
  // reader of standard input, where it can be sought.
  ~Console() {
    flush();
    input_.give_back_unread();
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
    line << program << ": " << what.view() << "\n";
    stop(line.view());
  }
  [[noreturn]] void fail(std::string_view what) { fail(Message() << what); }

 private:
  friend detail::StopReading;

  [[noreturn]] void stop(std::string_view diagnostic) {
    flush();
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
};

namespace detail {

inline void StopWriting::operator()(int error) const {
  console->fail(Message() << "write error: " << std::strerror(error));
}

inline void StopReading::operator()(const ReadFailure& failure) const {
  console->fail_to_read(failure);
}

}  // namespace detail

}  // namespace console
