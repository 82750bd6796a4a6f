// SPDX-License-Identifier: MIT
// Runs a program as a child process for the tests: bytes to its standard input, its standard
// output, standard error and exit status back, with a deadline on every wait.
#pragma once

#include <sys/resource.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace child_process {

using std::chrono::milliseconds;

struct Outcome {
  std::string out{};
  std::string err{};
  int exit_status = -1;  // -1 when the process did not exit by itself
  int signal = 0;        // the signal that ended it, if one did
  bool timed_out = false;
};

// What a standard stream of the child is connected to. A broken pipe is one whose reader has
// gone before the child starts; a descriptor is Options::input_descriptor, shared with the
// test, so that the test sees where the child left its offset.
enum class Stream { pipe, closed, dev_full, directory, broken_pipe, descriptor };

struct Options {
  Stream input = Stream::pipe;
  Stream output = Stream::pipe;
  int input_descriptor = -1;                    // standard input of Stream::descriptor
  std::optional<rlim_t> address_space_bytes{};  // RLIMIT_AS of the child
  std::vector<std::string> arguments{};         // after the program's own name
  std::vector<std::string> environment{};       // NAME=VALUE, added to the test's own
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
  void send(std::string_view bytes);
  void close_input();

  // Standard output so far, once it holds at least `bytes` bytes or the deadline has passed.
  std::string output_after(std::size_t bytes, milliseconds timeout);

  // Waits for the child to end, leaving its input open unless closed; kills it at the deadline.
  Outcome wait(milliseconds timeout);

 private:
  template <class Done>
  void pump(milliseconds timeout, Done done);
  void reap(bool block);

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  int error_ = -1;
  bool close_input_when_sent_ = false;
  std::string pending_input_;  // what was sent, and after sent_ what is still to be written
  std::size_t sent_ = 0;
  Outcome outcome_;
  bool ended_ = false;
};

// Whether the programs run under an emulator, as on a cross build; an address-space limit then
// applies to the emulator as well as to the program.
bool under_emulator();

// Runs path with input on standard input, closed after the last byte.
Outcome run(const std::string& path, std::string_view input, const Options& options = {},
            milliseconds timeout = milliseconds(20000));

}  // namespace child_process
