// SPDX-License-Identifier: MIT
// Table-driven tests of a whole program: input bytes in; standard output, standard error and
// exit status out, each compared to the byte.
#pragma once

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "testing/child_process.hpp"
#include "testing/sanitizer.hpp"

namespace program_cases {

struct Case {
  std::string name{};
  std::string input{};
  std::string out{};
  std::string err{};
  int status = 0;
};

// Names the case in failure reports, instead of its bytes.
inline void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

inline void expect_outcome(const child_process::Outcome& outcome, const Case& expected) {
  EXPECT_EQ(outcome.signal, 0);
  EXPECT_EQ(outcome.out, expected.out);
  EXPECT_EQ(outcome.err, expected.err);
  EXPECT_EQ(outcome.exit_status, expected.status);
}

// Runs program on input and expects its outcome. A run that stops is run once more with its
// standard error on its output pipe, where the order of what it writes shows: everything that
// was complete, then the message.
inline void expect_run(const std::string& program, std::string_view input,
                       const child_process::Options& options, const Case& expected) {
  expect_outcome(child_process::run(program, input, options), expected);
  if (expected.status != 0 && options.output == child_process::Stream::pipe) {
    child_process::Options together = options;
    together.error_to_output = true;
    const child_process::Outcome outcome = child_process::run(program, input, together);
    EXPECT_EQ(outcome.out, expected.out + expected.err) << "standard error on standard output";
    EXPECT_EQ(outcome.exit_status, expected.status) << "standard error on standard output";
  }
}

inline void expect_case(const std::string& program, const Case& expected) {
  expect_run(program, expected.input, {}, expected);
}

inline std::string case_name(const testing::TestParamInfo<Case>& info) { return info.param.name; }

// The size refusal: these words on standard error and nothing else.
inline constexpr std::string_view kSizeRefusal =
    "cannot create std::vector larger than max_size()\n";

// Whether the programs run under AddressSanitizer.
inline constexpr bool kAddressSanitizer = sanitizer::kAddress;

// Room for a program but not for a table of a gigabyte: an address-space limit, or under
// AddressSanitizer, whose shadow memory needs more address space than any such limit allows,
// its allocator told to refuse large requests as an exhausted machine would. The sanitizer's
// own log goes elsewhere then, so that standard error holds only the program's words; a real
// report would still end the program with another status than 1.
inline const child_process::Options kMemoryLimit =
    kAddressSanitizer
        ? child_process::Options{.environment = {"ASAN_OPTIONS=allocator_may_return_null=1:"
                                                 "max_allocation_size_mb=256:log_path=/dev/null"}}
        : child_process::Options{.address_space_bytes = 256U << 20U};

// Why a test of exhausted memory is skipped under an emulator: the emulator takes the guest's
// address space before the program starts, so a limit on it never makes an allocation fail.
inline constexpr std::string_view kNoMemoryLimitUnderEmulator =
    "under the emulator an address-space limit never makes an allocation fail";

// The machine's own memory, but under AddressSanitizer its allocator refuses what it cannot
// have instead of aborting, as kMemoryLimit tells it to.
inline const child_process::Options kMachineMemory =
    kAddressSanitizer ? kMemoryLimit : child_process::Options{};

// A value of length bytes: sign, then zeros, then the digit last. Values that long are read
// whole, however many zeros they hold, and are what their digits say.
inline std::string with_leading_zeros(std::string_view sign, std::size_t length, char last) {
  std::string text(sign);
  text.append(length - sign.size() - 1, '0');
  text += last;
  return text;
}

// The lengths of value tried: the bound of a bad value's read, one byte past it, and far more.
inline const std::vector<std::size_t> kLongValueLengths = {
    std::size_t{1} << 20U, (std::size_t{1} << 20U) + 1, std::size_t{5} << 20U};

// Where a program leaves the offset of a file it reads as standard input: the file, the offset
// the program starts at, and the offset it must leave after a complete run (-1 after a failed
// one, where the offset is not specified).
struct OffsetCase {
  std::string name;
  std::string file;
  off_t start;
  off_t left_at;
  int status = 0;
};

inline void expect_offsets(const std::string& program, const std::vector<OffsetCase>& cases) {
  for (const OffsetCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int file = ::memfd_create("input", MFD_CLOEXEC);
    ASSERT_GE(file, 0);
    ASSERT_EQ(::write(file, c.file.data(), c.file.size()), static_cast<ssize_t>(c.file.size()));
    ::lseek(file, c.start, SEEK_SET);
    const child_process::Outcome outcome = child_process::run(
        program, "", {.input = child_process::Stream::descriptor, .input_descriptor = file});
    EXPECT_EQ(outcome.exit_status, c.status) << outcome.err;
    if (c.status == 0) {
      EXPECT_EQ(::lseek(file, 0, SEEK_CUR), c.left_at);
    }
    ::close(file);
  }
}

}  // namespace program_cases

