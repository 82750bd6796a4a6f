// SPDX-License-Identifier: MIT
#include "topsubject/topsubject.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testing/program_cases.hpp"

namespace {

using program_cases::Case;

TEST(ReturnVecMax, GivesTheLowestPositionOfTheLargestValue) {
  struct Example {
    std::vector<std::int32_t> counts;
    std::int32_t position;
  };
  const std::vector<Example> examples = {
      {{7}, 0},       {{1, 2, 1, 2}, 1}, {{1, 1, 3}, 2},    {{0, 0, 0}, 0},
      {{5, 5, 5}, 0}, {{9, 1, 1}, 0},    {{-3, -1, -2}, 1},
  };
  for (const Example& example : examples) {
    EXPECT_EQ(returnVecMax(example.counts), example.position)
        << testing::PrintToString(example.counts);
  }
}

const std::string kRefused(program_cases::kSizeRefusal);

// count records, one a line, whose subjects cycle through 0..6 but for every fifth, which is
// 5; the ignored fields vary in length and sign. Then the last record, if any; the header
// counts it too.
std::string many_records(int count, std::string_view last = "") {
  std::string input = std::to_string(count + (last.empty() ? 0 : 1)) + " 7 0 0 0\n";
  for (int i = 0; i < count; ++i) {
    input += std::to_string(i % 5 == 0 ? 5 : i % 7);
    input += ' ';
    input += std::to_string(i * 7919 % 100000);
    input += i % 2 == 0 ? " -" : " ";
    input += std::to_string(i % 8);
    input += ' ';
    input += std::to_string(i % 24);
    input += '\n';
  }
  input += last;
  return input;
}

// 3000 records whose subjects lie in 0..6 but for two: the fields of record 1500 (counted from
// 1) are bad, and those of record 2500 are "7 0 0 0". All are at hand together.
std::string two_subjects_outside(std::string_view bad) {
  std::string input = "3000 7 0 0 0\n";
  for (int i = 1; i <= 3000; ++i) {
    input += i == 1500   ? std::string(bad) + "\n"
             : i == 2500 ? "7 0 0 0\n"
                         : std::to_string(i % 7) + " 1 2 3\n";
  }
  return input;
}

const std::vector<Case> kCases = {
    // What the program computes.
    {"WorkedRun", "6 4 0 0 0\n3 1 1 1\n1 2 2 2\n3 0 0 0\n0 5 5 5\n1 9 9 9\n2 7 7 7\n", "2"},
    {"LastPositionCanWin", "5 3 9 9 9\n2 0 0 0\n0 0 0 0\n2 0 0 0\n1 0 0 0\n2 0 0 0\n", "3"},
    {"NoRecords", "0 4 0 0 0", "1"},
    {"NegativeRecordCountReadsNothingMore", "-3 4 0 0 0 junk", "1"},
    {"OneSubject", "3 1 0 0 0  0 1 1 1  0 2 2 2  0 3 3 3", "1"},
    {"AllCountsEqual", "4 4 0 0 0  0 0 0 0  1 0 0 0  2 0 0 0  3 0 0 0", "1"},
    {"IgnoredFieldsMayHoldAnything",
     "2 3 -5 -2147483648 2147483647\n2 -1 -2147483648 2147483647\n2 -9 -9 -9\n", "3"},
    {"LineEndsCarryNoMeaning", "2\n2\n0\n0\n0 1\n0\n0\n0\n1 0\n0 0\n", "2"},
    {"WhatFollowsTheLastRecordIsNeverRead", "1 2 0 0 0 1 0 0 0 \x1b garbage", "2"},
    {"ManyRecords", many_records(3000), "6"},

    // The size check.
    {"NegativeTableSize", "1 -1 0 0 0 junk", "", kRefused, 1},
    {"NegativeTableSizeWithoutRecords", "0 -2147483648 0 0 0", "", kRefused, 1},

    // Tables and records the count cannot take.
    {"TableSizeZero", "1 0 0 0 0 0 0 0 0", "",
     "topsubject: the table size n is 0: there is no subject to report\n", 1},
    {"SubjectEqualToTableSize", "2 3 0 0 0\n1 0 0 0\n3 0 0 0\n", "",
     "topsubject: record 2: subject 3 is outside 0..2\n", 1},
    {"NegativeSubject", "1 3 0 0 0 -1 0 0 0", "",
     "topsubject: record 1: subject -1 is outside 0..2\n", 1},
    {"FirstOfTwoSubjectsOutside", two_subjects_outside("-3 0 0 0"), "",
     "topsubject: record 1500: subject -3 is outside 0..6\n", 1},
    {"BadFieldBeforeASubjectOutside", two_subjects_outside("1 0 x 0"), "",
     "topsubject: line 1501: not an integer: \"x\"\n", 1},

    // Bad input.
    {"EmptyInput", "", "", "topsubject: line 1: input ended early, a value is missing\n", 1},
    {"HeaderNotAnInteger", "6 4 0 x 0", "", "topsubject: line 1: not an integer: \"x\"\n", 1},
    {"RecordCut", "2 3 0 0 0\n1 0 0 0\n1 0 0\n", "",
     "topsubject: line 3: input ended early, a value is missing\n", 1},
    {"IgnoredFieldOutOfRange", "1 3 0 0 0\n1 0 0 4294967296\n", "",
     "topsubject: line 2: out of range: \"4294967296\"\n", 1},
    {"IgnoredFieldNotAnIntegerAfterManyRecords", many_records(3000, "6 x 0 0\n"), "",
     "topsubject: line 3002: not an integer: \"x\"\n", 1},
};

class TopSubject : public testing::TestWithParam<Case> {};

TEST_P(TopSubject, Run) { program_cases::expect_case(PROGRAM, GetParam()); }

INSTANTIATE_TEST_SUITE_P(Cases, TopSubject, testing::ValuesIn(kCases), program_cases::case_name);

TEST(TopSubjectStreaming, WritesNothingBeforeTheLastRecordAndEndsWithoutEndOfInput) {
  child_process::Child child(PROGRAM);
  child.send("2 4 0 0 0\n3 0 0 0\n");
  const std::optional<bool> waits = child.waits_for_more_input();
  if (!waits) {
    GTEST_SKIP() << child_process::kWaitsUnseen;
  }
  EXPECT_TRUE(*waits);
  EXPECT_EQ(child.output(), "");
  child.send("3 0 0 0\n");
  EXPECT_EQ(child.waits_for_more_input(), false);
  program_cases::expect_outcome(child.wait(), {.out = "4"});
}

TEST(TopSubjectStreaming, RefusesANegativeTableSizeWithoutWaitingForMore) {
  child_process::Child child(PROGRAM);
  child.send("5 -4 0 0 0\n");
  const std::optional<bool> waits = child.waits_for_more_input();
  if (!waits) {
    GTEST_SKIP() << child_process::kWaitsUnseen;
  }
  EXPECT_FALSE(*waits);
  program_cases::expect_outcome(child.wait(), {.err = kRefused, .status = 1});
}

TEST(TopSubjectLimits, ReportsExhaustedMemoryForTheTable) {
  if (child_process::under_emulator()) {
    GTEST_SKIP() << program_cases::kNoMemoryLimitUnderEmulator;
  }
  program_cases::expect_run(PROGRAM, "1 1000000000 0 0 0\n0 0 0 0\n", program_cases::kMemoryLimit,
                            {.err = "topsubject: out of memory\n", .status = 1});
}

// The largest sizes end in a clear message or a correct result, never a crash or a wait:
// the input ends long before them, or the table does not fit in memory, as under this limit
// on address space.
TEST(TopSubjectLimits, LargestSizes) {
  program_cases::expect_case(
      PROGRAM, {"LargestRecordCountWithFewRecords", "2147483647 3 0 0 0\n1 0 0 0\n", "",
                "topsubject: line 2: input ended early, a value is missing\n", 1});
  if (child_process::under_emulator()) {
    GTEST_SKIP() << program_cases::kNoMemoryLimitUnderEmulator;
  }
  program_cases::expect_run(PROGRAM, "1 2147483647 0 0 0 2147483646 0 0 0",
                            program_cases::kMemoryLimit,
                            {.err = "topsubject: out of memory\n", .status = 1});
}

// The largest table (8 GiB of counts) in the machine's own memory, where it may be made. It
// asks for more address space than a build machine may allow, so a distribution's build leaves
// it out (label machine-memory).
TEST(TopSubjectLimits, LargestTableInMachineMemory) {
  const std::vector<Case> cases = {
      {"LargestTableWithShortInput", "2147483647 2147483647 0 0 0\n1 0 0 0\n", "",
       "topsubject: line 2: input ended early, a value is missing\n", 1},
      {"LargestSubjectOfTheLargestTable", "1 2147483647 0 0 0 2147483646 0 0 0", "2147483647"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const child_process::Outcome outcome =
        child_process::run(PROGRAM, c.input, program_cases::kMachineMemory);
    // Without the memory for the counts the table is refused instead.
    if (outcome.err == "topsubject: out of memory\n") {
      EXPECT_EQ(outcome.exit_status, 1);
      continue;
    }
    program_cases::expect_outcome(outcome, c);
  }
}

TEST(TopSubjectInput, LeavesWhatFollowsTheLastRecordInAFile) {
  const std::string many = many_records(100000);  // 2 MB: many blocks, converted ahead
  const auto end_of_many = static_cast<off_t>(many.size()) - 1;
  const std::vector<program_cases::OffsetCase> cases = {
      {"ValueEndsTheFile", "1 2 0 0 0 1 0 0 7", 0, 17},
      {"TextAfterTheLastRecord", "1 2 0 0 0\n1 0 0 7\nREST\n", 0, 17},
      {"RecordsAfterManyBlocks", many + many, 0, end_of_many},
      {"NoRecords", "0 3 0 0 0 1 1 1 1", 0, 9},
      {"NegativeRecordCount", "-2 3 0 0 0 1 1 1 1", 0, 10},
      {"StartsMidFile", "6 1 0 0 0 0 0 0 0\n" + many + "0 0 0 0", 18, 18 + end_of_many},
      {"Failure", "1 2 0 0 0 5 0 0 0 REST", 0, -1, 1},
  };
  program_cases::expect_offsets(PROGRAM, cases);
}

// A value of a megabyte and more, leading zeros then a digit, is the value of its digits, in
// the header and in a record, from a pipe and from a file (whose offset is left just past it).
// A negative table size so written is refused as any other is.
TEST(TopSubjectInput, ReadsValuesOfAnyNumberOfLeadingZeros) {
  for (const std::size_t length : program_cases::kLongValueLengths) {
    for (const std::string sign : {"", "+", "-"}) {
      SCOPED_TRACE(std::to_string(length) + " bytes, sign \"" + sign + "\"");
      const std::string subject = program_cases::with_leading_zeros(sign, length, '1');
      const std::string data = "2 3 0 0 0\n2 0 0 0\n" + subject + " 0 0 0";
      program_cases::expect_case(PROGRAM, sign == "-" ? Case{"InARecord", data, "",
                                                             "topsubject: record 2: subject -1 is "
                                                             "outside 0..2\n",
                                                             1}
                                                      : Case{"InARecord", data, "2"});
      const std::string size = program_cases::with_leading_zeros(sign, length, '3');
      const std::string header = "1 " + size + " 0 0 0\n2 0 0 0";
      program_cases::expect_case(PROGRAM, sign == "-" ? Case{"InTheHeader", header, "", kRefused, 1}
                                                      : Case{"InTheHeader", header, "3"});
      program_cases::expect_offsets(
          PROGRAM,
          {{"InARecord", data + " REST", 0, static_cast<off_t>(data.size()), sign == "-" ? 1 : 0},
           {"InTheHeader", header + " REST", 0, static_cast<off_t>(header.size()),
            sign == "-" ? 1 : 0}});
    }
  }
}

TEST(TopSubjectSurroundings, ReportsFaults) {
  program_cases::expect_surroundings_faults(PROGRAM, "topsubject", "1 1 0 0 0 0 0 0 0", true);
}

TEST(TopSubjectSurroundings, WaitsForNonBlockingStreams) {
  const std::string records = many_records(3000);
  program_cases::expect_nonblocking_streams(
      PROGRAM, {records.substr(0, 7), records.substr(7, 20000), records.substr(20007)});
}

}  // namespace
