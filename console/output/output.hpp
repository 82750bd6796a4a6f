// SPDX-License-Identifier: MIT
// Buffered output to a file descriptor: Integers, single characters and short texts are put in
// a block on the heap and written a block at a time, and whenever the owner asks (before it
// waits for input, before a message, at the end). The block is made at the first write, so
// that making an Output cannot fail.
//
// A failed write calls OnError with the errno, which is not to return: the console layer's stops
// the program with its message, and a test's throws. What is pending then is dropped, so that
// stopping, which writes what is pending, does not fail again.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "console/cache_line.hpp"
#include "console/output/decimal.hpp"
#include "console/ready.hpp"

namespace console {

// The system's write, which a test may replace with one that writes less or is interrupted.
struct SystemWrite {
  ssize_t operator()(int fd, const char* data, std::size_t size) const {
    return ::write(fd, data, size);
  }
};

// Writes all of data, retrying after interruptions and short writes, and waiting where a
// non-blocking descriptor has no room yet; 0 or the errno.
template <class Write = SystemWrite>
int write_all(int fd, std::string_view data, Write write = {}) {
  while (!data.empty()) {
    const ssize_t written = write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      if (errno == EAGAIN) {
        if (const int error = wait_until_ready(fd, POLLOUT); error != 0) {
          return error;
        }
        continue;
      }
      return errno;
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

// A text of up to kLongest bytes, made once and copied whole with one store of a fixed
// size wherever it is written: the end of a line that is the same for many lines. Only a text
// that fits makes one, so that every copy is the whole text.
class ShortText {
 public:
  static constexpr std::size_t kLongest = 32;

  // The text, or nothing where it is longer than kLongest.
  [[nodiscard]] static std::optional<ShortText> of(std::string_view text) {
    if (text.size() > kLongest) {
      return std::nullopt;
    }
    return ShortText(text);
  }

  // Copies the text to out, which has room for kLongest bytes, and returns its end. Four bytes
  // where they hold it (a table line's end of three cells is "0 \n"), two words where they do,
  // which the compiler keeps in registers over a run of lines (bytes it loads again after every
  // store, which may have changed them), else all the room: short stores are quicker where
  // others follow closely.
  [[gnu::always_inline]] char* put(char* out) const {
    if (size_ <= 4) [[likely]] {
      std::memcpy(out, bytes_.data(), 4);
    } else if (size_ <= 2 * sizeof(std::uint64_t)) {
      std::array<std::uint64_t, 2> words{};
      std::memcpy(words.data(), bytes_.data(), sizeof words);
      std::memcpy(out, words.data(), sizeof words[0]);
      std::memcpy(out + sizeof words[0], &words[1], sizeof words[1]);
    } else {
      std::memcpy(out, bytes_.data(), kLongest);
    }
    return out + size_;
  }

 private:
  explicit ShortText(std::string_view text) : size_(text.size()) {
    std::memcpy(bytes_.data(), text.data(), text.size());
  }

  std::array<char, kLongest> bytes_{};
  std::size_t size_;
};

// An Integer known to be short (is_short_decimal): written with one copy and no test of its
// length, for a run of values that was checked at once.
struct ShortDecimal {
  std::int32_t value;
};

// A short Integer and kEnd after it, the end of its line, in one copy (write_short_decimal_and).
template <LineEnd kEnd>
struct ShortDecimalThen {
  std::int32_t value;
};

template <class Item>
inline constexpr bool kIsShortDecimalThen = false;
template <LineEnd kEnd>
inline constexpr bool kIsShortDecimalThen<ShortDecimalThen<kEnd>> = true;

template <class OnError, class Write = SystemWrite>
class Output {
 public:
  static constexpr std::size_t kBlockBytes = std::size_t{64} * 1024;
  // Room after the block for one write of a few items, so that a write checks for room once.
  static constexpr std::size_t kSlackBytes = 64;

  Output(int fd, OnError on_error, Write write = {})
      : fd_(fd), on_error_(on_error), write_(write) {}

  // Writes Integers, single characters and short texts, in order. Always inlined: it is a few
  // stores, which a call would cost more than.
  template <class... Items>
  [[gnu::always_inline]] void write(const Items&... items) {
    static_assert((kLongest<Items> + ...) + kDecimalOverwrite <= kSlackBytes,
                  "too much for one write");
    if (end_ >= limit_) [[unlikely]] {
      make_room();
    }
    // The output pointer is passed along rather than kept in end_: the bytes stored may alias
    // anything, so the compiler would otherwise store end_ and load it again around each.
    end_ = put_all(end_, items...);
  }

  // Writes count lines, line(k) giving the items of line k, from 0 on, as a std::tuple of
  // what write() takes. The lines are put a run at a time, as many as the block has room for,
  // with the block's end held in a register: a write() for each line stores it and loads it
  // again, with the block's limit, around every line, since the bytes stored may alias them.
  template <class Line>
  void write_lines(std::size_t count, Line line) {
    using Items = decltype(line(std::size_t{0}));
    constexpr std::size_t kLongestLine = longest_of(static_cast<const Items*>(nullptr));
    static_assert(kLongestLine + kDecimalOverwrite <= kSlackBytes, "too much for one line");
    std::size_t k = 0;
    while (k < count) {
      if (end_ >= limit_) [[unlikely]] {
        make_room();
      }
      // Each line of the run starts at limit_ at the latest, with the slack after it.
      const std::size_t room = static_cast<std::size_t>(limit_ - end_) / kLongestLine + 1;
      const std::size_t last = k + std::min(room, count - k);
      char* out = end_;
      // Eight lines a round: a line of two short numbers is about eight instructions, and each
      // round three more.
#pragma GCC unroll 8
      for (; k < last; ++k) {
        out = std::apply([out](const auto&... items) { return put_all(out, items...); }, line(k));
      }
      end_ = out;
    }
  }

  // Writes text count times; nothing when count is 0 or less. Each block is filled by copying
  // what is already in it, doubling each time; once a block is full of copies from its start,
  // it is written again as it is for as long as as many copies are left. text is at most
  // kSlackBytes long: its first copy goes where a block may have no more room than the slack
  // after it.
  void write_repeated(std::string_view text, std::int64_t count) {
    assert(text.size() <= kSlackBytes);
    const auto size = static_cast<std::int64_t>(text.size());
    if (size == 0) {
      return;
    }
    while (count > 0) {
      if (end_ >= limit_) {
        make_room();
      }
      const char* const first = end_;
      std::memcpy(end_, text.data(), text.size());  // fits in the slack after the block
      end_ += size;
      --count;
      for (;;) {
        const std::int64_t room = (limit_ - end_) / size;
        const std::int64_t copies = std::min({count, room, (end_ - first) / size});
        if (copies <= 0) {
          break;
        }
        std::memcpy(end_, first, static_cast<std::size_t>(copies * size));
        end_ += copies * size;
        count -= copies;
      }
      if (first == block_.get()) {
        // Written, the block still holds the copies: the next ones are a part of them.
        const std::int64_t in_block = (end_ - first) / size;
        while (count > 0) {
          flush();
          const std::int64_t copies = std::min(count, in_block);
          end_ += copies * size;
          count -= copies;
        }
      }
    }
  }

  // Writes what is pending. Out of line: once a block, and the loops that write stay small.
  [[gnu::noinline]] void flush() {
    if (!block_) {
      return;
    }
    const std::string_view pending(block_.get(), static_cast<std::size_t>(end_ - block_.get()));
    end_ = block_.get();
    if (pending.empty() || failed_) {
      return;
    }
    if (const int error = write_all(fd_, pending, write_); error != 0) {
      failed_ = true;
      on_error_(error);
    }
  }

 private:
  // Room for the next write: the block emptied, or made at the first write. A failure to make
  // it stops the program before anything is changed, so flush() finds no block and writes
  // nothing.
  [[gnu::noinline]] void make_room() {
    if (block_) {
      flush();
      return;
    }
    block_ = cache_line_array<char>(kBlockBytes + kSlackBytes);
    end_ = block_.get();
    limit_ = end_ + kBlockBytes;
  }

  template <class Item>
  static constexpr std::size_t kLongest =
      std::is_same_v<Item, char>           ? 1
      : std::is_same_v<Item, ShortText>    ? ShortText::kLongest
      : std::is_same_v<Item, ShortDecimal> ? std::size_t{4}  // "-999"
      : kIsShortDecimalThen<Item>          ? std::size_t{8}
                                           : kLongestDecimal;

  template <class... Items>
  static constexpr std::size_t longest_of(const std::tuple<Items...>* /*line*/) {
    return (kLongest<std::remove_cvref_t<Items>> + ...);
  }

  [[gnu::always_inline]] static char* put_all(char* out) { return out; }

  // An Integer followed by a blank or a line feed is written with it: the compiler sees which
  // character follows and keeps only one of the ways.
  template <class Number, class... Rest>
  requires std::is_same_v<Number, std::int32_t> || std::is_same_v<Number, ShortDecimal>
  [[gnu::always_inline]] static char* put_all(char* out, Number number, char c,
                                              const Rest&... rest) {
    if (c == ' ') {
      out = put_and<' '>(out, number);
    } else if (c == '\n') {
      out = put_and<'\n'>(out, number);
    } else {
      out = put(put(out, number), c);
    }
    return put_all(out, rest...);
  }

  template <class First, class... Rest>
  [[gnu::always_inline]] static char* put_all(char* out, const First& first, const Rest&... rest) {
    return put_all(put(out, first), rest...);
  }

  [[gnu::always_inline]] static char* put(char* out, std::int32_t value) {
    return write_decimal(out, value);
  }
  [[gnu::always_inline]] static char* put(char* out, char c) {
    *out = c;
    return out + 1;
  }
  [[gnu::always_inline]] static char* put(char* out, const ShortText& text) {
    return text.put(out);
  }
  [[gnu::always_inline]] static char* put(char* out, ShortDecimal item) {
    return write_short_decimal(out, item.value);
  }
  template <LineEnd kEnd>
  [[gnu::always_inline]] static char* put(char* out, ShortDecimalThen<kEnd> item) {
    return write_short_decimal_and<kEnd>(out, item.value);
  }
  template <char kAfter>
  [[gnu::always_inline]] static char* put_and(char* out, std::int32_t value) {
    return write_decimal_and<kAfter>(out, value);
  }
  template <char kAfter>
  [[gnu::always_inline]] static char* put_and(char* out, ShortDecimal item) {
    return write_short_decimal_and<kAfter>(out, item.value);
  }

  int fd_;
  OnError on_error_;
  [[no_unique_address]] Write write_;
  CacheLineArray<char> block_;  // on a cache line, as the input's block is
  // The end of what the block holds, and where the block ends, past which a write makes room
  // first; both null until the block is made, so that the first write makes it.
  char* end_ = nullptr;
  char* limit_ = nullptr;
  bool failed_ = false;
};

}  // namespace console
