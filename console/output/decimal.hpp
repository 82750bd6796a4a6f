// SPDX-License-Identifier: MIT
// Formatting an Integer as decimal text: a minus sign for negative values, no leading zeros.
//
// Most numbers that the programs write are short, from -999 to 1048: each is copied whole, sign
// and all, from a table, with one four-byte store and no branch on its length. Longer ones
// are made of groups of three digits, each copied from a table with one four-byte store: the
// first group without its leading zeros, the others with them.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace console {

// The longest text write_decimal produces: a sign and ten digits.
inline constexpr int kLongestDecimal = 11;

// Bytes past the end of its text that write_decimal or write_decimal_and may store to: the
// widest store, of eight bytes, is the one of write_decimal_and, whose shortest text is a digit
// and the character after it, two bytes. (write_decimal's stores are of four bytes, for one at
// the least.)
inline constexpr int kDecimalOverwrite = 8 - 2;

namespace detail {

// A group of three digits as it is copied: the digits, then, in the fourth byte, how many of
// them there are.
using DigitGroup = std::array<char, 4>;

// 0 to 999, each with only the digits it needs ("7", "42", "999"), or always three ("007").
template <bool kPadded>
inline constexpr std::array<DigitGroup, 1000> kDigitGroups = [] {
  std::array<DigitGroup, 1000> groups{};
  for (std::size_t i = 0; i < 1000; ++i) {
    const std::array<char, 3> digits = {static_cast<char>('0' + i / 100),
                                        static_cast<char>('0' + i / 10 % 10),
                                        static_cast<char>('0' + i % 10)};
    const std::size_t count = kPadded || i >= 100 ? 3 : i >= 10 ? 2 : 1;
    for (std::size_t d = 0; d < count; ++d) {
      groups[i][d] = digits[3 - count + d];
    }
    groups[i][3] = static_cast<char>(count);
  }
  return groups;
}();

inline constexpr std::int32_t kSmallestShort = -999;
inline constexpr std::int32_t kLargestShort = 1048;
inline constexpr std::uint32_t kShortCount = kLargestShort - kSmallestShort + 1;

}  // namespace detail

// A text of one to four bytes that follows a short number in the same copy: a blank, a line
// feed, or the end of a line (" \n", " 0 \n"), given as a character or a string literal.
struct LineEnd {
  std::array<char, 4> bytes{};
  std::size_t size = 0;

  // NOLINTNEXTLINE(google-explicit-constructor): made from the character that names it
  consteval LineEnd(char c) : bytes{c}, size(1) {}
  template <std::size_t kSize>
  // NOLINTNEXTLINE(google-explicit-constructor): made from the literal that names it
  consteval LineEnd(const char (&text)[kSize]) : size(kSize - 1) {
    static_assert(kSize >= 2 && kSize <= 5, "a line's end of one to four bytes");
    for (std::size_t i = 0; i + 1 < kSize; ++i) {
      bytes[i] = text[i];
    }
  }
};

namespace detail {

// The sign and digits of the short value of an index (see short_index): at most four bytes,
// and how many there are.
struct ShortDigits {
  std::array<char, 4> bytes{};
  std::size_t size = 0;
};
constexpr ShortDigits short_digits(std::size_t index) {
  const std::int32_t value = static_cast<std::int32_t>(index) + kSmallestShort;
  ShortDigits text;
  if (value < 0) {
    text.bytes[text.size++] = '-';
  }
  const std::int32_t magnitude = value < 0 ? -value : value;
  const std::size_t digits = magnitude >= 1000 ? 4 : magnitude >= 100 ? 3 : magnitude >= 10 ? 2 : 1;
  for (std::size_t d = 0, power = 1; d < digits; ++d, power *= 10) {
    text.bytes[text.size + digits - 1 - d] =
        static_cast<char>('0' + magnitude / static_cast<std::int32_t>(power) % 10);
  }
  text.size += digits;
  return text;
}

// The text of every value from kSmallestShort to kLargestShort, sign and all, then kAfter, then
// blanks, in eight bytes: a number and what follows it are copied in one store. The values are
// those of three digits at most and a few of four, 2048 in all: 16 KiB a table.
using TextCell = std::array<char, 8>;
template <LineEnd kAfter>
inline constexpr std::array<TextCell, kShortCount> kShortTexts = [] {
  std::array<TextCell, kShortCount> texts{};
  for (std::size_t index = 0; index < texts.size(); ++index) {
    const ShortDigits digits = short_digits(index);
    TextCell& text = texts[index];
    text.fill(' ');
    for (std::size_t i = 0; i < digits.size; ++i) {
      text[i] = digits.bytes[i];
    }
    for (std::size_t i = 0; i < kAfter.size; ++i) {
      text[digits.size + i] = kAfter.bytes[i];
    }
  }
  return texts;
}();

// The length of each short value's text with kAfterSize bytes after it, as a whole word, so
// that a pointer moves past them with one addition from memory.
template <std::size_t kAfterSize>
inline constexpr std::array<std::uint64_t, kShortCount> kShortLengthsWith = [] {
  std::array<std::uint64_t, kShortCount> lengths{};
  for (std::size_t index = 0; index < lengths.size(); ++index) {
    lengths[index] = short_digits(index).size + kAfterSize;
  }
  return lengths;
}();

// Copies the group of value, below 1000, and returns the end of its digits.
template <bool kPadded>
[[gnu::always_inline]] inline char* put_group(char* out, std::uint32_t value) {
  const DigitGroup& group = kDigitGroups<kPadded>[value];
  std::memcpy(out, group.data(), group.size());
  return out + group[3];
}

// Values past the short ones, in groups of three digits. Out of line, so that the short ones
// stay small where they are written; the compiler then also treats this as code to make fast
// rather than small, which keeps its divisions by constants multiplications.
[[gnu::noinline]] inline char* write_long_decimal(char* out, std::int32_t value) {
  // Unsigned negation, so that INT32_MIN has a magnitude too.
  const bool negative = value < 0;
  const auto bits = static_cast<std::uint32_t>(value);
  const std::uint32_t magnitude = negative ? 0U - bits : bits;
  *out = '-';
  out += static_cast<int>(negative);
  if (magnitude < 1000000) {
    out = put_group<false>(out, magnitude / 1000);
    return put_group<true>(out, magnitude % 1000);
  }
  if (magnitude < 1000000000) {
    out = put_group<false>(out, magnitude / 1000000);
  } else {
    out = put_group<false>(out, magnitude / 1000000000);
    out = put_group<true>(out, magnitude / 1000000 % 1000);
  }
  out = put_group<true>(out, magnitude / 1000 % 1000);
  return put_group<true>(out, magnitude % 1000);
}

// The index of a short value in kShortTexts<>; past its end for the others. In unsigned
// arithmetic, which wraps where a large value would overflow.
[[gnu::always_inline]] inline std::uint32_t short_index(std::int32_t value) {
  return static_cast<std::uint32_t>(value) - static_cast<std::uint32_t>(kSmallestShort);
}

}  // namespace detail

