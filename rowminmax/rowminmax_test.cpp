// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "testing/program_cases.hpp"

namespace {

using program_cases::Case;

const std::string kRefused(program_cases::kSizeRefusal);

std::string repeated(std::string_view text, int count) {
  std::string all;
  for (int i = 0; i < count; ++i) {
    all += text;
  }
  return all;
}

const std::vector<Case> kCases = {
    // What the program computes.
    {"WorkedRun", "2 3\n4 -7 10\n0 5 5\n", "-7 10\n0 5\n-7 10 0 \n0 5 0 \n1"},
    {"ThreeRowsOfTwo", "3 2\n1 2\n3 4\n-5 5\n", "1 2\n3 4\n-5 5\n1 2 \n3 4 \n-5 5 \n1"},
    {"WidthOne", "2 1\n7\n-3\n", "7 7\n-3 -3\n7 \n-3 \n1"},
    {"NoRows", "0 5", "1"},
    {"NoRowsReadsNothingMore", "0 5 junk", "1"},
    {"EmptyRows", "2 0 junk", "51 -51\n51 -51\n\n\n1"},
    {"NegativeWidthGivesEmptyRows", "2 -4 junk", "51 -51\n51 -51\n\n\n1"},
    {"NoValueBelow51", "1 2 60 70", "51 70\n51 70 \n1"},
    {"NoValueAboveMinus51", "1 2 -60 -70", "-70 -51\n-70 -51 \n1"},
    {"EqualValues", "1 3 5 5 5", "5 5\n5 5 0 \n1"},
    {"CellsPastTheThirdAreZero", "1 5 1 2 3 4 5", "1 5\n1 5 0 0 0 \n1"},
    {"LongerNumberInARowOfNine", "2 9\n1 2 3 4 5 6 7 8 9\n5000 1 1 1 1 1 1 1 1\n",
     "1 9\n1 5000\n1 9 0 0 0 0 0 0 0 \n1 5000 0 0 0 0 0 0 0 \n1"},
    {"WidthFour", "2 4\n1 2 3 4\n-1 -2 -3 -4\n", "1 4\n-4 -1\n1 4 0 0 \n-4 -1 0 0 \n1"},
    {"EdgesOfTwoBytes", "2 2\n-32768 32768\n32767 -32769\n",
     "-32768 32768\n-32769 32767\n-32768 32768 \n-32769 32767 \n1"},
    {"ZerosPastTheThirdCellFillSeveralBlocks", "1 40000 " + repeated("5 ", 40000),
     "5 5\n5 5 " + repeated("0 ", 39998) + "\n1"},
    {"IntegerLimits", "1 2 -2147483648 2147483647",
     "-2147483648 2147483647\n-2147483648 2147483647 \n1"},
    {"SignsAndLeadingZeros", "+1 2 007 -0008", "-8 7\n-8 7 \n1"},
    {"LongRunOfLeadingZeros", "1 1 -" + std::string(500, '0') + "2147483648",
     "-2147483648 -51\n-2147483648 \n1"},
    {"LineEndsCarryNoMeaning", "2\n3 4 -7\n10 0\n5\n5", "-7 10\n0 5\n-7 10 0 \n0 5 0 \n1"},
    {"EveryWhitespaceByte", " \t2\v3\f4\r-7\n10 \t\n\v\f\r0 5 5",
     "-7 10\n0 5\n-7 10 0 \n0 5 0 \n1"},
    {"WhatFollowsTheLastValueIsNeverRead", "1 1 5 \xff garbage", "5 5\n5 \n1"},

    // The size check.
    {"NegativeRowCount", "-1 3 4 5 6", "", kRefused, 1},
    {"NegativeRowCountReadsNothingMore", "-2147483648 2 junk", "", kRefused, 1},

    // Bad input: what was complete stays written, then one message.
    {"EmptyInput", "", "", "rowminmax: line 1: input ended early, a value is missing\n", 1},
    {"RowCountNotAnInteger", "abc", "", "rowminmax: line 1: not an integer: \"abc\"\n", 1},
    {"WidthMissing", "2\n", "", "rowminmax: line 1: input ended early, a value is missing\n", 1},
    {"BadValueInSecondRow", "2 2\n1 2\n3 x\n", "1 2\n",
     "rowminmax: line 3: not an integer: \"x\"\n", 1},
    {"InputEndsInSecondRow", "2 2\n1 2\n3", "1 2\n",
     "rowminmax: line 3: input ended early, a value is missing\n", 1},
    {"InputEndsAfterLineFeed", "2 2\n1 2\n3\n", "1 2\n",
     "rowminmax: line 3: input ended early, a value is missing\n", 1},
    {"TooLarge", "1 1 2147483648", "", "rowminmax: line 1: out of range: \"2147483648\"\n", 1},
    {"TooSmall", "1 1\n\n-2147483649", "", "rowminmax: line 3: out of range: \"-2147483649\"\n", 1},
    {"SignAlone", "1 1 -", "", "rowminmax: line 1: not an integer: \"-\"\n", 1},
    {"Fraction", "1 1 1.5", "", "rowminmax: line 1: not an integer: \"1.5\"\n", 1},
    {"TrailingLetter", "1 1 12x", "", "rowminmax: line 1: not an integer: \"12x\"\n", 1},
    {"TwoSigns", "1 1 +-1", "", "rowminmax: line 1: not an integer: \"+-1\"\n", 1},
    {"HugeAndBadIsBad", "1 1 99999999999x", "",
     "rowminmax: line 1: not an integer: \"99999999999x\"\n", 1},
    {"ControlAndNonAsciiBytesEscaped", std::string("1 1 \x1b[31m\xff\"\\\0z", 14), "",
     "rowminmax: line 1: not an integer: \"\\x1b[31m\\xff\\\"\\\\\\x00z\"\n", 1},
    {"LongValueShortened", "1 1 " + std::string(100, 'a'), "",
     "rowminmax: line 1: not an integer: \"" + std::string(40, 'a') + "\"... (100 bytes)\n", 1},
};

class RowMinMax : public testing::TestWithParam<Case> {};

TEST_P(RowMinMax, Run) { program_cases::expect_case(PROGRAM, GetParam()); }

INSTANTIATE_TEST_SUITE_P(Cases, RowMinMax, testing::ValuesIn(kCases), program_cases::case_name);

TEST(RowMinMaxStreaming, WritesEachRowsLineBeforeWaitingForTheNextRow) {
  child_process::Child child(PROGRAM);
  child.send("2 3\n4 -7 10\n");
  const std::optional<bool> waits = child.waits_for_more_input();
  if (!waits) {
    GTEST_SKIP() << child_process::kWaitsUnseen;
  }
  EXPECT_TRUE(*waits);
  EXPECT_EQ(child.output(), "-7 10\n");
  child.send("0 5 5\n");
  // The last value is complete at its line feed: the program ends with its input still open.
  EXPECT_EQ(child.waits_for_more_input(), false);
  program_cases::expect_outcome(child.wait(), {.out = "-7 10\n0 5\n-7 10 0 \n0 5 0 \n1"});
}

TEST(RowMinMaxStreaming, WaitsUntilTheLastValueEnds) {
  child_process::Child child(PROGRAM);
  child.send("1 1 5");  // more digits may follow
  const std::optional<bool> waits = child.waits_for_more_input();
  if (!waits) {
    GTEST_SKIP() << child_process::kWaitsUnseen;
  }
  EXPECT_TRUE(*waits);
  EXPECT_EQ(child.output(), "");
  child.send("3 ");
  EXPECT_EQ(child.waits_for_more_input(), false);
  program_cases::expect_outcome(child.wait(), {.out = "51 53\n51 \n1"});
}

TEST(RowMinMaxStreaming, RefusesANegativeRowCountWithoutWaitingForMore) {
  child_process::Child child(PROGRAM);
  child.send("-3 2\n");
  const std::optional<bool> waits = child.waits_for_more_input();
  if (!waits) {
    GTEST_SKIP() << child_process::kWaitsUnseen;
  }
  EXPECT_FALSE(*waits);
  program_cases::expect_outcome(child.wait(), {.err = kRefused, .status = 1});
}

TEST(RowMinMaxStreaming, ValueSplitAcrossManyReads) {
  child_process::Child child(PROGRAM);
  const std::string input = "1 2 -1234567 +000000000000000000042\n";
  for (std::size_t i = 0; i + 1 < input.size(); ++i) {
    child.send(input.substr(i, 1));
    // Each byte arrives in a read of its own, and none ends the run early.
    const std::optional<bool> waits = child.waits_for_more_input();
    if (!waits) {
      GTEST_SKIP() << child_process::kWaitsUnseen;
    }
    ASSERT_TRUE(*waits) << "after byte " << i;
    EXPECT_EQ(child.output(), "") << "after byte " << i;
  }
  child.send("\n");
  program_cases::expect_outcome(child.wait(), {.out = "-1234567 42\n-1234567 42 \n1"});
}

TEST(RowMinMaxLimits, ReportsExhaustedMemoryForTheTable) {
  if (child_process::under_emulator()) {
    GTEST_SKIP() << program_cases::kNoMemoryLimitUnderEmulator;
  }
  program_cases::expect_run(PROGRAM, "200000000 3\n1 2 3\n", program_cases::kMemoryLimit,
                            {.err = "rowminmax: out of memory\n", .status = 1});
}

// Memory that runs out at any point of a run of long table lines stops the run before the
// table, or not at all: under limits just below the least that the run needs, the output is
// the rows' lines alone, never a part of a table line. The least is found by halving, in
// pages; the limits below it are tried down to well past a block.
TEST(RowMinMaxLimits, MemoryThatRunsOutWritesNoPartOfTheTable) {
  if (child_process::under_emulator() || program_cases::kAddressSanitizer) {
    GTEST_SKIP() << "needs an address-space limit that the program itself meets";
  }
  constexpr std::size_t kWidth = 40000;  // more zeros a line than an output block holds
  std::string input = "2 " + std::to_string(kWidth) + "\n";
  for (const char* value : {"7 ", "8 "}) {
    for (std::size_t k = 0; k < kWidth; ++k) {
      input += value;
    }
    input += '\n';
  }
  std::string table_line_end;
  for (std::size_t k = 2; k < kWidth; ++k) {
    table_line_end += "0 ";
  }
  table_line_end += '\n';
  const std::string rows = "7 7\n8 8\n";
  const std::string expected = rows + "7 7 " + table_line_end + "8 8 " + table_line_end + "1";
  const auto run_under = [&](rlim_t bytes) {
    child_process::Options limited;
    limited.address_space_bytes = bytes;
    return child_process::run(PROGRAM, input, limited);
  };
  constexpr rlim_t kPage = 4096;
  rlim_t fails = 0;
  rlim_t runs = rlim_t{256} << 20U;
  ASSERT_EQ(run_under(runs).out, expected);
  while (runs - fails > kPage) {
    const rlim_t middle = (fails + runs) / 2 / kPage * kPage;
    (run_under(middle).out == expected ? runs : fails) = middle;
  }
  for (rlim_t below = kPage; below <= 48 * kPage && below < runs; below += kPage) {
    const child_process::Outcome outcome = run_under(runs - below);
    if (outcome.out == expected) {
      continue;
    }
    EXPECT_EQ(outcome.err, "rowminmax: out of memory\n") << runs - below << " bytes";
    EXPECT_EQ(outcome.exit_status, 1) << runs - below << " bytes";
    EXPECT_TRUE(rows.starts_with(outcome.out) &&
                (outcome.out.empty() || outcome.out.back() == '\n'))
        << runs - below << " bytes: " << outcome.out.substr(0, 40);
  }
}

// Hostile input under an address-space limit far below its size: memory stays bounded.
TEST(RowMinMaxLimits, HugeValuesAndSpacesNeedNoMoreMemory) {
  const std::size_t huge = std::size_t{100} << 20U;
  const std::vector<Case> cases = {
      {"HundredMegabytesOfDigits", "1 1 " + std::string(huge, '7'), "",
       "rowminmax: line 1: out of range: \"" + std::string(40, '7') +
           "\"... (more than 1048576 bytes)\n",
       1},
      {"HundredMegabytesOfBlanks", "1 1" + std::string(huge, ' ') + "5", "5 5\n5 \n1"},
      {"HundredMegabytesOfLineFeedsBeforeABadValue", "1 1" + std::string(huge, '\n') + "x", "",
       "rowminmax: line 104857601: not an integer: \"x\"\n", 1},
  };
  child_process::Options limited;
  if (!program_cases::kAddressSanitizer) {
    limited.address_space_bytes = 64U << 20U;
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    program_cases::expect_run(PROGRAM, c.input, limited, c);
  }
}

// Input that never ends, and never holds a value, ends the run at the bound of a bad value.
TEST(RowMinMaxLimits, EndlessBadInputEndsTheRun) {
  const int zeros = ::open("/dev/zero", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(zeros, 0);
  std::string shown;
  for (int i = 0; i < 40; ++i) {
    shown += "\\x00";
  }
  program_cases::expect_outcome(
      child_process::run(PROGRAM, "",
                         {.input = child_process::Stream::descriptor, .input_descriptor = zeros}),
      {.err = "rowminmax: line 1: not an integer: \"" + shown + "\"... (more than 1048576 bytes)\n",
       .status = 1});
  ::close(zeros);
}

// Input that has not ended: digits past the range end the run at the bound of a bad value, as
// endless input would; zeros, which may still lead to a digit, are read on as they come.
TEST(RowMinMaxLimits, DigitsPastTheRangeEndTheRunZerosAreReadOn) {
  const std::size_t more_than_the_bound = (std::size_t{3} << 20U) / 2;
  child_process::Child digits(PROGRAM);
  digits.send("1 1 " + std::string(more_than_the_bound, '7'));
  // Ended by itself, while its input is still open: the answer needs no /proc.
  ASSERT_EQ(digits.waits_for_more_input(), false);
  program_cases::expect_outcome(
      digits.wait(), {.err = "rowminmax: line 1: out of range: \"" + std::string(40, '7') +
                             "\"... (more than 1048576 bytes)\n",
                      .status = 1});

  child_process::Child zeros(PROGRAM);
  zeros.send("1 1 -" + std::string(more_than_the_bound, '0'));
  const std::optional<bool> zeros_wait = zeros.waits_for_more_input();
  if (!zeros_wait) {
    GTEST_SKIP() << child_process::kWaitsUnseen;
  }
  ASSERT_TRUE(*zeros_wait);
  zeros.send("12 ");
  program_cases::expect_outcome(zeros.wait(), {.out = "-12 -12\n-12 \n1"});
}

// The largest sizes end in a clear message, never a crash or a wait: the input ends long
// before them, or the table does not fit in memory, as under this limit on address space.
TEST(RowMinMaxLimits, LargestSizes) {
  program_cases::expect_case(PROGRAM,
                             {"LargestWidth", "1 2147483647 1 2 3", "",
                              "rowminmax: line 1: input ended early, a value is missing\n", 1});
  if (child_process::under_emulator()) {
    GTEST_SKIP() << program_cases::kNoMemoryLimitUnderEmulator;
  }
  program_cases::expect_run(PROGRAM, "2147483647 1 5", program_cases::kMemoryLimit,
                            {.err = "rowminmax: out of memory\n", .status = 1});
}

// The table of the largest row count (24 GiB) in the machine's own memory, where it may be
// made: its first row is then set before the input ends. It asks for more address space than
// a build machine may allow, so a distribution's build leaves it out (label machine-memory).
TEST(RowMinMaxLimits, LargestTableInMachineMemory) {
  const child_process::Outcome largest_table =
      child_process::run(PROGRAM, "2147483647 1 5", program_cases::kMachineMemory);
  EXPECT_EQ(largest_table.exit_status, 1);
  if (largest_table.out.empty()) {
    EXPECT_EQ(largest_table.err, "rowminmax: out of memory\n");
  } else {
    EXPECT_EQ(largest_table.out, "5 5\n");
    EXPECT_EQ(largest_table.err, "rowminmax: line 1: input ended early, a value is missing\n");
  }
}

// The grid of rows of three values, one row a line, values cycling through -99..99, and the
// offset of the line feed after the last value: what follows is the next reader's.
struct Grid {
  std::string text;
  off_t end_of_last_value;
};

Grid grid_of(int rows) {
  Grid grid{std::to_string(rows) + " 3\n", 0};
  for (int i = 0; i < rows * 3; ++i) {
    grid.text += std::to_string(i * 37 % 199 - 99);
    grid.text += i % 3 == 2 ? '\n' : ' ';
  }
  grid.end_of_last_value = static_cast<off_t>(grid.text.size()) - 1;
  return grid;
}

// n rows of m values, value_at(row, column) each, as input, and what the program writes for
// them, from a plain reading of the rules.
struct GridRun {
  std::string input;
  std::string output;
};

template <class ValueAt>
GridRun grid_run(int n, int m, ValueAt value_at) {
  GridRun run{std::to_string(n) + " " + std::to_string(m) + "\n", ""};
  std::string table_lines;
  for (int i = 0; i < n; ++i) {
    std::int64_t min = 51;
    std::int64_t max = -51;
    for (int j = 0; j < m; ++j) {
      const std::int64_t temp = value_at(i, j);
      run.input += std::to_string(temp);
      run.input += j + 1 == m ? '\n' : ' ';
      min = std::min(min, temp);
      max = std::max(max, temp);
    }
    run.output += std::to_string(min) + " " + std::to_string(max) + "\n";
    table_lines += std::to_string(min) + " ";
    if (m >= 2) {
      table_lines += std::to_string(max) + " ";
    }
    table_lines += repeated("0 ", m - 2) + "\n";
  }
  run.output += table_lines + "1";
  return run;
}

// Many rows of each width whose table lines take another way to be written (one, two, three
// cells; zeros of a few bytes or more made once or, past 17 cells, written each time) and whose
// rows are read another way (a few values at once, or a run): thousands of rows, so that rows and
// lines straddle the reader's batches and the output's blocks. The values are mostly short, with a
// long one now and then; the expected bytes come from a plain reading of the rules.
TEST(RowMinMaxWidths, ManyRowsOfEveryShape) {
  for (const int m : {1, 2, 3, 4, 5, 8, 9, 17, 18}) {
    SCOPED_TRACE("m = " + std::to_string(m));
    const GridRun run = grid_run(3000, m, [m](int i, int j) -> std::int64_t {
      const int k = i * m + j;
      return k % 97 == 0 ? -123456789 : k % 89 == 0 ? 2000000000 : k % 241 - 120;
    });
    program_cases::expect_case(PROGRAM, {"", run.input, run.output});
  }
}

// The table keeps small values in fewer bytes and makes room for larger ones at the first
// that needs it, and a table whose values are all short (-999 to 1048) is written without a
// test of each one's length: that value first, midway, last, just inside and just outside
// each size and the short ones, among thousands of small ones, in rows read either way.
TEST(RowMinMaxWidths, SmallValuesThenALargerOne) {
  const int n = 3000;
  for (const int m : {1, 2, 3, 20}) {
    // The first row, one early, the last, and row 1536, midway, which starts a run of rows
    // that the reader hands over at once, of 64.
    for (const int row : {0, 255, 1536, n - 1}) {
      for (const std::int64_t larger : {1048LL, -999LL, 1049LL, -1000LL, 32767LL, -32768LL, 32768LL,
                                        -32769LL, 2147483647LL, -2147483648LL}) {
        SCOPED_TRACE("m = " + std::to_string(m) + ", row " + std::to_string(row) + ": " +
                     std::to_string(larger));
        const GridRun run = grid_run(n, m, [&](int i, int j) -> std::int64_t {
          return i == row && j == m / 2 ? larger : (i * 7 + j * 3) % 101 - 50;
        });
        program_cases::expect_case(PROGRAM, {"", run.input, run.output});
      }
    }
  }
}

TEST(RowMinMaxInput, LeavesWhatFollowsTheLastValueInAFile) {
  const Grid small = grid_of(2);
  const Grid large = grid_of(100000);  // 1.5 MB: many blocks, converted ahead in batches
  const std::string more_values = "1 2 3 4 5 6 7 8 9\n";
  const std::vector<program_cases::OffsetCase> cases = {
      {"ValueEndsTheFile", "1 1 5", 0, 5},
      {"TextAfterTheLastRow", "1 2\n3 4\nREST\n", 0, 7},
      {"ValuesAfterTheLastRow", small.text + more_values, 0, small.end_of_last_value},
      {"ValuesAfterManyBlocks", large.text + more_values + large.text, 0, large.end_of_last_value},
      {"SpacesBeforeTheRest", "1 1 -5   \t\n\nREST", 0, 6},
      {"NoRows", "0 7\nREST", 0, 3},
      {"EmptyRows", "2 0 9 9", 0, 3},
      {"NegativeWidth", "2 -1 9 9", 0, 4},
      {"StartsMidFile", "skipped 1 1 7 REST", 8, 13},
      {"StartsMidFileAfterManyBlocks", "x " + large.text + "REST", 2, 2 + large.end_of_last_value},
      {"Failure", "1 1 x REST", 0, -1, 1},
  };
  program_cases::expect_offsets(PROGRAM, cases);
}

// A value of a megabyte and more, leading zeros then a digit, is the value of its digits, in
// the header and in the data, from a pipe and from a file (whose offset is left just past it).
// A negative row count so written is refused as any other is.
TEST(RowMinMaxInput, ReadsValuesOfAnyNumberOfLeadingZeros) {
  for (const std::size_t length : program_cases::kLongValueLengths) {
    for (const std::string sign : {"", "+", "-"}) {
      SCOPED_TRACE(std::to_string(length) + " bytes, sign \"" + sign + "\"");
      const std::string value = program_cases::with_leading_zeros(sign, length, '7');
      const std::string data = "1 1 " + value;
      program_cases::expect_case(
          PROGRAM, {"InTheData", data + "\n", sign == "-" ? "-7 -7\n-7 \n1" : "7 7\n7 \n1"});
      const std::string count = program_cases::with_leading_zeros(sign, length, '2');
      const std::string header = count + " 1\n5\n6\n";
      program_cases::expect_case(PROGRAM, sign == "-"
                                              ? Case{"InTheHeader", header, "", kRefused, 1}
                                              : Case{"InTheHeader", header, "5 5\n6 6\n5 \n6 \n1"});
      program_cases::expect_offsets(
          PROGRAM, {{"InTheData", data + " REST", 0, static_cast<off_t>(data.size())},
                    {"InTheHeader", header + "REST", 0, static_cast<off_t>(header.size()) - 1,
                     sign == "-" ? 1 : 0}});
    }
  }
}

TEST(RowMinMaxSurroundings, ReportsFaults) {
  program_cases::expect_surroundings_faults(PROGRAM, "rowminmax", "2 3\n4 -7 10\n0 5 5\n", true);
}

// A disk that fills up in the middle of a later block of output, or at its last byte: every
// block before stays written whole, and the one cut short up to the last byte that fitted.
TEST(RowMinMaxSurroundings, ReportsADiskThatFillsUpLate) {
  const std::string grid = grid_of(30000).text;  // about 400 KB of output
  program_cases::expect_output_cut(PROGRAM, "rowminmax", grid, {65536, 100000, 300001});
}

// Pieces cut inside a value and between rows; 30,000 rows write about 400 KB, more than a pipe
// holds, most of it (the table) after the input has ended.
TEST(RowMinMaxSurroundings, WaitsForNonBlockingStreams) {
  const std::string grid = grid_of(30000).text;
  program_cases::expect_nonblocking_streams(PROGRAM, {"2 3\n4 -", "7 10\n", "0 5 5\n"});
  program_cases::expect_nonblocking_streams(
      PROGRAM, {grid.substr(0, 1000), grid.substr(1000, 150000), grid.substr(151000)});
}

}  // namespace
