// Reading whitespace-separated Integers from a file descriptor, a large block at a time.
//
// A value is a maximal run of bytes other than blank, tab, line feed, vertical tab, form feed
// and carriage return. It is valid when it is an optional sign and one or more ASCII digits
// within the range of std::int32_t; leading zeros are allowed. The reader never asks the
// system for more bytes once it holds the whole of the value it was asked for, so a program
// that has read its last value ends without waiting for, or looking at, what follows.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace console {

enum class ReadStatus : std::uint8_t {
  value,           // a valid Integer was read
  end_of_input,    // the input ended where a value was expected
  not_an_integer,  // a run of bytes that is not a sign and digits
  out_of_range,    // sign and digits, but outside the range of std::int32_t
  read_error,      // the system refused to read; ReadProblem::error holds errno
};

struct ReadResult {
  std::int32_t value;
  ReadStatus status;
};

// What the reader knows about the place where it last stopped, for the message that reports it.
struct ReadProblem {
  static constexpr std::size_t kShownBytes = 40;

  std::int64_t line = 0;   // line of the bad value, or of the end of input, counted from 1
  std::size_t length = 0;  // full length of the bad value; only its first bytes are kept
  int error = 0;           // errno of a failed read
  char kept[kShownBytes] = {};

  [[nodiscard]] std::string_view text() const { return {kept, std::min(length, kShownBytes)}; }
  [[nodiscard]] bool shortened() const { return length > kShownBytes; }
};

[[gnu::always_inline]] inline bool is_space(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte == ' ' || static_cast<unsigned char>(byte - '\t') <= '\r' - '\t';
}

// The value of a digit, or 10 or more for any other byte.
[[gnu::always_inline]] inline unsigned digit_value(char c) {
  return static_cast<unsigned char>(static_cast<unsigned char>(c) - '0');
}

// The magnitude of INT32_MIN; a positive value may go one below it.
inline constexpr std::uint64_t kLargestMagnitude = 2147483648U;

// Checks a value one byte at a time. It handles every value the fast path declines: values
// split across blocks, long runs of leading zeros, and every kind of bad value. Its memory is
// fixed whatever the length of the value.
class ValueScan {
 public:
  explicit ValueScan(ReadProblem& problem) : problem_(problem) { problem_.length = 0; }

  void feed(char c) {
    if (problem_.length < ReadProblem::kShownBytes) {
      problem_.kept[problem_.length] = c;
    }
    const bool first = problem_.length++ == 0;
    if (first && (c == '-' || c == '+')) {
      negative_ = c == '-';
    } else if (const unsigned digit = digit_value(c); digit < 10) {
      has_digit_ = true;
      // Saturates just past the range, so that no run of digits can overflow.
      magnitude_ = std::min(magnitude_ * 10 + digit, kLargestMagnitude + 1);
    } else {
      has_other_ = true;
    }
  }

  [[nodiscard]] ReadResult finish() const {
    if (has_other_ || !has_digit_) {
      return {0, ReadStatus::not_an_integer};
    }
    if (magnitude_ > kLargestMagnitude - (negative_ ? 0 : 1)) {
      return {0, ReadStatus::out_of_range};
    }
    return {to_integer(magnitude_, negative_), ReadStatus::value};
  }

  // Two's complement negation in unsigned arithmetic, so that INT32_MIN needs no special case.
  static std::int32_t to_integer(std::uint64_t magnitude, bool negative) {
    const auto low = static_cast<std::uint32_t>(magnitude);
    return static_cast<std::int32_t>(negative ? 0U - low : low);
  }

 private:
  ReadProblem& problem_;
  std::uint64_t magnitude_ = 0;
  bool negative_ = false;
  bool has_digit_ = false;
  bool has_other_ = false;
};

class IntegerReader {
 public:
  static constexpr std::size_t kDefaultBlockBytes = 128 * 1024;
  // Bytes kept after the data of a block: the first holds a sentinel that is neither a space
  // nor a digit, so that the scanning loops stop at the end of the data without a bounds check.
  static constexpr std::size_t kSlackBytes = 64;

  // before_wait runs before every read from the descriptor, which may block.
  explicit IntegerReader(int fd, std::size_t block_bytes = kDefaultBlockBytes,
                         std::function<void()> before_wait = {})
      : fd_(fd),
        block_bytes_(std::max<std::size_t>(block_bytes, 1)),
        block_(std::make_unique<char[]>(block_bytes_ + kSlackBytes)),
        position_(block_.get()),
        end_(block_.get()),
        before_wait_(std::move(before_wait)) {
    *end_ = '\0';
  }

