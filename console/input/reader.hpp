// SPDX-License-Identifier: MIT
// Reading whitespace-separated Integers from a file descriptor, a large block at a time.
//
// A value is a maximal run of bytes other than blank, tab, line feed, vertical tab, form feed
// and carriage return. It is valid when it is an optional sign and one or more ASCII digits
// within the range of std::int32_t; leading zeros are allowed. The reader never asks the
// system for more bytes once it holds the whole of the value it was asked for, so a program
// that has read its last value ends without waiting for, or looking at, what follows. A value
// is read as far as it goes while it may still be valid (a sign and digits within the range:
// leading zeros of any number), in fixed memory; once it is known to be bad, it is read to its
// end, so that its length can be told, but no further than ReadFailure::kLongestRead bytes:
// input that never ends and holds no value cannot keep the reader busy.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "console/converters/bytes.hpp"
#include "console/converters/converter.hpp"
#include "console/input/batch.hpp"
#include "console/input/block.hpp"

namespace console {

// Why a read gave no value.
enum class ReadStatus : std::uint8_t {
  end_of_input,    // the input ended where a value was expected
  not_an_integer,  // a run of bytes that is not a sign and digits
  out_of_range,    // sign and digits, but outside the range of std::int32_t
  read_error,      // the system refused to read
};

// Why a read gave no value, and where: what the message that reports it tells.
struct ReadFailure {
  static constexpr std::size_t kShownBytes = 40;
  // How far a value known to be bad is read: plenty for any text that was meant as a number,
  // and the bound on the time spent on one that goes on for ever (rowminmax < /dev/zero).
  static constexpr std::size_t kLongestRead = std::size_t{1} << 20U;

  ReadStatus status = ReadStatus::end_of_input;
  // The line of the bad value, of the end of input, or of the value that a failed read cut,
  // counted from 1; 0 for a read that failed between values.
  std::int64_t line = 0;
  // For a bad value: its full length, of which only the first bytes are kept; kLongestRead + 1
  // for one longer than that, which a bad one is not read past.
  std::size_t length = 0;
  int error = 0;  // for a failed read: errno
  char kept[kShownBytes] = {};

  [[nodiscard]] std::string_view text() const { return {kept, std::min(length, kShownBytes)}; }
  [[nodiscard]] bool cut_short() const { return length > kLongestRead; }
};

// A value, or why there is none and where. The failure is the reader's, and holds until the
// reader is asked again (which it is not to be after a failure) or is gone.
struct ReadResult {
  std::int32_t value = 0;
  const ReadFailure* failure = nullptr;  // null for a value

  [[nodiscard]] bool is_value() const { return failure == nullptr; }
};

// Checks a value one byte at a time. It handles every value the fast path declines: values
// split across blocks, long runs of leading zeros, and every kind of bad value. Its memory is
// fixed whatever the length of the value: the length counts no further than one byte past the
// bound, so that it cannot wrap round on a value of leading zeros longer than a std::size_t
// counts (4 GiB where it has 32 bits). What it read of a bad value goes into the failure given.
class ValueScan {
 public:
  explicit ValueScan(ReadFailure& failure) : failure_(failure) { failure_.length = 0; }

  void feed(char c) {
    if (failure_.length < ReadFailure::kShownBytes) {
      failure_.kept[failure_.length] = c;
    }
    const bool first = failure_.length == 0;
    failure_.length += static_cast<std::size_t>(failure_.length <= ReadFailure::kLongestRead);
    if (first && (c == '-' || c == '+')) {
      negative_ = c == '-';
    } else if (const unsigned digit = bytes::digit_value(c); digit < 10) {
      has_digit_ = true;
      // Saturates just past the range, so that no run of digits can overflow.
      magnitude_ = std::min(magnitude_ * 10 + digit, bytes::kLargestMagnitude + 1);
    } else {
      has_other_ = true;
    }
  }

  // Whether no more bytes can make the value fed so far valid: a byte that is neither a digit
  // nor a leading sign, or digits past the range.
  [[nodiscard]] bool known_bad() const {
    return has_other_ || magnitude_ > bytes::kLargestMagnitude;
  }

  // Whether the value fed so far is cut short at the bound: bad already.
  [[nodiscard]] bool cut_short() const { return failure_.cut_short(); }
  [[nodiscard]] std::size_t length() const { return failure_.length; }

