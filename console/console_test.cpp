// SPDX-License-Identifier: MIT
#include "console/console.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <new>

#include "testing/sanitizer.hpp"

namespace {

// Memory that runs out anywhere in a run, long after the console was made (a list of maxconv, a
// copy made late), ends the program as a refused table does: what was written stays written,
// then the program's own message and exit status 1, never an uncaught exception.
TEST(ConsoleDeathTest, MemoryRunningOutLaterEndsWithTheMessage) {
  if (sanitizer::kAddress) {
    GTEST_SKIP() << "AddressSanitizer reports a failed allocation itself";
  }
  EXPECT_EXIT(
      {
        console::Console console("test");
        console.write(std::int32_t{42}, '\n');
        volatile std::size_t more_than_any_machine_has = SIZE_MAX - 4096;
        static_cast<void>(::operator new(more_than_any_machine_has));
      },
      testing::ExitedWithCode(1), "^test: out of memory\n$");
}

}  // namespace
