// SPDX-License-Identifier: MIT
#include "console/console.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>

#include "testing/sanitizer.hpp"

namespace {

// What a run of body wrote, standard output and standard error together in the order of the
// writes, and its exit status (-1 if it did not exit by itself).
struct ChildRun {
  std::string written;
  int status = -1;
};

template <class Body>
ChildRun run_in_child(Body body) {
  const int file = ::memfd_create("written", MFD_CLOEXEC);
  EXPECT_GE(file, 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(file, STDOUT_FILENO);
    ::dup2(file, STDERR_FILENO);
    body();
    ::_exit(0);
  }
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  ChildRun run;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::array<char, 4096> chunk{};
  ssize_t got = 0;
  while ((got = ::pread(file, chunk.data(), chunk.size(), static_cast<off_t>(run.written.size()))) >
         0) {
    run.written.append(chunk.data(), static_cast<std::size_t>(got));
  }
  ::close(file);
  return run;
}

// Memory that runs out anywhere in a run, long after the console was made (a list of maxconv, a
// copy made late), ends the program as a refused table does: what was written stays written,
// then the program's own message and exit status 1, never an uncaught exception.
TEST(ConsoleStop, MemoryRunningOutLaterKeepsWhatWasWrittenThenTheMessage) {
  if (sanitizer::kAddress) {
    GTEST_SKIP() << "AddressSanitizer reports a failed allocation itself";
  }
  const ChildRun run = run_in_child([] {
    console::Console console("test");
    console.write(std::int32_t{42}, '\n');
    volatile std::size_t more_than_any_machine_has = SIZE_MAX - 4096;
    static_cast<void>(::operator new(more_than_any_machine_has));
  });
  EXPECT_EQ(run.written, "42\ntest: out of memory\n");
  EXPECT_EQ(run.status, 1);
}

// A stop of the program's own: what is pending first, then the message, once.
TEST(ConsoleStop, WritesWhatIsPendingThenTheMessage) {
  const ChildRun run = run_in_child([] {
    console::Console console("test");
    console.write(std::int32_t{-7}, ' ', std::int32_t{10}, '\n', std::int32_t{5});
    console.fail(console::Message() << "record " << std::int64_t{2} << ": bad");
  });
  EXPECT_EQ(run.written, "-7 10\n5test: record 2: bad\n");
  EXPECT_EQ(run.status, 1);
}

}  // namespace
