// SPDX-License-Identifier: MIT
// Fuzzes the integer reader against a plain reference tokenizer: both must agree on every
// value, and on where and why reading stops, with each converter that this processor can run
// in turn, reading every value or the first of each record of a few. The input reaches the
// reader in packets of sizes drawn from its first byte, so that values and spaces fall across
// every kind of boundary between reads.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "console/converter.hpp"
#include "console/reader.hpp"

namespace {

using console::ReadStatus;

struct Step {
  ReadStatus status = ReadStatus::value;
  std::int32_t value = 0;
  std::int64_t line = 0;
  std::string kept;
  std::size_t length = 0;

  bool operator==(const Step&) const = default;
};

bool is_space(char c) { return std::string_view(" \t\n\v\f\r").find(c) != std::string_view::npos; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The reading of the input that the reader must give, written for clarity over speed.
class Reference {
 public:
  explicit Reference(std::string_view input) : input_(input) {}

  Step next() {
    while (position_ < input_.size() && is_space(input_[position_])) {
      newlines_ += static_cast<int>(input_[position_++] == '\n');
    }
    if (position_ == input_.size()) {
      const bool open_line = !input_.empty() && input_.back() != '\n';
      return {ReadStatus::end_of_input, 0, std::max<std::int64_t>(1, newlines_ + open_line), "", 0};
    }
    const std::size_t start = position_;
    while (position_ < input_.size() && !is_space(input_[position_])) {
      ++position_;
    }
    const std::string_view token = input_.substr(start, position_ - start);
    // One sign at most; from_chars takes a minus but not a plus.
    const bool signed_token = token.front() == '+' || token.front() == '-';
    const std::string_view digits = token.substr(signed_token ? 1 : 0);
    const std::string_view number = token.substr(token.front() == '+' ? 1 : 0);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), is_digit)) {
      return bad(ReadStatus::not_an_integer, token);
    }
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error == std::errc::result_out_of_range) {
      return bad(ReadStatus::out_of_range, token);
    }
    if (error != std::errc() || end != number.data() + number.size()) {
      std::abort();  // the reference itself is wrong
    }
    return {ReadStatus::value, value, 0, "", 0};
  }

 private:
  [[nodiscard]] Step bad(ReadStatus status, std::string_view token) const {
    const auto kept = token.substr(0, console::ReadProblem::kShownBytes);
    return {status, 0, newlines_ + 1, std::string(kept), token.size()};
  }

  std::string_view input_;
  std::size_t position_ = 0;
  std::int64_t newlines_ = 0;
};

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

void report(const char* who, const Step& step) {
  std::fprintf(stderr, "%s: status %d value %d line %lld length %zu kept \"%s\"\n", who,
               static_cast<int>(step.status), step.value, static_cast<long long>(step.line),
               step.length, step.kept.c_str());
}

// The reader with one converter against the reference, on the whole input; with an every
// of more than 1, as for records of that many values of which only the first is used.
void compare(std::string_view input, unsigned seed, std::uint32_t every,
             console::batch::Converter converter) {
  const int fd = packets_of(input, seed);
  {
    console::IntegerReader reader(fd, console::IntegerReader::kDefaultBlockBytes, {}, converter);
    reader.keep_first_of(every);
    Reference reference(input);
    for (std::uint32_t dropped = every - 1;; dropped = 0) {
      const console::ReadResult got = reader.next();
      Step expected = reference.next();
      for (; dropped < every - 1 && expected.status == ReadStatus::value; ++dropped) {
        expected = reference.next();
      }
      Step step{got.status, got.value, 0, "", 0};
      if (got.status != ReadStatus::value) {
        step.line = reader.problem().line;
        if (got.status == ReadStatus::not_an_integer || got.status == ReadStatus::out_of_range) {
          step.kept = std::string(reader.problem().text());
          step.length = reader.problem().length;
        }
      }
      if (!(step == expected)) {
        std::fprintf(stderr, "converter %.*s\n", static_cast<int>(converter.name.size()),
                     converter.name.data());
        report("reader", step);
        report("reference", expected);
        std::abort();
      }
      if (got.status != ReadStatus::value) {
        break;
      }
    }
  }
  ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 8192) {
    return 0;
  }
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  // The two high bits of the first byte give the records' width, from one to four.
  const std::uint32_t every = 1 + (data[0] >> 6U);
  for (const console::batch::Converter& converter : console::batch::converters()) {
    compare(input, data[0], every, converter);
  }
  return 0;
}
