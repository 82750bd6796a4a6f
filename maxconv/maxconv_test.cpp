// SPDX-License-Identifier: MIT
#include "maxconv/maxconv.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "testing/program_cases.hpp"

namespace {

// The all-negative list fails if the running maximum starts at 0 instead of a[0]; the lists with 9
// first, in the middle and last catch a loop that skips an end.
TEST(ReturnVecMax, FindsTheLargestValueWhereverItStands) {
  struct Case {
    std::vector<std::int32_t> list;
    std::int32_t largest;
  };
  const std::vector<Case> cases = {
      {{5}, 5},
      {{-7, -3, -5}, -3},
      {{9, 1, 2}, 9},
      {{1, 9, 2}, 9},
      {{1, 2, 9}, 9},
      {{4, 9, 1, 9}, 9},
      {{2, 6, -7, 1, 0, 1, 4}, 6},
      {{INT32_MIN, INT32_MAX}, INT32_MAX},
      {{INT32_MIN}, INT32_MIN},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(returnVecMax(c.list), c.largest) << testing::PrintToString(c.list);
  }
}

// The braces make an empty span, so the result comes from the early return, before a[0] would be
// read.
TEST(ReturnVecMax, EmptyListGivesTheSmallestInteger) { EXPECT_EQ(returnVecMax({}), INT32_MIN); }

TEST(Convert, ReadsBinaryMostSignificantDigitFirst) {
  struct Case {
    std::string numeral;
    std::int32_t value;
  };
  // For "0101101" the ones add 1, 4, 8 and 32, which is 45; dropping the leading zero changes
  // nothing. Of 100 ones only the last 32 count, and their sum, 0xffffffff, is -1 once cast to
  // signed.
  const std::vector<Case> cases = {
      {"", 0},
      {"1", 1},
      {"0", 0},
      {"x", 0},
      {"1000000", 64},
      {"0101101", 45},
      {"101101", 45},
      {"1 1", 5},  // any byte other than '1' is a zero digit that keeps its place
      {"11 ", 6},
      {std::string(31, '1'), INT32_MAX},
      {std::string(1, '1').append(31, '0'), INT32_MIN},  // the 32nd weight is the sign bit
      {std::string(32, '1'), -1},
      {std::string(1, '1').append(32, '0'), 0},  // weights past the 32nd wrap to nothing
      {std::string(100, '1'), -1},
  };
  for (const Case& c : cases) {
    // The quotes keep an empty numeral or a trailing blank visible in a failure message.
    EXPECT_EQ(convert(c.numeral), c.value) << '"' << c.numeral << '"';
  }
}

TEST(Maxconv, WritesExactlyItsFourBytesWhateverItIsGiven) {
  // No line feed follows 45, and the comparison covers that too.
  const program_cases::Case expected{.out = "6\n45"};
  program_cases::expect_case(PROGRAM, expected);
  program_cases::expect_outcome(
      child_process::run(PROGRAM, "1 2 3\n", {.arguments = {"--help", "9"}}), expected);
  program_cases::expect_outcome(
      child_process::run(PROGRAM, "", {.input = child_process::Stream::closed}), expected);
}

TEST(Maxconv, NeverWaitsForInput) {
  child_process::Child child(PROGRAM);  // input left open and empty
  const std::optional<bool> waits = child.waits_for_more_input();
  // An empty optional means the wait could not be observed, so the test is skipped before the
  // value is dereferenced.
  if (!waits) {
    GTEST_SKIP() << child_process::kWaitsUnseen;
  }
  EXPECT_FALSE(*waits);
  program_cases::expect_outcome(child.wait(), {.out = "6\n45"});
}

TEST(Maxconv, LeavesTheOffsetOfItsInputAlone) {
  // The two numbers are the offset before the run and the one expected after it: equal, since
  // nothing is read.
  program_cases::expect_offsets(
      PROGRAM, {{"FromTheStart", "1 2 3\n", 0, 0}, {"FromTheMiddle", "1 2 3\n", 2, 2}});
}

TEST(Maxconv, WritesToNonBlockingOutput) { program_cases::expect_nonblocking_streams(PROGRAM, {}); }

TEST(Maxconv, ReportsFaultsOfItsSurroundings) {
  program_cases::expect_surroundings_faults(PROGRAM, "maxconv", "", false);
}

}  // namespace