  // The next value, or why there is none. After anything other than a value, the reader is
  // not to be asked again.
  ReadResult next() {
    const char* start = position_;
    while (is_space(*start)) {
      ++start;
    }
    if (start == end_) [[unlikely]] {
      start = start_in_later_block();
      if (start == nullptr) {
        return end_result();
      }
    }
    return value_at(start);
  }

  [[nodiscard]] const ReadProblem& problem() const { return problem_; }

 private:
  // The common case: a value of at most ten digits that ends inside the block.
  [[gnu::always_inline]] ReadResult value_at(const char* start) {
    const char* cursor = start;
    const bool negative = *cursor == '-';
    cursor += static_cast<int>(negative || *cursor == '+');
    const char* const digits = cursor;
    const char* const limit = digits + 10;
    std::uint64_t magnitude = 0;
    unsigned digit = 0;
    while (cursor != limit && (digit = digit_value(*cursor)) < 10) {
      magnitude = magnitude * 10 + digit;
      ++cursor;
    }
    if (cursor == digits || cursor == end_ || !is_space(*cursor) ||
        magnitude > kLargestMagnitude - (negative ? 0 : 1)) [[unlikely]] {
      return scan_from(start);
    }
    position_ = cursor + 1;
    return {ValueScan::to_integer(magnitude, negative), ReadStatus::value};
  }

  // Skips whitespace through as many blocks as it takes; null at the end of input.
  [[gnu::noinline]] const char* start_in_later_block() {
    while (refill()) {
      const char* start = position_;
      while (is_space(*start)) {
        ++start;
      }
      if (start != end_) {
        return start;
      }
    }
    return nullptr;
  }

  [[gnu::noinline]] ReadResult scan_from(const char* start) {
    ValueScan scan(problem_);
    std::int64_t line = 0;  // counted only when needed, or before the value's block is replaced
    const char* cursor = start;
    for (;;) {
      while (cursor != end_ && !is_space(*cursor)) {
        scan.feed(*cursor++);
      }
      if (cursor != end_) {
        position_ = cursor + 1;
        break;
      }
      if (line == 0) {
        line = line_of(start);
      }
      if (!refill()) {
        if (problem_.error != 0) {
          problem_.line = line;
          return {0, ReadStatus::read_error};
        }
        break;  // the end of input ends the value
      }
      cursor = position_;
    }
    const ReadResult result = scan.finish();
    if (result.status != ReadStatus::value) {
      problem_.line = line != 0 ? line : line_of(start);
    }
    return result;
  }

  [[gnu::noinline]] ReadResult end_result() {
    if (problem_.error != 0) {
      return {0, ReadStatus::read_error};
    }
    // A final line feed ends the last line rather than starting another.
    problem_.line = std::max<std::int64_t>(1, lines_before_block_ + (last_byte_ == '\n' ? 0 : 1));
    problem_.length = 0;
    return {0, ReadStatus::end_of_input};
  }

  [[nodiscard]] std::int64_t line_of(const char* place) const {
    return lines_before_block_ + std::count(static_cast<const char*>(block_.get()), place, '\n') + 1;
  }

  // Replaces the block with the next bytes of input; false at the end of input or on error.
  bool refill() {
    char* const block = block_.get();
    if (end_ != block) {
      lines_before_block_ += std::count(block, end_, '\n');
      last_byte_ = end_[-1];
    }
    position_ = end_ = block;
    *end_ = '\0';
    if (at_end_ || problem_.error != 0) {
      return false;
    }
    if (before_wait_) {
      before_wait_();
    }
    for (;;) {
      const ssize_t got = ::read(fd_, block, block_bytes_);
      if (got > 0) {
        end_ = block + got;
        *end_ = '\0';
        return true;
      }
      if (got == 0) {
        at_end_ = true;
        return false;
      }
      if (errno != EINTR) {
        problem_.error = errno;
        return false;
      }
    }
  }

  int fd_;
  std::size_t block_bytes_;
  std::unique_ptr<char[]> block_;
  const char* position_;  // first byte not yet looked at
  char* end_;             // end of the data in the block; holds the sentinel
  std::function<void()> before_wait_;
  std::int64_t lines_before_block_ = 0;
  char last_byte_ = '\n';
  bool at_end_ = false;
  ReadProblem problem_;
};

}  // namespace console