namespace program_cases {

// A disk that fills up: standard output a file with room for only part of what the program
// writes on complete_input, at each of rooms (where none are given: none, one byte, half and
// all but one byte). What it wrote before stays written, to the byte, then the message.
inline void expect_output_cut(const std::string& program, std::string_view name,
                              std::string_view complete_input, std::vector<std::size_t> rooms) {
  const child_process::Outcome complete = child_process::run(program, complete_input);
  ASSERT_EQ(complete.exit_status, 0) << complete.err;
  ASSERT_FALSE(complete.out.empty());
  if (rooms.empty()) {
    for (const std::size_t room :
         {std::size_t{0}, std::size_t{1}, complete.out.size() / 2, complete.out.size() - 1}) {
      if (room < complete.out.size() &&
          std::find(rooms.begin(), rooms.end(), room) == rooms.end()) {
        rooms.push_back(room);
      }
    }
  }
  for (const std::size_t room : rooms) {
    SCOPED_TRACE("room for " + std::to_string(room) + " bytes");
    ASSERT_LT(room, complete.out.size());
    const child_process::Outcome outcome =
        child_process::run(program, complete_input,
                           {.output = child_process::Stream::file_with_room, .output_room = room});
    EXPECT_TRUE(outcome.out == complete.out.substr(0, room))  // not shown: it may be long
        << outcome.out.size() << " bytes written, " << room << " due";
    EXPECT_EQ(outcome.err, std::string(name) + ": write error: File too large\n");
    EXPECT_EQ(outcome.exit_status, 1);
  }
}

// Faults of the surroundings, the same for every program: standard output that cannot be
// written, that fills up, or whose reader has gone, standard input that cannot be read.
// complete_input is a whole valid input, so that only the surroundings can fail.
inline void expect_surroundings_faults(const std::string& program, std::string_view name,
                                       std::string_view complete_input, bool reads_input) {
  using child_process::Options;
  using child_process::Stream;
  const std::string prefix = std::string(name) + ": ";
  struct Fault {
    std::string what;
    Options options;
    std::string err;
  };
  std::vector<Fault> faults = {
      {"full disk",
       {.output = Stream::dev_full},
       prefix + "write error: No space left on device\n"},
      {"closed output", {.output = Stream::closed}, prefix + "write error: Bad file descriptor\n"},
  };
  if (reads_input) {
    faults.push_back(
        {"directory input", {.input = Stream::directory}, prefix + "read error: Is a directory\n"});
    faults.push_back(
        {"closed input", {.input = Stream::closed}, prefix + "read error: Bad file descriptor\n"});
  }
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.what);
    const child_process::Outcome outcome =
        child_process::run(program, complete_input, fault.options);
    if (fault.options.output == Stream::pipe) {
      EXPECT_EQ(outcome.out, "");  // of input that cannot be read, nothing was complete
    }
    EXPECT_EQ(outcome.err, fault.err);
    EXPECT_EQ(outcome.exit_status, 1);
  }
  expect_output_cut(program, name, complete_input, {});

  // A reader that has gone ends the program as it ends any Linux filter.
  const child_process::Outcome outcome =
      child_process::run(program, complete_input, {.output = Stream::broken_pipe});
  EXPECT_EQ(outcome.signal, SIGPIPE);
  EXPECT_EQ(outcome.err, "");
}

// Standard input, output or both left non-blocking by whoever started the program: it waits
// until each is ready and does what it does on blocking ones, as the run on blocking pipes
// shows. The input comes in pieces, each sent only once the program waits for more with the
// pipe empty (a writer slower than the program; the first piece too, so that its first read
// finds nothing); the output pipe is full before the program starts, and read only once the
// program waits for room (a reader slower than it), so that even its first write of a byte
// finds no room.
inline void expect_nonblocking_streams(const std::string& program,
                                       const std::vector<std::string>& pieces) {
  std::string input;
  for (const std::string& piece : pieces) {
    input += piece;
  }
  const child_process::Outcome blocking = child_process::run(program, input);
  struct Sides {
    std::string_view what;
    bool input;
    bool output;
  };
  // The output alone first: it needs no /proc, where the others may be skipped without it.
  for (const Sides sides : {Sides{"output", false, true}, Sides{"input", true, false},
                            Sides{"input and output", true, true}}) {
    SCOPED_TRACE("non-blocking " + std::string(sides.what));
    child_process::Child child(program, {.nonblocking_input = sides.input,
                                         .nonblocking_output = sides.output,
                                         .output_full_at_start = sides.output});
    for (const std::string& piece : pieces) {
      if (sides.input) {
        const std::optional<bool> waits = child.waits_for_more_input();
        if (!waits) {
          GTEST_SKIP() << child_process::kWaitsUnseen;
        }
        // Ended already: it gave up on input that had nothing to read yet.
        ASSERT_TRUE(*waits) << child.wait().err;
      }
      child.send(piece);
    }
    child.close_input();
    if (sides.output) {
      child.let_output_fill();
    }
    const child_process::Outcome outcome = child.wait();
    EXPECT_EQ(outcome.signal, 0);
    EXPECT_EQ(outcome.err, blocking.err);
    EXPECT_EQ(outcome.exit_status, blocking.exit_status);
    EXPECT_TRUE(outcome.out == blocking.out)  // not shown: it may be hundreds of kilobytes
        << outcome.out.size() << " bytes written, " << blocking.out.size() << " on blocking pipes";
  }
}

}  // namespace program_cases
