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
#include <initializer_list>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "console/converters/converter.hpp"
#include "console/input/reader.hpp"
#include "testing/plain_reading.hpp"
#include "testing/random_inputs.hpp"

namespace {

using console::IntegerReader;
using console::converters::Converter;
using plain_reading::Plan;
using plain_reading::Way;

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
  plain_reading::Outcome outcome;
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
    run.outcome = plain_reading::read_by(reader, plan);
    if (!run.outcome.stop.has_value()) {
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
  const auto write_all = [&] {
    for (std::string_view rest = input; !rest.empty();) {
      const ssize_t written = ::write(ends[1], rest.data(), rest.size());
      if (written <= 0) {
        break;  // the reader is gone
      }
      rest.remove_prefix(static_cast<std::size_t>(written));
    }
    ::close(ends[1]);
  };
  // An input that the pipe holds whole is written before the reader starts. A read of a pipe
  // waits for a write that has room to be done, so from a writer that writes it in one call, as
  // the one below does, the reader would get all of it or none: the run is the same, spared a
  // thread. A longer one is written as the reader takes it.
  const int capacity = ::fcntl(ends[1], F_GETPIPE_SZ);
  std::thread writer;
  if (capacity > 0 && input.size() <= static_cast<std::size_t>(capacity)) {
    write_all();
  } else {
    writer = std::thread([&] {
      // A reader that stops early leaves the writer's pipe broken: a failed write, not a signal.
      sigset_t broken_pipe;
      sigemptyset(&broken_pipe);
      sigaddset(&broken_pipe, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &broken_pipe, nullptr);
      write_all();
    });
  }
  Reading run;
  {
    IntegerReader reader(ends[0], block, {}, converter);
    run.outcome = plain_reading::read_by(reader, plan);
  }
  ::close(ends[0]);  // a writer still writing stops
  if (writer.joinable()) {
    writer.join();
  }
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
    run.outcome = plain_reading::read_by(reader, plan);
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
// as many and one more, and the least and greatest of as many rows and one more; records of every
// width that read_by reads, as many as the values fill, half as many and one more, and of four also
// one fewer and one.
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
    plans.push_back({Way::row_min_max, 2, rows, width});
    plans.push_back({Way::row_min_max, 2, rows + 1, width});
  }
  plans.push_back({Way::rows, 2, 3, 0});
  plans.push_back({Way::rows, 2, 3, -4});
  plans.push_back({Way::row_min_max, 2, 3, 0});
  // Records of four, as topsubject's are, with every count and after five values or none; of
  // the other widths, the counts that end the reading at a record's end, inside a record, and
  // inside a batch, after five values (odd widths) or none (even ones).
  for (std::int32_t width = 1; width <= plain_reading::kWidestRecord; ++width) {
    for (const std::int32_t before : {0, 5}) {
      if (width != 4 && before != width % 2 * 5) {
        continue;
      }
      const std::int32_t records = std::max(values - before, 0) / width;
      std::vector<std::int32_t> counts = {records, records + 1, records / 2};
      if (width == 4) {
        counts.insert(counts.end(), {records - 1, 1});
      }
      for (const std::int32_t count : counts) {
        plans.push_back({Way::records, before, std::max(count, 0), width});
      }
    }
  }
  return plans;
}

// The largest piece that a pipe is fed: half of what a pipe usually holds (64 KiB), so that
// one write of it into the empty pipe is taken whole.
constexpr std::size_t kLargestPiece = 32768;

