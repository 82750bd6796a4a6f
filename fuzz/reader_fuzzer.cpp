// SPDX-License-Identifier: MIT
// Fuzzes the integer reader against the plain reading of the same input
// (testing/plain_reading.hpp): with each converter that this processor can run in turn, each way of
// reading of Values (one value at a time, rows of a width, the least and greatest of
// each such row, the first value of each record of one to eight, as Values::read_records reads
// them) and the reader's own stride over records of one to 64 values must hand out the same values
// and stop at the same place for the same reason. The first two bytes choose the way; the input
// reaches the reader in packets of sizes drawn from them, so that values and separators fall across
// every kind of boundary between reads, and once more from a file, which must be left at the offset
// just past the last value read.
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "console/converters/converter.hpp"
#include "console/input/reader.hpp"
#include "testing/plain_reading.hpp"

namespace {

// Sends the input as up to 32 packets of a socket that keeps packet boundaries, so that every
// read of the reader returns exactly one packet.
int packets_of(std::string_view input, unsigned seed) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
    std::abort();
  }
  std::uint32_t state = seed * 2654435761U + 1;
  while (!input.empty()) {
    state = state * 1103515245U + 12345U;
    const std::size_t limit = (seed & 1U) ? 16 : 512;
    std::size_t size = 1 + (state >> 8U) % limit;
    if (input.size() / size > 31) {
      size = input.size() / 31 + 1;  // keeps the packets few enough for the socket's buffer
    }
    size = std::min(size, input.size());
    if (::write(ends[0], input.data(), size) != static_cast<ssize_t>(size)) {
      std::abort();
    }
    input.remove_prefix(size);
  }
  ::close(ends[0]);
  return ends[1];
}

// A file that reads back the input.
int file_of(std::string_view input) {
  const int fd = ::memfd_create("input", MFD_CLOEXEC);
  if (fd < 0 || ::write(fd, input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
    std::abort();
  }
  ::lseek(fd, 0, SEEK_SET);
  return fd;
}

[[noreturn]] void report(std::string_view what, const plain_reading::Plan& plan,
                         console::converters::Converter converter, const std::string& got,
                         const std::string& expected) {
  std::fprintf(stderr, "%.*s, converter %.*s, %s\n  reader:    %s\n  reference: %s\n",
               static_cast<int>(what.size()), what.data(), static_cast<int>(converter.name.size()),
               converter.name.data(), plain_reading::describe(plan).c_str(), got.c_str(),
               expected.c_str());
  std::abort();
}

// The plan drawn from the first two bytes: a way, a width of 0 to 15 for rows (their values, or,
// with bit 6 of the first byte, their least and greatest), of 1 to 8 for records and of 1 to 64
// for the stride, up to seven values one at a time first, and as many rows or records as the
// values fill, or one more; the stride over records to the stop, or over as many as the values
// fill and then every value.
plain_reading::Plan plan_of(std::uint8_t way_byte, std::uint8_t count_byte, std::int32_t values) {
  const auto bits = [](unsigned byte, unsigned shift, unsigned mask) {
    return static_cast<std::int32_t>((byte >> shift) & mask);
  };
  plain_reading::Plan plan;
  plan.way = static_cast<plain_reading::Way>(bits(way_byte, 0, 3));
  if (plan.way == plain_reading::Way::one_at_a_time) {
    plan.before = values - 1 + bits(count_byte, 0, 255) % 3;
    return plan;
  }
  plan.before = bits(count_byte, 0, 7);
  switch (plan.way) {
    case plain_reading::Way::rows:
      plan.width = bits(way_byte, 2, 15);
      if (bits(way_byte, 6, 1) != 0) {
        plan.way = plain_reading::Way::row_min_max;
      }
      break;
    case plain_reading::Way::records:
      plan.width = 1 + bits(way_byte, 2, 7);
      break;
    default:
      plan.width = 1 + bits(way_byte, 2, 63);
  }
  const std::int32_t rest = std::max(values - plan.before, 0);
  plan.count = (plan.width == 0 ? 3 : rest / plan.width) + bits(count_byte, 3, 1);
  if (plan.way == plain_reading::Way::stride && bits(count_byte, 4, 1) != 0) {
    plan.count = -1;
  }
  return plan;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size > 8192) {
    return 0;
  }
  const std::string_view input(reinterpret_cast<const char*>(data) + 2, size - 2);
  const std::vector<plain_reading::Token> tokens = plain_reading::plain_reading(input);
  const plain_reading::Plan plan =
      plan_of(data[0], data[1], static_cast<std::int32_t>(tokens.size() - 1));
  std::size_t read_to = 0;
  const plain_reading::Outcome expected = plain_reading::expected_outcome(tokens, plan, read_to);
  for (const console::converters::Converter& converter : console::converters::runnable()) {
    const int packets = packets_of(input, data[0] ^ (data[1] << 8U));
    {
      console::IntegerReader reader(packets, console::IntegerReader::kDefaultBlockBytes, {},
                                    converter);
      if (const plain_reading::Outcome got = plain_reading::read_by(reader, plan);
          !(got == expected)) {
        report("in packets", plan, converter, plain_reading::describe(got),
               plain_reading::describe(expected));
      }
    }
    ::close(packets);
    const int file = file_of(input);
    {
      console::IntegerReader reader(file, (data[1] & 16U) ? 64 : 65536, {}, converter);
      if (const plain_reading::Outcome got = plain_reading::read_by(reader, plan);
          !(got == expected)) {
        report("from a file", plan, converter, plain_reading::describe(got),
               plain_reading::describe(expected));
      }
      if (!expected.stop.has_value()) {
        reader.give_back_unread();
        if (const auto offset = static_cast<std::size_t>(::lseek(file, 0, SEEK_CUR));
            offset != read_to) {
          report("offset left on a file", plan, converter, std::to_string(offset),
                 std::to_string(read_to));
        }
      }
    }
    ::close(file);
  }
  return 0;
}
