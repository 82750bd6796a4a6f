// SPDX-License-Identifier: MIT
#include "testing/child_process.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// What a test sets for a child holds whatever the environment that the tests run in: the C
// library takes the first of two equal names, so an inherited one must not stay before it.
TEST(ChildProcess, ItsOwnVariableReplacesAnInheritedOneOfTheSameName) {
  if (child_process::under_emulator()) {
    GTEST_SKIP() << "the children run under the emulator, which cannot run this machine's env";
  }
  ASSERT_EQ(::setenv("CHILD_PROCESS_TEST_VARIABLE", "inherited", 1), 0);
  const child_process::Outcome outcome =
      child_process::run("/usr/bin/env", "", {.environment = {"CHILD_PROCESS_TEST_VARIABLE=own"}});
  ::unsetenv("CHILD_PROCESS_TEST_VARIABLE");
  EXPECT_EQ(outcome.exit_status, 0);
  const std::string lines = "\n" + outcome.out;
  EXPECT_NE(lines.find("\nCHILD_PROCESS_TEST_VARIABLE=own\n"), std::string::npos);
  EXPECT_EQ(lines.find("\nCHILD_PROCESS_TEST_VARIABLE=inherited\n"), std::string::npos);
  // The rest of the environment is inherited.
  EXPECT_NE(lines.find("\nPATH="), std::string::npos);
}

}  // namespace