  // Whether the value fed so far is an Integer: then value() is it; otherwise, why not. One cut
  // short is out of range if it is digits so far.
  [[nodiscard]] bool valid() const {
    return !has_other_ && has_digit_ && bytes::in_integer_range(magnitude_, negative_);
  }
  [[nodiscard]] std::int32_t value() const { return bytes::integer_of(magnitude_, negative_); }
  [[nodiscard]] ReadStatus why_not() const {
    return has_other_ || !has_digit_ ? ReadStatus::not_an_integer : ReadStatus::out_of_range;
  }

 private:
  ReadFailure& failure_;
  std::uint64_t magnitude_ = 0;
  bool negative_ = false;
  bool has_digit_ = false;
  bool has_other_ = false;
};

// The reader looks at its block 64 bytes at a time. For each such chunk it makes two masks:
// the bytes where a value starts and the separators where one ends. The k-th start pairs with the
// k-th end, so finding a value is a count of trailing zeros, and consuming it clears the
// lowest bit of each mask: no loop over the bytes of a value and no branch on its length.
//
// Most chunks hold nothing but separators, digits and minus signs, in values of at most eleven
// bytes. The reader converts all the values of a run of such chunks at once, several at a
// time with vector instructions (the batch), and hands them out from there; it takes any other
// chunk value by value, and any value it cannot take at a glance one byte at a time. For a
// program that uses only the first field of each record, it converts only those and checks the
// others (keep_first_of).
class IntegerReader {
 public:
  static constexpr std::size_t kDefaultBlockBytes = std::size_t{64} * 1024;
  static constexpr std::size_t kChunkBytes = converters::kChunkBytes;  // one bit of a mask each

  // before_wait runs before every read from the descriptor, which may block; converter is
  // the one that converts runs of plain chunks. The reader takes memory at its first read.
  explicit IntegerReader(int fd, std::size_t block_bytes = kDefaultBlockBytes,
                         std::function<void()> before_wait = {},
                         converters::Converter converter = converters::best_converter())
      : block_(fd, block_bytes, std::move(before_wait), converter.count_newlines),
        last_end_(block_.data()),
        chunk_(block_.data()),
        converter_(converter) {}

  IntegerReader(const IntegerReader&) = delete;
  IntegerReader& operator=(const IntegerReader&) = delete;
  IntegerReader(IntegerReader&&) = delete;
  IntegerReader& operator=(IntegerReader&&) = delete;
  ~IntegerReader() = default;

  // The next value, or why there is none. After anything other than a value, the reader is
  // not to be asked again: the failure it gave is the reader's own, and holds only until then
  // (builds with assertions check it).
  ReadResult next() {
    assert(!gave_no_value_ && "a reader that gave anything but a value is not asked again");
    if (batch_.has_next()) [[likely]] {
      return {batch_.take_next()};
    }
    const ReadResult result = next_unbatched();
#if !defined(NDEBUG)
    gave_no_value_ = !result.is_value();
#endif
    return result;
  }

  // The values that the reader has converted ahead of next(), for a way of reading to take a
  // run at a time; next() goes on after the last one taken.
  ValuesAtHand& batch() { return batch_; }

  // From here on, next() hands out only the first of each every values: the others are read
  // and checked as every value is, but neither converted nor handed out: for a program that
  // uses one field of records of every values. The batch holds the values kept. keep_all() ends it.
  void keep_first_of(std::uint32_t every) {
    leave_batch();
    stride_ = {std::max<std::uint32_t>(every, 1), 0};
  }

  // Reads the values that are still to be dropped before the next one kept, the rest of the
  // last record, and from there on hands out every value again. A value when they are all
  // Integers; otherwise why not, as next() tells it.
  ReadResult keep_all() {
    leave_batch();
    std::uint32_t rest = stride_.skip;
    stride_ = {1, 0};
    for (; rest != 0; --rest) {
      if (const ReadResult result = next(); !result.is_value()) {
        return result;
      }
    }
    return {};
  }

  [[nodiscard]] converters::Converter converter() const { return converter_; }

  // Leaves a file or block device that the reader reads from just past the last value that it
  // handed out, at the separator that ended it, so that the rest is there for whoever reads next.
  // The reader reads ahead a block at a time, so only a descriptor that can be sought gets it.
  // After a read that failed, which leaves no such place, the descriptor is left as it is.
  void give_back_unread() {
    if (!failed_) {
      block_.give_back_after(end_of_last_value());
    }
  }

 private:
  // The value of the lowest start and the lowest end; every end has a start before it.
  [[gnu::always_inline]] ReadResult take_value() {
    const char* const start = chunk_ + lowest_bit(starts_);
    const char* const end = chunk_ + lowest_bit(ends_);
    starts_ &= starts_ - 1;
    ends_ &= ends_ - 1;
    last_end_ = end;
    return value_of(start, end);
  }