// The short values: those that write_short_decimal and write_short_decimal_and write.
inline constexpr std::int32_t kSmallestShortDecimal = detail::kSmallestShort;
inline constexpr std::int32_t kLargestShortDecimal = detail::kLargestShort;

[[nodiscard]] inline bool is_short_decimal(std::int32_t value) {
  return detail::short_index(value) < detail::kShortCount;
}

// Writes value, as any number of a message, at out, which has room for 20 bytes, and returns
// the end of the text: a digit at a time, from the last, for the rare numbers of a message
// (counts of lines may pass the Integer range).
inline char* write_wide_decimal(char* out, std::int64_t value) {
  std::array<char, 20> digits{};
  std::size_t used = 0;
  // Unsigned negation, so that INT64_MIN has a magnitude too.
  auto magnitude = static_cast<std::uint64_t>(value);
  if (value < 0) {
    *out++ = '-';
    magnitude = 0 - magnitude;
  }
  do {
    digits[used++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  while (used != 0) {
    *out++ = digits[--used];
  }
  return out;
}

namespace detail {

// The entry of value, which is short, in a table of the short values, from the entry of 0, in
// signed arithmetic: the offset of value is then part of the load.
template <class Entry>
[[gnu::always_inline]] inline const Entry& short_entry(const std::array<Entry, kShortCount>& table,
                                                       std::int32_t value) {
  assert(is_short_decimal(value));
  return *(&table[-kSmallestShort] + value);
}

}  // namespace detail

// Writes value, which is short (is_short_decimal), as write_decimal does, but with no test of
// its length: for values known to be short, as a run of them that was checked at once. Its
// text takes four bytes at most; a store of four is quicker where the text is followed closely
// by others than one of eight.
[[gnu::always_inline]] inline char* write_short_decimal(char* out, std::int32_t value) {
  std::memcpy(out, detail::short_entry(detail::kShortTexts<' '>, value).data(), 4);
  return out + detail::short_entry(detail::kShortLengthsWith<0>, value);
}

// Writes value, which is short, and kAfter after it (a blank, a line feed, or the end of a line
// of a table, whose last number is followed by the same text on every line), as
// write_decimal_and does, in one store of eight bytes with no test of its length: kAfter is in
// the table, after the text.
template <LineEnd kAfter>
[[gnu::always_inline]] inline char* write_short_decimal_and(char* out, std::int32_t value) {
  std::memcpy(out, detail::short_entry(detail::kShortTexts<kAfter>, value).data(), 8);
  return out + detail::short_entry(detail::kShortLengthsWith<kAfter.size>, value);
}

// Writes value at out, which has room for kLongestDecimal + kDecimalOverwrite bytes, and
// returns the end of the text. Values from -999 to 1048, the most common by far, are copied
// whole with their sign.
[[gnu::always_inline]] inline char* write_decimal(char* out, std::int32_t value) {
  if (!is_short_decimal(value)) [[unlikely]] {
    return detail::write_long_decimal(out, value);
  }
  return write_short_decimal(out, value);
}

// Writes value and kAfter after it (a blank, a line feed), as write_decimal writes value
// alone; the end of kAfter.
template <char kAfter>
[[gnu::always_inline]] inline char* write_decimal_and(char* out, std::int32_t value) {
  if (!is_short_decimal(value)) [[unlikely]] {
    out = detail::write_long_decimal(out, value);
    *out = kAfter;
    return out + 1;
  }
  return write_short_decimal_and<kAfter>(out, value);
}

}  // namespace console
