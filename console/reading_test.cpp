// SPDX-License-Identifier: MIT
// Every way of reading that the programs use, with every converter that this processor runs,
// from a file, a pipe and a pipe fed in small pieces, in blocks of several sizes, against the
// plain reading of the same input: the values handed out, why and where reading stopped, and
// the place just past the last value read: the offset left on a file, and on a pipe fed a piece
// at a time, how much of it was taken (what is left is what the next reader sees).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "console/converter.hpp"
#include "console/reader.hpp"
#include "testing/reading.hpp"

namespace {

using console::IntegerReader;
using console::ReadStatus;
using console::batch::Converter;
using reading::Plan;
using reading::Way;

enum class Source : std::uint8_t { file, pipe, pieces };

struct Config {
  Source source;
  std::size_t block;
};

std::string config_name(const Config& config) {
  const char* const names[] = {"a file", "a pipe", "a pipe fed in pieces"};
  return std::string(names[static_cast<int>(config.source)]) + " in blocks of " +
         std::to_string(config.block);
}

struct Reading {
  reading::Outcome outcome;
  std::size_t read_to = 0;  // the offset left on a file, or the bytes of pieces taken
};

// The ends of the pieces that a pipe is fed: of one to max_piece bytes, drawn from seed.
std::vector<std::size_t> piece_ends(std::size_t size, std::uint32_t seed, std::size_t max_piece) {
  std::mt19937 random(seed);
  std::vector<std::size_t> ends;
  for (std::size_t end = 0; end < size;) {
    end = std::min(size, end + 1 + random() % max_piece);
    ends.push_back(end);
  }
  return ends;
}

Reading run_on_file(std::string_view input, const Plan& plan, Converter converter,
                    std::size_t block) {
  const int fd = ::memfd_create("input", MFD_CLOEXEC);
  EXPECT_EQ(::write(fd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
  ::lseek(fd, 0, SEEK_SET);
  Reading run;
  {
    IntegerReader reader(fd, block, {}, converter);
    run.outcome = reading::read_by(reader, plan);
    if (run.outcome.stop == ReadStatus::value) {
      reader.give_back_unread();
      run.read_to = static_cast<std::size_t>(::lseek(fd, 0, SEEK_CUR));
    }
  }
  ::close(fd);
  return run;
}

Reading run_on_pipe(std::string_view input, const Plan& plan, Converter converter,
                    std::size_t block) {
  int ends[2];
  EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  std::thread writer([&] {
    // A reader that stops early leaves the writer's pipe broken: a failed write, not a signal.
    sigset_t broken_pipe;
    sigemptyset(&broken_pipe);
    sigaddset(&broken_pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &broken_pipe, nullptr);
    for (std::string_view rest = input; !rest.empty();) {
      const ssize_t written = ::write(ends[1], rest.data(), rest.size());
      if (written <= 0) {
        break;  // the reader is gone
      }
      rest.remove_prefix(static_cast<std::size_t>(written));
    }
    ::close(ends[1]);
  });
  Reading run;
  {
    IntegerReader reader(ends[0], block, {}, converter);
    run.outcome = reading::read_by(reader, plan);
  }
  ::close(ends[0]);  // a writer still writing stops
  writer.join();
  return run;
}

// Each time the reader is about to wait with nothing left in the pipe, the pipe gets the next
// piece, or its end; so the reader takes the pieces it asks for, and only those.
Reading run_on_pieces(std::string_view input, const std::vector<std::size_t>& pieces,
                      const Plan& plan, Converter converter, std::size_t block) {
  int ends[2];
  EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  std::size_t fed = 0;
  std::size_t next_piece = 0;
  const auto feed = [&] {
    int pending = 0;
    EXPECT_EQ(::ioctl(ends[0], FIONREAD, &pending), 0);
    if (pending != 0 || ends[1] < 0) {
      return;
    }
    if (next_piece == pieces.size()) {
      ::close(ends[1]);
      ends[1] = -1;
      return;
    }
    const std::size_t end = pieces[next_piece++];
    EXPECT_EQ(::write(ends[1], input.data() + fed, end - fed), static_cast<ssize_t>(end - fed));
    fed = end;
  };
  Reading run;
  {
    IntegerReader reader(ends[0], block, feed, converter);
    run.outcome = reading::read_by(reader, plan);
  }
  run.read_to = fed;
  ::close(ends[0]);
  if (ends[1] >= 0) {
    ::close(ends[1]);
  }
  return run;
}

// The plans tried on an input of values values: every value one at a time, and fewer, and one
// more than there are; rows of every fixed width and wider ones, as many as the values fill, half
// as many and one more; records of four likewise; after a few values read one at a time.
std::vector<Plan> plans_for(std::int32_t values) {
  std::vector<Plan> plans;
  for (const std::int32_t before : {0, 1, values / 2, values - 1, values, values + 1}) {
    plans.push_back({Way::one_at_a_time, std::max(before, 0), 0, 0});
  }
  for (const std::int32_t width : {1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 40}) {
    const std::int32_t rows = std::max(values - 2, 0) / width;
    plans.push_back({Way::rows, 2, rows, width});
    plans.push_back({Way::rows, 2, rows + 1, width});
    plans.push_back({Way::rows, 2, rows / 2, width});
  }
  plans.push_back({Way::rows, 2, 3, 0});
  plans.push_back({Way::rows, 2, 3, -4});
  for (const std::int32_t before : {0, 5}) {
    const std::int32_t records = std::max(values - before, 0) / 4;
    for (const std::int32_t count : {records, records - 1, records + 1, records / 2, 1}) {
      plans.push_back({Way::records, before, std::max(count, 0), 4});
    }
  }
  return plans;
}

class ReadingEveryWay : public testing::TestWithParam<Converter> {
 protected:
  // Every plan in every source against the plain reading of input.
  static void agrees_on(const std::string& name, std::string_view input,
                        const std::vector<Config>& configs) {
    const std::vector<reading::Token> tokens = reading::plain_reading(input);
    const auto values = static_cast<std::int32_t>(tokens.size() - 1);
    const std::vector<std::size_t> pieces = piece_ends(input.size(), tokens.size(), 97);
    for (const Plan& plan : plans_for(values)) {
      std::size_t read_to = 0;
      const reading::Outcome expected = reading::expected_outcome(tokens, plan, read_to);
      // Of a pipe fed in pieces, the reader takes the piece that holds the separator after the
      // last value it reads, which tells that the value is complete, and none after it; where
      // that value reaches the input's end, all of them.
      const std::size_t must_see = read_to == 0 ? 0 : std::min(read_to + 1, input.size());
      const std::size_t pieces_taken =
          must_see == 0 ? 0 : *std::lower_bound(pieces.begin(), pieces.end(), must_see);
      for (const Config& config : configs) {
        Reading run;
        switch (config.source) {
          case Source::file:
            run = run_on_file(input, plan, GetParam(), config.block);
            break;
          case Source::pipe:
            run = run_on_pipe(input, plan, GetParam(), config.block);
            break;
          case Source::pieces:
            run = run_on_pieces(input, pieces, plan, GetParam(), config.block);
            break;
        }
        ASSERT_EQ(run.outcome, expected)
            << name << ", " << testing::PrintToString(plan) << ", " << config_name(config);
        if (config.source == Source::file && expected.stop == ReadStatus::value) {
          ASSERT_EQ(run.read_to, read_to)
              << "offset left on " << name << ", " << testing::PrintToString(plan) << ", "
              << config_name(config);
        }
        if (config.source == Source::pieces) {
          ASSERT_EQ(run.read_to, pieces_taken)
              << "bytes taken of " << name << ", " << testing::PrintToString(plan) << ", "
              << config_name(config);
        }
      }
    }
  }
};

INSTANTIATE_TEST_SUITE_P(Converters, ReadingEveryWay,
                         testing::ValuesIn(console::batch::converters().begin(),
                                           console::batch::converters().end()),
                         [](const testing::TestParamInfo<Converter>& info) {
                           return std::string(info.param.name);
                         });

const std::vector<Config> kEveryConfig = {
    {Source::file, 1},     {Source::file, 7},     {Source::file, 64},
    {Source::file, 100},   {Source::file, 65536}, {Source::pipe, 64},
    {Source::pipe, 65536}, {Source::pieces, 64},  {Source::pieces, 65536}};

// Larger inputs: blocks that hold a few chunks and blocks that hold the whole input.
const std::vector<Config> kLargeConfig = {
    {Source::file, 64},    {Source::file, 100},  {Source::file, 4096},   {Source::file, 65536},
    {Source::pipe, 65536}, {Source::pieces, 64}, {Source::pieces, 65536}};

struct Fixture {
  std::string name;
  std::string input;
};

// Records of four, the ignored fields holding values of nine to eleven bytes among short ones:
// the batch ends where the records do.
const std::string kLongRecords =
    "11\r\n2  0  0 0\r\n1 -56\r\n2147483647\r\n-35 \n 1 \n -2147483648  2147483647  -1522751701 "
    "1\r\n-36\t58\t53\t0  117199327\r\n49\n-2147483648  1  -2147483648\n-197395  "
    "2147483647\n0  -48\r\n-31\r\n2147483647\t1\r\n-16\t-2147483648 -392287 \n 0  "
    "-2147483648\n-21 14 1\n-5 \n 2147483647  -920652 1  -20  902077 2147483647 0  "
    "93847632\n-267837\r\n908286 \n \nNEXT\n";

std::string repeated(std::string_view text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) {
    all += text;
  }
  return all;
}

const std::vector<Fixture> kFixtures = {
    {"long records", kLongRecords},
    {"nothing", ""},
    {"one value with no separator after it", "5"},
    {"short lines", "1 2 3\n4 5 6\n"},
    {"signs and leading zeros", "+1 007 -0 +0000000000012 -000000000002147483648 +2147483647\n"},
    {"carriage returns and every separator", "3\r\n2\r\n1\t-1\v7\f8\r9 \t\n\v\f\r 10\r\n"},
    {"values of nine to eleven bytes",
     repeated("-2147483648 2147483647 00000000001 -1000000000\n123456789 -999999999 ", 30)},
    {"a value longer than a chunk", "4 1\n1 " + std::string(70, '0') + "9 3 4\n5 6\n"},
    {"a run of blanks longer than a chunk", "1 2 3" + std::string(200, ' ') + "4 5 6\n7 8 9\n"},
    {"a value ending at a chunk's end",
     std::string(63, '7') + " " + repeated("12345678 ", 20) + "\n"},
    {"a bad value among the ignored fields", "5 2 0 0 0\n1 2 3 4\n1 x 3 4\n0 2 3 4\n"},
    {"a value out of range at the end", repeated("1 2 3 4 ", 20) + "2147483648"},
    {"a value that is not an integer after long values",
     repeated("-2147483648 2147483647 ", 10) + "12x 5 6\n"},
    {"input that ends inside a record", "3 2 0 0 0\n1 2 3 4\n0 2 3 4\n1 2 3"},
};

TEST_P(ReadingEveryWay, AgreesWithThePlainReadingOnEachFixture) {
  for (const Fixture& fixture : kFixtures) {
    agrees_on(fixture.name, fixture.input, kEveryConfig);
  }
}

// The layouts of the random inputs.
std::string random_separators(std::mt19937& random) {
  switch (random() % 16) {
    case 0:
      return "\r\n";
    case 1:
      return " \n ";
    case 2:
      return std::string(4, ' ').substr(random() % 4);
    case 3:
      return "\t";
    case 4:
      return random() % 8 == 0 ? std::string(70 + random() % 70, ' ') : "\n";
    case 5:
      return {" \t\n\v\f\r"[random() % 6]};
    default:
      return " ";
  }
}

// A value of one to eleven bytes: the extremes and long values often, with leading zeros and
// signs of both kinds now and then, and now and then something that is not a value at all.
std::string random_value(std::mt19937& random, bool with_bad) {
  static const std::vector<std::string> kExtremes = {
      "2147483647",  "-2147483648", "02147483647", "-0000000001", "1000000000", "-999999999",
      "00000000000", "0",           "-12345678",   "123456789",   "+2147483647"};
  static const std::vector<std::string> kBad = {
      "12x",         "-",  "+",    "--1", "4294967296", "2147483648", "-2147483649",
      "99999999999", "1-", "\x01", "+-5", "4300000000", "-5099999999"};
  const unsigned kind = random() % 64;
  if (with_bad && kind == 0) {
    return kBad[random() % kBad.size()];
  }
  if (kind < 12) {
    return kExtremes[random() % kExtremes.size()];
  }
  if (kind < 24) {
    return std::to_string(static_cast<std::int32_t>(random()));
  }
  std::string text = random() % 3 == 0 ? "-" : "";
  const unsigned digits = 1 + random() % 8;
  for (unsigned d = 0; d < digits; ++d) {
    text += static_cast<char>('0' + random() % 10);
  }
  return text;
}

// Random inputs of a few hundred values, half of them with a bad value somewhere, each read
// every way: values of every length from one byte to eleven at every place of a chunk and of a
// block, after every layout of separators.
TEST_P(ReadingEveryWay, AgreesWithThePlainReadingOnRandomInputs) {
  std::mt19937 random(22);
  for (int input_number = 0; input_number < 24; ++input_number) {
    const bool with_bad = input_number % 2 == 1;
    std::string input;
    const unsigned values = 50 + random() % 500;
    for (unsigned i = 0; i < values; ++i) {
      input += random_value(random, with_bad);
      input += random_separators(random);
    }
    if (random() % 3 == 0) {
      input += "NEXT\n";
    }
    std::string name = "random input ";  // appended, not added: GCC 12 warns of a + here
    name += std::to_string(input_number);
    agrees_on(name, input, kLargeConfig);
  }
}

// A row whose visit does not look at its values still has them read, for rows of a fixed
// width (read as many at a time) and wider ones (read as visited): the next row starts where
// it should.
TEST_P(ReadingEveryWay, ARowNotLookedAtIsReadAllTheSame) {
  for (const std::int32_t width : {3, 8, 9, 13}) {
    std::string input;
    std::vector<std::int32_t> expected;
    for (std::int32_t i = 0; i < 40 * width; ++i) {
      input += std::to_string(i) + (i % 7 == 0 ? "\n" : " ");
      if (i / width % 2 == 0) {
        expected.push_back(i);
      }
    }
    const int fd = ::memfd_create("input", MFD_CLOEXEC);
    ASSERT_EQ(::write(fd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
    ::lseek(fd, 0, SEEK_SET);
    IntegerReader reader(fd, 100, {}, GetParam());
    console::Values<reading::ThrowOnStop> values(reader, reading::ThrowOnStop{});
    std::vector<std::int32_t> seen;
    values.read_rows(40, width, [&](std::size_t i, const auto& row) {
      if (i % 2 == 0) {
        row.each([&](std::int32_t value) { seen.push_back(value); });
      }
    });
    EXPECT_EQ(seen, expected) << "rows of " << width;
    ::close(fd);
  }
}

}  // namespace