  // The place of the lowest set bit of a mask that has one. Unlike std::countr_zero, it needs
  // no answer for zero, which spares the fast path a test and a conditional move.
  [[gnu::always_inline]] static std::ptrdiff_t lowest_bit(std::uint64_t mask) {
    return static_cast<std::ptrdiff_t>(__builtin_ctzll(mask));
  }

  // A value of one to eight digits, with or without a sign: the common case.
  [[gnu::always_inline]] ReadResult value_of(const char* start, const char* end) {
    const bool negative = *start == '-';
    const char* const digits = start + static_cast<int>(negative || *start == '+');
    const auto count = static_cast<std::size_t>(end - digits);
    if (count - 1 < 8) [[likely]] {  // count == 0 wraps around
      const std::uint64_t word = bytes::digits_word(digits, static_cast<unsigned>(count));
      if (bytes::all_digits(word)) [[likely]] {
        return {bytes::integer_of(bytes::eight_digits_value(word), negative)};
      }
    } else if (count - 9 < 2) {  // nine or ten digits: every Integer that has them
      return ten_digits_value(start, digits, static_cast<unsigned>(count), negative);
    }
    return careful_value_at(start);
  }

  // A value of nine or ten digits: its last eight and the one or two before them, each part
  // from one word; out of range, or not digits, it is the careful scan's to report.
  [[gnu::always_inline]] ReadResult ten_digits_value(const char* start, const char* digits,
                                                     unsigned count, bool negative) {
    const bytes::DigitWords words = bytes::digit_words(digits, count);
    if (bytes::all_digits(words.high) && bytes::all_digits(words.low)) [[likely]] {
      const std::uint64_t magnitude = bytes::digit_words_value(words);
      if (bytes::in_integer_range(magnitude, negative)) [[likely]] {
        return {bytes::integer_of(magnitude, negative)};
      }
    }
    return careful_value_at(start);
  }

  // Longer values, leading zeros past ten digits, bad values, and values that run past their
  // chunk or block: the byte-at-a-time scan, then the masks again from the end of the value.
  [[gnu::noinline]] ReadResult careful_value_at(const char* start) {
    const Scanned scanned = scan_from(start);
    last_end_ = scanned.end;
    look_at(scanned.end);
    return scanned.read;
  }

  // The value after the batch: the next one of the chunk taken value by value, or the next
  // chunk, block or batch.
  [[gnu::noinline]] ReadResult next_unbatched() {
    // The batch has run dry: the reader goes on where it stopped, and hands out no value before
    // it has read one itself, or from the next batch.
    batch_.clear();
    for (;;) {
      if (ends_ != 0) {
        if (const ReadResult result = take_value(); handed_out(result)) {
          return result;
        }
        continue;
      }
      if (starts_ == 0) {
        const char* const next_chunk = chunk_ + kChunkBytes;
        if (next_chunk < block_.end()) {
          enter(next_chunk);
        } else if (block_.refill()) {
          enter(block_.data());
        } else {
          return end_result();
        }
      } else {
        const char* const start = chunk_ + lowest_bit(starts_);
        if (start >= block_.end()) {  // the sentinel, or stale bytes after it
          starts_ = 0;
          continue;
        }
        if (start == chunk_) {  // a value that runs past a whole chunk, or past the block
          if (const ReadResult result = careful_value_at(start); handed_out(result)) {
            return result;
          }
          continue;
        }
        enter(start);  // a value that runs past its chunk begins the next one
      }
      if (batch_.has_next()) {
        return {batch_.take_next()};
      }
    }
  }

  // Whether a value read one by one is handed out: not when the stride drops it. Anything but a
  // value is.
  [[gnu::always_inline]] bool handed_out(const ReadResult& result) {
    if (stride_.skip == 0 || !result.is_value()) {
      stride_.skip = stride_.every - 1;
      return true;
    }
    --stride_.skip;
    return false;
  }

  // Converts what it can from place on into the batch, then takes the chunk where it stopped
  // value by value. Values that a stride read and dropped without keeping any are read all
  // the same. The block takes the line feeds that the conversion counted.
  void enter(const char* place) {
    const converters::Conversion conversion =
        batch_.fill(converter_, place, block_.end(), stride_, block_.capacity());
    block_.take_lines(place, conversion.counted_to, conversion.newlines);
    look_at(conversion.stop);
  }

  // The place just past the last value handed out, in the block.
  [[nodiscard]] const char* end_of_last_value() const {
    return batch_.started() ? batch_.resume().place : last_end_;
  }

