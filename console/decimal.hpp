// SPDX-License-Identifier: MIT
// Formatting an Integer as decimal text: a minus sign for negative values, no leading zeros.
//
// Most numbers that the programs write are short, from -999 to 1048: each is copied whole, sign
// and all, from a table, with one four-byte store and no branch on its length. Longer ones
// are made of groups of three digits, each copied from a table with one four-byte store: the
// first group without its leading zeros, the others with them.
#pragma once

#include <array>
#include <bit>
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

// The text of every value from kSmallestShort to kLargestShort, sign and all, in eight bytes:
// the text, at most four, then kAfter, then blanks, then, in the last byte, its length. A number
// followed by kAfter (a blank, a line feed) is copied with it in one store. The values are
// those of three digits at most and a few of four, 2048 in all: 16 KiB a table.
inline constexpr std::int32_t kSmallestShort = -999;
inline constexpr std::int32_t kLargestShort = 1048;
inline constexpr std::uint32_t kShortCount = kLargestShort - kSmallestShort + 1;
using ShortText = std::array<char, 8>;
template <char kAfter>
inline constexpr std::array<ShortText, kShortCount> kShortTexts = [] {
  std::array<ShortText, kShortCount> texts{};
  for (std::size_t index = 0; index < texts.size(); ++index) {
    const std::int32_t value = static_cast<std::int32_t>(index) + kSmallestShort;
    ShortText& text = texts[index];
    std::size_t length = 0;
    if (value < 0) {
      text[length++] = '-';
    }
    const std::int32_t magnitude = value < 0 ? -value : value;
    const std::size_t digits = magnitude >= 1000  ? 4
                               : magnitude >= 100 ? 3
                               : magnitude >= 10  ? 2
                                                  : 1;
    for (std::size_t d = 0, power = 1; d < digits; ++d, power *= 10) {
      text[length + digits - 1 - d] =
          static_cast<char>('0' + magnitude / static_cast<std::int32_t>(power) % 10);
    }
    length += digits;
    text[length] = kAfter;
    for (std::size_t blank = length + 1; blank + 1 < text.size(); ++blank) {
      text[blank] = ' ';
    }
    text.back() = static_cast<char>(length);
  }
  return texts;
}();

// The length of each text of kShortTexts<> with kAfterSize bytes after it, as a whole word, so
// that a pointer moves past them with one addition from memory.
template <std::size_t kAfterSize>
inline constexpr std::array<std::uint64_t, kShortCount> kShortLengthsWith = [] {
  std::array<std::uint64_t, kShortCount> lengths{};
  for (std::size_t index = 0; index < lengths.size(); ++index) {
    lengths[index] =
        static_cast<std::uint64_t>(static_cast<unsigned char>(kShortTexts<' '>[index].back())) +
        kAfterSize;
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

// The text of value, which is short, from the text of 0, in signed arithmetic: the offset of
// value is then part of the load.
template <char kAfter>
[[gnu::always_inline]] inline const ShortText& short_text(std::int32_t value) {
  assert(is_short_decimal(value));
  return *(&kShortTexts<kAfter>[-kSmallestShort] + value);
}

// The same text loaded as one word, and its length taken from the word: one load where the
// text and its length would be two.
template <char kAfter>
[[gnu::always_inline]] inline std::uint64_t short_text_word(std::int32_t value) {
  static_assert(sizeof(ShortText) == sizeof(std::uint64_t));
  std::uint64_t word = 0;
  std::memcpy(&word, short_text<kAfter>(value).data(), sizeof word);
  return word;
}

// The length in a word of short_text_word: its last byte in memory, the high byte of the word
// on a little-endian machine and the low byte on a big-endian one.
[[gnu::always_inline]] inline std::size_t text_length(std::uint64_t word) {
  if constexpr (std::endian::native == std::endian::little) {
    return word >> 56U;
  } else {
    return word & 0xffU;
  }
}

}  // namespace detail

// Writes value, which is short (is_short_decimal), as write_decimal does, but with no test of
// its length: for values known to be short, as a run of them that was checked at once. Its
// text takes four bytes at most; a store of four is quicker where the text is followed closely
// by others than one of eight.
[[gnu::always_inline]] inline char* write_short_decimal(char* out, std::int32_t value) {
  const std::uint64_t text = detail::short_text_word<' '>(value);
  std::memcpy(out, &text, 4);
  return out + detail::text_length(text);
}

// Writes value, which is short, and kAfter after it, as write_decimal_and does, with no test of
// its length: kAfter is in the table, after the text.
template <char kAfter>
[[gnu::always_inline]] inline char* write_short_decimal_and(char* out, std::int32_t value) {
  const std::uint64_t text = detail::short_text_word<kAfter>(value);
  std::memcpy(out, &text, 8);
  return out + *(&detail::kShortLengthsWith<1>[-detail::kSmallestShort] + value);
}

// A text of one to four bytes that ends a line after a short number (" \n", " 0 \n"), given as
// a string literal where write_short_decimal_then names it.
struct LineEnd {
  std::array<char, 4> bytes{};
  std::size_t size = 0;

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

// The text of every short value with kEnd after it, in eight bytes: sign and digits, at most
// four, then kEnd, then blanks. Its length is kShortLengthsWith<kEnd.size>'s.
template <LineEnd kEnd>
inline constexpr std::array<ShortText, kShortCount> kShortTextsThen = [] {
  std::array<ShortText, kShortCount> texts{};
  for (std::size_t index = 0; index < texts.size(); ++index) {
    const ShortText& number = kShortTexts<' '>[index];
    const auto length = static_cast<std::size_t>(static_cast<unsigned char>(number.back()));
    ShortText& text = texts[index];
    text.fill(' ');
    for (std::size_t i = 0; i < length; ++i) {
      text[i] = number[i];
    }
    for (std::size_t i = 0; i < kEnd.size; ++i) {
      text[length + i] = kEnd.bytes[i];
    }
  }
  return texts;
}();

}  // namespace detail

// Writes value, which is short, and kEnd after it, in one store of eight bytes, with no test of
// its length: the end of a line of a table, whose last number is followed by the same text on
// every line.
template <LineEnd kEnd>
[[gnu::always_inline]] inline char* write_short_decimal_then(char* out, std::int32_t value) {
  assert(is_short_decimal(value));
  std::memcpy(out, (&detail::kShortTextsThen<kEnd>[-detail::kSmallestShort] + value)->data(), 8);
  return out + *(&detail::kShortLengthsWith<kEnd.size>[-detail::kSmallestShort] + value);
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
