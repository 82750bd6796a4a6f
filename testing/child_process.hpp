// SPDX-License-Identifier: MIT
// Runs a program as a child process for the tests: bytes to its standard input, its standard
// output, standard error and exit status back. No wait has a deadline: a verdict never depends
// on how fast the machine is, and a child that hangs is ended by the test's own timeout.
#pragma once

#include <sys/resource.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace child_process {

struct Outcome {
  std::string out{};
  std::string err{};
  int exit_status = -1;  // -1 when the process did not exit by itself
  int signal = 0;        // the signal that ended it, if one did
};

// What a standard stream of the child is connected to. A broken pipe is one whose reader has
// gone before the child starts; a descriptor is Options::input_descriptor, shared with the
// test, so that the test sees where the child left its offset. A file with room is a file that
// takes Options::output_room bytes and then fails each write, as a disk that fills up does:
// Outcome::out is then what it holds.
enum class Stream { pipe, closed, dev_full, directory, broken_pipe, descriptor, file_with_room };

struct Options {
  Stream input = Stream::pipe;
  Stream output = Stream::pipe;
  int input_descriptor = -1;        // standard input of Stream::descriptor
  bool nonblocking_input = false;   // the child's end of the input pipe set O_NONBLOCK
  bool nonblocking_output = false;  // the child's end of the output pipe set O_NONBLOCK
  // The output pipe filled before the child starts, so that the child's first write finds no
  // room and must wait for the test to read; the filler is not part of Outcome::out.
  bool output_full_at_start = false;
  bool error_to_output = false;  // standard error the same pipe as standard output, in order
  std::size_t output_room = 0;   // of Stream::file_with_room
  std::optional<rlim_t> address_space_bytes{};  // RLIMIT_AS of the child
  std::vector<std::string> arguments{};         // after the program's own name
  // NAME=VALUE, added to the test's own environment; each replaces an inherited one of the
  // same name, so that what a test sets holds whatever the environment it runs in.
  std::vector<std::string> environment{};
};

class Child {
 public:
  explicit Child(const std::string& path, const Options& options = {});
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  Child(Child&&) = delete;
  Child& operator=(Child&&) = delete;
  ~Child();  // kills a child that still runs

  // Queues bytes for standard input; they are written while the other calls wait.
  void send(std::string_view input);
  void close_input();

  // Runs until the child has taken every byte sent and waits in a read of its standard input
  // for more (true), or has ended (false); nullopt where this system does not show what a
  // process waits in. Everything the child wrote before it waited is then in output().
  std::optional<bool> waits_for_more_input();

  // Runs, sending input but reading no output, until the output pipe is full or the child has
  // ended: a reader slower than the child, whose next write finds no room.
  void let_output_fill();

  // Standard output so far.
  [[nodiscard]] const std::string& output() const { return outcome_.out; }

  // Waits for the child to end, leaving its input open unless closed.
  Outcome wait();

 private:
  template <class Done>
  void pump(Done done, bool read_output = true);
  void reap(bool block);
  // One read of the child's output or error pipe into its outcome; true if it gave bytes. The
  // pipe is closed at its end or on an error.
  bool take_from(int& fd);
  // The child's state as /proc shows it: 'S' while it sleeps in a system call; '?' if unknown.
  [[nodiscard]] char state() const;
  // Whether the child sleeps in a system call on its standard input; nullopt if unknown.
  [[nodiscard]] std::optional<bool> sleeps_reading_input() const;

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  int error_ = -1;
  bool close_input_when_sent_ = false;
  std::size_t filler_left_ = 0;  // of the bytes that filled the output pipe, those not read yet
  int output_file_ = -1;         // of Stream::file_with_room: read back when the child ends
  std::string pending_input_;    // what was sent, and after sent_ what is still to be written
  std::size_t sent_ = 0;
  Outcome outcome_;
  bool ended_ = false;
};

// Whether the programs run under an emulator, as on a cross build; an address-space limit then
// applies to the emulator as well as to the program.
bool under_emulator();

// Why a test of waiting for input is skipped where waits_for_more_input() cannot tell.
inline constexpr std::string_view kWaitsUnseen =
    "this system does not show which system call a process waits in (/proc/PID/syscall)";

// Runs path with input on standard input, closed after the last byte.
Outcome run(const std::string& path, std::string_view input, const Options& options = {});

}  // namespace child_process