  // Leaves the batch, for a change of stride: converted for the stride before, it holds the
  // wrong values for the next one. The reader goes on value by value from just past the last
  // value handed out of it, with the rest of that one's record to drop.
  void leave_batch() {
    if (!batch_.started()) {
      return;
    }
    const ValueBatch::Resume resume = batch_.resume();
    last_end_ = resume.place;
    stride_.skip = resume.skip;
    look_at(resume.place);
    batch_.clear();
  }

  // Makes the masks of the chunk at place. The byte before place is a separator or the end of a
  // value already read, so a value starting at place starts there. Ends are kept only inside
  // the data: a value that reaches the sentinel may go on in the next block.
  void look_at(const char* place) {
    chunk_ = place;
    const bytes::ValueBounds bounds = bytes::value_bounds(converter_.separator_mask(place));
    starts_ = bounds.starts;
    ends_ = bounds.ends;
    if (const auto in_data = static_cast<std::size_t>(block_.end() - place);
        in_data < kChunkBytes) {
      ends_ &= (std::uint64_t{1} << in_data) - 1;
    }
  }

  // What the byte-at-a-time scan read, and just past it, in the block it ended in: the separator
  // after the value, or the end of the data where the end of input ended it. (After a failure,
  // which ends the reading, end is wherever the scan stopped.)
  struct Scanned {
    ReadResult read;
    const char* end;
  };

  // A value that may go on past the block: one byte at a time, refilling as it goes.
  [[gnu::noinline]] Scanned scan_from(const char* start) {
    ValueScan scan(failure_);
    std::int64_t line = 0;  // counted only when needed, or before the value's block is replaced
    const char* cursor = start;
    for (;;) {
      const char* const end = block_.end();
      // As far as the value goes while it may be valid, then, once it is known to be bad, up to
      // one byte past the longest read, so that a value cut short is known to be.
      while (cursor != end && !bytes::is_separator(*cursor) && !scan.known_bad()) {
        scan.feed(*cursor++);
      }
      if (scan.known_bad()) {
        const std::size_t room = ReadFailure::kLongestRead + 1 - scan.length();
        const char* const stop =
            static_cast<std::size_t>(end - cursor) > room ? cursor + room : end;
        while (cursor != stop && !bytes::is_separator(*cursor)) {
          scan.feed(*cursor++);
        }
        if (scan.cut_short()) {
          break;
        }
      }
      if (cursor != end) {
        break;
      }
      if (line == 0) {
        line = block_.line_of(start);
      }
      if (!block_.refill()) {
        if (block_.error() != 0) {
          return {failed(ReadStatus::read_error, line), cursor};
        }
        cursor = block_.end();
        break;  // the end of input ends the value
      }
      cursor = block_.data();
    }
    if (!scan.valid()) {
      return {failed(scan.why_not(), line != 0 ? line : block_.line_of(start)), cursor};
    }
    return {{scan.value()}, cursor};
  }

  [[gnu::noinline]] ReadResult end_result() {
    if (block_.error() != 0) {
      return failed(ReadStatus::read_error, 0);
    }
    failure_.length = 0;
    return failed(ReadStatus::end_of_input, block_.last_line());
  }

  // The result of a read that failed for status on line: failure_ holds the rest already, what
  // a scan of a bad value read of it.
  ReadResult failed(ReadStatus status, std::int64_t line) {
    failure_.status = status;
    failure_.line = line;
    failure_.error = block_.error();
    failed_ = true;
    return {0, &failure_};
  }

  InputBlock block_;
  ValueBatch batch_;
  // Just past the last value read one by one (under a stride, kept or dropped), or the last one
  // handed out of a batch left at a change of stride. Whenever a read has given a value and the
  // batch holds none, just past that value: the separator that ended it, or the end of the data
  // where the end of input did.
  const char* last_end_;
  // The masks are kept apart: side by side, the compiler updates them as one vector, whose
  // store the next value's two loads cannot take over as fast as two plain stores.
  std::uint64_t starts_ = 0;  // bit i: a value not yet read starts at chunk_[i]
  const char* chunk_;         // the 64 bytes that the masks describe
  std::uint64_t ends_ = 0;    // bit i: a value not yet read ends at the separator chunk_[i]
  converters::Converter converter_;
  converters::Stride stride_;  // which values next() hands out
  ReadFailure failure_;        // why the last read gave no value, for its result
  bool failed_ = false;        // whether a read has failed
#if !defined(NDEBUG)
  bool gave_no_value_ = false;  // whether next() gave anything but a value
#endif
};

}  // namespace console
