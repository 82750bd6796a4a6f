// SPDX-License-Identifier: MIT
#include "testing/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "testing/sleeping_call.hpp"

namespace child_process {

namespace {

void close_fd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

std::array<int, 2> make_pipe() {
  std::array<int, 2> ends{};
  if (::pipe2(ends.data(), O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe2 failed");
  }
  return ends;
}

// Opens what a non-pipe stream is connected to; -1 for a stream that is closed.
int open_stream(Stream stream, const Options& options) {
  switch (stream) {
    case Stream::descriptor:
      return ::fcntl(options.input_descriptor, F_DUPFD_CLOEXEC, 0);
    case Stream::dev_full:
      return ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    case Stream::directory:
      return ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    case Stream::file_with_room:
      return ::memfd_create("output", MFD_CLOEXEC);
    case Stream::closed:
    case Stream::pipe:
    case Stream::broken_pipe:
      break;
  }
  return -1;
}

// The words of the emulator command, split at its blanks; none on a native build.
std::vector<std::string> emulator_command() {
  std::vector<std::string> words;
  const char* const emulator = CHILD_PROCESS_EMULATOR;  // "" on a native build
  const std::string_view command(emulator);
  std::size_t from = 0;
  while (from < command.size()) {
    const std::size_t to = std::min(command.find(' ', from), command.size());
    if (to > from) {
      words.emplace_back(command.substr(from, to - from));
    }
    from = to + 1;
  }
  return words;
}

// The name of a NAME=VALUE variable, with its '='.
std::string_view name_of(std::string_view variable) {
  return variable.substr(0, variable.find('=') + 1);
}

// The test's own environment but for the names that added sets, then added.
std::vector<char*> environment_with(const std::vector<std::string>& added) {
  std::vector<char*> variables;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string_view name = name_of(*variable);
    if (std::none_of(added.begin(), added.end(),
                     [&](const std::string& mine) { return name_of(mine) == name; })) {
      variables.push_back(*variable);
    }
  }
  for (const std::string& variable : added) {
    variables.push_back(const_cast<char*>(variable.c_str()));
  }
  variables.push_back(nullptr);
  return variables;
}

// Fills the pipe whose writing end is fd; how many bytes that took.
std::size_t fill(int fd) {
  const int capacity = ::fcntl(fd, F_GETPIPE_SZ);
  if (capacity <= 0) {
    throw std::runtime_error("F_GETPIPE_SZ failed");
  }
  const std::string filler(static_cast<std::size_t>(capacity), '.');
  if (::write(fd, filler.data(), filler.size()) != static_cast<ssize_t>(filler.size())) {
    throw std::runtime_error("the output pipe could not be filled");
  }
  return filler.size();
}

}  // namespace

bool under_emulator() { return !emulator_command().empty(); }

Child::Child(const std::string& path, const Options& options) {
  if (options.error_to_output && options.output != Stream::pipe) {
    throw std::logic_error("standard error can share only an output pipe");
  }
  // A child that exits before reading all of its input must not end the test by SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);

  std::array<int, 2> in{-1, -1};
  std::array<int, 2> out{-1, -1};
  if (options.input == Stream::pipe) {
    in = make_pipe();
    if (options.nonblocking_input) {
      ::fcntl(in[0], F_SETFL, O_NONBLOCK);
    }
  } else {
    in[0] = open_stream(options.input, options);
  }
  if (options.output == Stream::pipe) {
    out = make_pipe();
    if (options.output_full_at_start) {
      filler_left_ = fill(out[1]);
    }
    if (options.nonblocking_output) {
      ::fcntl(out[1], F_SETFL, O_NONBLOCK);
    }
  } else if (options.output == Stream::broken_pipe) {
    out = make_pipe();
    close_fd(out[0]);
  } else {
    out[1] = open_stream(options.output, options);
    if (options.output == Stream::file_with_room) {
      output_file_ = ::fcntl(out[1], F_DUPFD_CLOEXEC, 0);
    }
  }
  const std::array<int, 2> err = make_pipe();
  std::vector<std::string> command = emulator_command();
  command.push_back(path);
  command.insert(command.end(), options.arguments.begin(), options.arguments.end());
  std::vector<char*> argv;
  argv.reserve(command.size() + 1);
  for (std::string& word : command) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  std::vector<char*> envp = environment_with(options.environment);

  pid_ = ::fork();
  if (pid_ < 0) {
    throw std::runtime_error("fork failed");
  }
  if (pid_ == 0) {
    // Only async-signal-safe calls from here to exec.
    std::signal(SIGPIPE, SIG_DFL);
    if (in[0] >= 0) {
      ::dup2(in[0], STDIN_FILENO);
    } else {
      ::close(STDIN_FILENO);
    }
    if (out[1] >= 0) {
      ::dup2(out[1], STDOUT_FILENO);
    } else {
      ::close(STDOUT_FILENO);
    }
    ::dup2(options.error_to_output ? out[1] : err[1], STDERR_FILENO);
    if (options.output == Stream::file_with_room) {
      // The file is full at that size: a write past it fails with EFBIG, not a signal.
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{options.output_room, options.output_room};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (options.address_space_bytes) {
      const rlimit limit{*options.address_space_bytes, *options.address_space_bytes};
      ::setrlimit(RLIMIT_AS, &limit);
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }

  close_fd(in[0]);
  close_fd(out[1]);
  int err_write = err[1];
  close_fd(err_write);
  input_ = in[1];
  output_ = out[0];
  error_ = err[0];
  if (input_ >= 0) {
    ::fcntl(input_, F_SETFL, O_NONBLOCK);
  }
}

Child::~Child() {
  if (!ended_) {
    ::kill(pid_, SIGKILL);
    reap(true);
  }
  close_fd(input_);
  close_fd(output_);
  close_fd(error_);
  close_fd(output_file_);
}

void Child::send(std::string_view input) { pending_input_.append(input); }

void Child::close_input() {
  close_input_when_sent_ = true;
  if (sent_ == pending_input_.size()) {
    close_fd(input_);
  }
}

void Child::reap(bool block) {
  int status = 0;
  if (::waitpid(pid_, &status, block ? 0 : WNOHANG) != pid_) {
    return;
  }
  ended_ = true;
  if (output_file_ >= 0) {
    std::array<char, 65536> chunk{};
    ssize_t got = 0;
    while ((got = ::pread(output_file_, chunk.data(), chunk.size(),
                          static_cast<off_t>(outcome_.out.size()))) > 0) {
      outcome_.out.append(chunk.data(), static_cast<std::size_t>(got));
    }
  }
  if (WIFEXITED(status)) {
    outcome_.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    outcome_.signal = WTERMSIG(status);
  }
}

template <class Done>
void Child::pump(Done done, bool read_output) {
  for (;;) {
    if (!ended_) {
      reap(false);
    }
    // Once the child has ended, its pipes give what is left and then the end of file.
    if (done() || (ended_ && output_ < 0 && error_ < 0)) {
      return;
    }
    std::vector<pollfd> watched;
    if (input_ >= 0 && sent_ != pending_input_.size()) {
      watched.push_back({input_, POLLOUT, 0});
    }
    for (const int fd : {read_output ? output_ : -1, error_}) {
      if (fd >= 0) {
        watched.push_back({fd, POLLIN, 0});
      }
    }
    // Short polls, so that the end of the child and its waits are noticed soon, without a
    // SIGCHLD handler.
    ::poll(watched.data(), watched.size(), 1);
    for (const pollfd& entry : watched) {
      if (entry.revents == 0) {
        continue;
      }
      if (entry.fd == input_) {
        const ssize_t written =
            ::write(input_, pending_input_.data() + sent_, pending_input_.size() - sent_);
        if (written > 0) {
          sent_ += static_cast<std::size_t>(written);
        } else if (written < 0 && errno != EAGAIN && errno != EINTR) {
          sent_ = pending_input_.size();  // the child no longer reads
        }
        if (sent_ == pending_input_.size() && close_input_when_sent_) {
          close_fd(input_);
        }
        continue;
      }
      take_from(entry.fd == output_ ? output_ : error_);
    }
  }
}

bool Child::take_from(int& fd) {
  std::array<char, 65536> chunk{};
  const ssize_t got = ::read(fd, chunk.data(), chunk.size());
  if (got > 0) {
    std::string_view taken(chunk.data(), static_cast<std::size_t>(got));
    if (&fd == &output_) {
      const std::size_t filler = std::min(filler_left_, taken.size());
      filler_left_ -= filler;
      taken.remove_prefix(filler);
    }
    (&fd == &output_ ? outcome_.out : outcome_.err).append(taken);
    return true;
  }
  if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
    close_fd(fd);
  }
  return false;
}

char Child::state() const { return sleeping_call::state_of("/proc/" + std::to_string(pid_)); }

std::optional<bool> Child::sleeps_reading_input() const {
  // Of the calls that the programs wait in, only a read of standard input has descriptor 0 as
  // its first argument, and only a poll (of one descriptor, on a non-blocking one) has 1 as its
  // second; a poll of standard output waits only when its pipe is full, which the tests that ask
  // let it be only where the program's output is filled before it starts, and read while they
  // wait, so that at most a piece of input may be sent before the program waits for it.
  return sleeping_call::sleeps_in("/proc/" + std::to_string(pid_),
                                  [](const std::string& first, const std::string& second) {
                                    return first == "0x0" || second == "0x1";
                                  });
}

std::optional<bool> Child::waits_for_more_input() {
  std::optional<bool> sleeps = false;
  pump([&] {
    if (ended_ || input_ < 0 || sent_ != pending_input_.size()) {
      return false;
    }
    int unread = 0;
    if (::ioctl(input_, FIONREAD, &unread) != 0 || unread != 0) {
      return false;
    }
    // The pipe is empty and the child sleeps in a read of it: that read began after it had
    // taken every byte, since a read with bytes to give does not sleep.
    sleeps = sleeps_reading_input();
    return sleeps != false;
  });
  if (sleeps != true) {
    return ended_ ? std::optional<bool>(false) : sleeps;
  }
  // What the child wrote before it began to wait is in the pipes by now.
  for (int* const fd : {&output_, &error_}) {
    pollfd entry{*fd, POLLIN, 0};
    while (*fd >= 0 && ::poll(&entry, 1, 0) == 1 && take_from(*fd)) {
    }
  }
  return true;
}

void Child::let_output_fill() {
  // With input to read, or none to come, the child can sleep only in a wait for room in that
  // pipe. (The bytes in a full pipe may be fewer than it holds: each small write takes a page.)
  const auto unread = [](int fd) {
    int bytes = 0;
    return ::ioctl(fd, FIONREAD, &bytes) == 0 ? bytes : 0;
  };
  pump(
      [&] {
        return ended_ ||
               (unread(output_) > 0 && (input_ < 0 || unread(input_) > 0) && state() == 'S');
      },
      false);
}

Outcome Child::wait() {
  pump([] { return false; });
  return outcome_;
}

Outcome run(const std::string& path, std::string_view input, const Options& options) {
  Child child(path, options);
  child.send(input);
  child.close_input();
  return child.wait();
}

}  // namespace child_process