class ReadingEveryWay : public testing::TestWithParam<Converter> {
 protected:
  // Every plan made for the count of input's values in every source, against the plain reading
  // of input.
  static void agrees_on(const std::string& name, std::string_view input,
                        const std::vector<Config>& configs,
                        std::vector<Plan> (*plans_of)(std::int32_t values) = plans_for) {
    const std::vector<plain_reading::Token> tokens = plain_reading::plain_reading(input);
    const auto values = static_cast<std::int32_t>(tokens.size() - 1);
    // Pieces of up to 97 bytes, or of up to a 24th of a longer input: some fifty reads or more
    // split the values and separators of each input at places enough. None larger than a pipe
    // holds: the write of one runs in the reader's own wait, and could not wait for it.
    const std::vector<std::size_t> pieces = piece_ends(
        input.size(), tokens.size(), std::clamp<std::size_t>(input.size() / 24, 97, kLargestPiece));
    for (const Plan& plan : plans_of(values)) {
      std::size_t read_to = 0;
      const plain_reading::Outcome expected =
          plain_reading::expected_outcome(tokens, plan, read_to);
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
        if (config.source == Source::file && !expected.stop.has_value()) {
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
                         testing::ValuesIn(console::converters::runnable().begin(),
                                           console::converters::runnable().end()),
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
    // More than a region of the converters' passes (4 KiB), so that a way of reading that stops
    // partway leaves a batch of records in a region after the first.
    {"short values over two regions", repeated("1 ", 2500)},
};

TEST_P(ReadingEveryWay, AgreesWithThePlainReadingOnEachFixture) {
  for (const Fixture& fixture : kFixtures) {
    agrees_on(fixture.name, fixture.input, kEveryConfig);
  }
}

// Random inputs of a few hundred values, of every kind, each read every way from every source:
// values of every length from one byte to eleven at every place of a chunk and of a block,
// after every layout of separators, and bad values among them; twelve of each layout, with bad
// values and without, six of each other kind.
TEST_P(ReadingEveryWay, AgreesWithThePlainReadingOnRandomInputs) {
  random_inputs::Random random(22);
  for (int round = 0; round < 12; ++round) {
    for (const random_inputs::Kind& kind : random_inputs::kKinds) {
      if (round >= 6 && kind.make != random_inputs::layouts_of_integers &&
          kind.make != random_inputs::layouts_with_bad_values) {
        continue;
      }
      const std::string input = kind.make(random, static_cast<int>(50 + random() % 500));
      std::string name = kind.name;  // appended, not added: GCC 12 warns of a + here
      name += ", input ";
      name += std::to_string(round);
      agrees_on(name, input, kLargeConfig);
    }
  }
}

// Every value one at a time, to the stop.
std::vector<Plan> every_value(std::int32_t values) {
  return {{Way::one_at_a_time, values + 1, 0, 0}};
}

// The reader's stride over records of small widths and of widths about the values of a chunk,
// from a place before a batch or inside one, for some records or to the stop, and records of
// every width as the programs read them, as many as there are.
std::vector<Plan> records_to_the_end(std::int32_t values) {
  std::vector<Plan> plans = {
      {Way::stride, 0, -1, 4},   {Way::stride, 5, -1, 4},  {Way::stride, 5, 1000, 4},
      {Way::stride, 3, 2000, 2}, {Way::stride, 1, 100, 3}, {Way::stride, 0, 500, 7},
      {Way::stride, 2, -1, 63},  {Way::stride, 0, -1, 64}, {Way::stride, 9, 40, 65},
      {Way::stride, 5, 0, 4},
  };
  for (std::int32_t width = 1; width <= plain_reading::kWidestRecord; ++width) {
    const std::int32_t before = width % 3;
    plans.push_back({Way::records, before, std::max(values - before, 0) / width, width});
  }
  return plans;
}

// The least and greatest of long rows, as many as the values fill, and of one row longer than
// the values, which ends at the stop.
std::vector<Plan> long_rows(std::int32_t values) {
  return {{Way::row_min_max, 1, std::max(values - 1, 0) / 1000, 1000},
          {Way::row_min_max, 0, 1, values + 1}};
}

std::vector<Config> from_a_file(std::initializer_list<std::size_t> blocks) {
  std::vector<Config> configs;
  for (const std::size_t block : blocks) {
    configs.push_back({Source::file, block});
  }
  return configs;
}

// Long inputs of every kind, each of many chunks and of more than a large block, read from a
// file in blocks of every size, every value, in records and in long rows.
TEST_P(ReadingEveryWay, AgreesWithThePlainReadingOnLongRandomInputs) {
  random_inputs::Random random(17);
  for (const random_inputs::Kind& kind : random_inputs::kKinds) {
    const std::string input = kind.make(random, 12000);
    ASSERT_GT(input.size(), IntegerReader::kDefaultBlockBytes) << kind.name;
    const std::string name = std::string("long ") + kind.name;
    // Blocks of one and of seven bytes, which cost a read each, take the whole of the values
    // of every length, and the start of each other kind.
    const std::string_view small_blocks_read = kind.make == random_inputs::values_of_every_length
                                                   ? std::string_view(input)
                                                   : std::string_view(input).substr(0, 16384);
    agrees_on(name, small_blocks_read, from_a_file({1, 7}), every_value);
    agrees_on(name, input, from_a_file({63, 64, 65, 97, 100, 127, 4096, 65536}), every_value);
    agrees_on(name, input, from_a_file({64, 97, 4096, 65536}), records_to_the_end);
    agrees_on(name, input, from_a_file({97, 65536}), long_rows);
  }
}

// Every value one at a time, and rows of two.
std::vector<Plan> every_value_and_rows(std::int32_t values) {
  return {{Way::one_at_a_time, values + 1, 0, 0}, {Way::rows, 0, (values + 1) / 2, 2}};
}

// Values longer than the bound on a bad value's read: leading zeros of any number, signed or
// not, are read whole; a value known to be bad before the bound is read to it, and one known
// to be bad only past it is cut short there.
TEST_P(ReadingEveryWay, AgreesWithThePlainReadingOnValuesLongerThanTheBound) {
  constexpr std::size_t kBound = console::ReadFailure::kLongestRead;
  const std::string zeros(kBound + 5, '0');
  const std::vector<Fixture> fixtures = {
      {"leading zeros past the bound", "1 2 " + zeros + "7 -" + zeros + "8\n+" + zeros + zeros +
                                           "9 " + std::string(kBound - 2, '0') + "6 10\n"},
      {"a byte that is no digit past the bound", "1 2 " + zeros + "x 5\n"},
      {"digits past the range, on past the bound", "1 " + std::string(kBound + 5, '3') + "x 5"},
      {"a byte that is no digit before the bound, zeros past it", "1 -00x" + zeros + " 5"},
      {"a bad value of exactly the bound", "1 " + std::string(kBound - 1, '0') + "x 5"},
  };
  const std::vector<Config> configs = {
      {Source::file, 4096}, {Source::file, 65536}, {Source::pipe, 65536}, {Source::pieces, 65536}};
  for (const Fixture& fixture : fixtures) {
    agrees_on(fixture.name, fixture.input, configs, every_value_and_rows);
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
    console::Values<plain_reading::ThrowOnStop> values(reader, plain_reading::ThrowOnStop{});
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

// A row's values are visited once at most, by rows of a fixed width and by those read as they
// are visited alike: where assertions are checked, a second visit stops the caller.
TEST(ReadingRows, VisitsARowOnceAtMost) {
#if defined(NDEBUG)
  GTEST_SKIP() << "assertions are not checked in this build";
#else
  for (const std::int32_t width : {3, 9}) {
    EXPECT_DEATH(
        {
          const int fd = ::memfd_create("input", MFD_CLOEXEC);
          std::string text;
          for (std::int32_t i = 0; i < width; ++i) {
            text += "1 ";
          }
          (void)!::write(fd, text.data(), text.size());
          ::lseek(fd, 0, SEEK_SET);
          IntegerReader reader(fd);
          console::Values<plain_reading::ThrowOnStop> values(reader, plain_reading::ThrowOnStop{});
          values.read_rows(1, width, [](std::size_t /*i*/, const auto& row) {
            row.each([](std::int32_t /*value*/) {});
            row.each([](std::int32_t /*value*/) {});
          });
        },
        "visited once at most")
        << "rows of " << width;
  }
#endif
}

}  // namespace
