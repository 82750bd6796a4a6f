// SPDX-License-Identifier: MIT
// Byte-level helpers of the reader and its converters: what a separator is, tests of many bytes
// at once for one, counting line feeds, and converting up to eight digits without a loop, in
// ordinary 64-bit words and, where the build targets SSE2, which every x86-64 processor has,
// sixteen bytes at a time. Each converter makes its masks of a chunk and counts line feeds with
// those its processor runs best (converter.hpp), for the reader as for itself.
//
// Every word of input bytes whose bytes' places matter is loaded by load_word, which puts the
// first byte in the lowest byte of the word on either byte order: the rest of the reader may
// take byte i of a word to be bits 8i to 8i + 7, and bit i of a mask to stand for byte i, on
// every machine. (A count of line feeds, the same in either order, loads words as they lie.)
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// A converter's unit (avx2.cpp, sse2.cpp, word.cpp) defines INTSTATS_CONVERTER_UNIT before it
// includes this header: the helpers are then its own, in an unnamed namespace, compiled for its
// processor and seen by no other unit, so that none of them, inlined or not, can leave the unit for
// the linker to take in place of another's copy (a copy built for AVX2 would then run on a
// processor without it). The test avx2_unit_defines_only_its_converters checks the object file.
namespace console::bytes {
#if defined(INTSTATS_CONVERTER_UNIT)
namespace {
#endif

// The separators between values: the blank, and the five control characters from tab to
// carriage return (tab, line feed, vertical tab, form feed, carriage return). Every test of a
// byte for a separator, one byte or many at a time, in the reader and in every converter, is
// made from these three constants and from nothing else; bytes_test checks those here, and
// each converter's mask of a chunk, against this list for all 256 bytes.
inline constexpr unsigned char kBlank = ' ';
inline constexpr unsigned char kFirstControlSeparator = '\t';
inline constexpr unsigned char kLastControlSeparator = '\r';

inline constexpr std::uint64_t kEveryByte = 0x0101010101010101U;
inline constexpr std::uint64_t kHighBits = kEveryByte * 0x80;

// Eight bytes from place on, the first in the lowest byte, whatever the machine's byte order.
[[gnu::always_inline]] inline std::uint64_t load_word(const char* place) {
  std::uint64_t word = 0;
  std::memcpy(&word, place, sizeof word);
  if constexpr (std::endian::native == std::endian::big) {
    word = __builtin_bswap64(word);
  }
  return word;
}

// Tests of the eight bytes of a word at once, for machines without a vector unit. They take
// the word with the high bit of every byte cleared (low_bits), so that no carry leaves a byte:
// adding 0x80 - first then sets the high bit of a byte exactly when it is at least first. The
// result holds its answer in the high bit of each byte and anything in the other bits; a byte
// that had its high bit set, which no test here is meant to match, is to be masked out.
[[gnu::always_inline]] inline std::uint64_t low_bits(std::uint64_t word) {
  return word & ~kHighBits;
}

// Bytes from first to last, both included, last below 0x7f: a byte at least first and not at
// least last + 1.
[[gnu::always_inline]] inline std::uint64_t in_range(std::uint64_t low, unsigned first,
                                                     unsigned last) {
  return (low + kEveryByte * (0x80 - first)) ^ (low + kEveryByte * (0x7f - last));
}

// The high bit of each byte of low_bits(word) that is a separator, with anything in the other
// bits: also of each byte of word with its high bit set whose other bits are a separator's.
[[gnu::always_inline]] inline std::uint64_t low_separator_bytes(std::uint64_t low) {
  return in_range(low, kFirstControlSeparator, kLastControlSeparator) |
         in_range(low, kBlank, kBlank);
}

// The high bit of each byte of word that is a separator, and no other bit.
[[gnu::always_inline]] inline std::uint64_t separator_bytes(std::uint64_t word) {
  return low_separator_bytes(low_bits(word)) & ~word & kHighBits;
}

// The high bits of the eight bytes as eight bits, byte i to bit i: each high bit, moved to the
// bottom of its byte, is multiplied into place in the top byte, and no two products overlap.
[[gnu::always_inline]] inline std::uint64_t byte_mask(std::uint64_t high_bits) {
  return ((high_bits >> 7U) * 0x0102040810204080U) >> 56U;
}

// The number of set bits, in plain arithmetic: without POPCNT, std::popcount would call a
// library function.
[[gnu::always_inline]] inline int count_bits(std::uint64_t bits) {
  bits -= (bits >> 1U) & 0x5555555555555555U;
  bits = (bits & 0x3333333333333333U) + ((bits >> 2U) & 0x3333333333333333U);
  bits = (bits + (bits >> 4U)) & 0x0f0f0f0f0f0f0f0fU;
  return static_cast<int>((bits * kEveryByte) >> 56U);
}

// The set bits of mask whose rank among them, counted from 0 at the lowest, is a set bit of
// ranks: what BMI2's pdep does in one instruction, here one set bit at a time.
[[gnu::always_inline]] inline std::uint64_t bits_of_ranks(std::uint64_t mask, std::uint64_t ranks) {
  std::uint64_t kept = 0;
  for (; mask != 0 && ranks != 0; ranks >>= 1U) {
    const std::uint64_t lowest = mask & (0 - mask);
    kept |= (ranks & 1U) != 0 ? lowest : 0;
    mask ^= lowest;
  }
  return kept;
}

// Where the values of a run of bytes start (bit i of starts: a value starts at byte i) and
// where they end (bit i of ends: at byte i, a separator). The k-th start pairs with the k-th
// end; a start after the last end begins a value that runs past the run.
struct ValueBounds {
  std::uint64_t starts;
  std::uint64_t ends;
};

// The set bits of a chunk's ends, and of the starts of their values, whose rank among them,
// counted from 0 at the lowest, is rank modulo 2^levels: bits_of_ranks for ranks that hold one
// set bit in every 2^levels, the lowest at rank. Each level halves the bits: those of even rank,
// or of odd, as a bit of rank says, told by the parity of the ends up to each. Starts and ends
// take turns, the k-th start before the k-th end and after the end before it, so a start's rank
// is the count of ends below it, and one parity serves both. About fifteen instructions a level,
// with no branch but the levels', where bits_of_ranks takes some six a set bit and a branch each.
[[gnu::always_inline]] inline ValueBounds bits_of_rank_modulo(ValueBounds values, unsigned rank,
                                                              int levels) {
  for (int level = 0; level < levels; ++level) {
    // Bit i: an odd count of ends up to bit i: an end there has an even rank, a start odd.
    std::uint64_t even = values.ends;
    for (unsigned shift = 1; shift < 64; shift *= 2) {
      even ^= even << shift;
    }
    const std::uint64_t kept =
        even ^ (std::uint64_t{0} - ((rank >> static_cast<unsigned>(level)) & 1U));
    values.ends &= kept;
    values.starts &= ~kept;
  }
  return values;
}

// The same for any mask, as the ends of values.
[[gnu::always_inline]] inline std::uint64_t bits_of_rank_modulo(std::uint64_t mask, unsigned rank,
                                                                int levels) {
  return bits_of_rank_modulo(ValueBounds{0, mask}, rank, levels).ends;
}

// Whether a byte is a separator.
[[gnu::always_inline]] inline bool is_separator(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte == kBlank || static_cast<unsigned char>(byte - kFirstControlSeparator) <=
                               kLastControlSeparator - kFirstControlSeparator;
}

// The value of a digit, or 10 or more for any other byte.
[[gnu::always_inline]] inline unsigned digit_value(char c) {
  return static_cast<unsigned char>(static_cast<unsigned char>(c) - '0');
}

#if defined(__SSE2__)
// 0xff in each byte of vector that is a separator, 0 in the others. As in is_separator, byte - tab
// is at most carriage return - tab exactly for the five control separators.
[[gnu::always_inline]] inline __m128i separator_bytes(__m128i vector) {
  const __m128i offset =
      _mm_sub_epi8(vector, _mm_set1_epi8(static_cast<char>(kFirstControlSeparator)));
  const __m128i control = _mm_cmpeq_epi8(
      _mm_min_epu8(
          offset, _mm_set1_epi8(static_cast<char>(kLastControlSeparator - kFirstControlSeparator))),
      offset);
  return _mm_or_si128(control, _mm_cmpeq_epi8(vector, _mm_set1_epi8(static_cast<char>(kBlank))));
}

// The 16 bytes at place.
[[gnu::always_inline]] inline __m128i load_16(const char* place) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(place));
}

// Bit i of the result is the high bit of byte i of the 16 bytes of the quarter'th match.
[[gnu::always_inline]] inline std::uint64_t quarter_mask(__m128i matches, std::ptrdiff_t quarter) {
  return static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(matches)))
         << (16U * quarter);
}
#endif

// The line feeds of [first, last) one at a time: the bytes that the counts below leave over,
// fewer than a vector's. Not vectorized by clang, whose version 14 fails to compile the vector
// loop it makes of it for AVX-512 ("Cannot select" a comparison of 64-bit lanes).
inline std::int64_t count_newlines_one_by_one(const char* first, const char* last) {
  std::int64_t count = 0;
#if defined(__clang__)
#pragma clang loop vectorize(disable)
#endif
  for (; first != last; ++first) {
    count += static_cast<int>(*first == '\n');
  }
  return count;
}

// The number of line feeds in [first, last), eight bytes at a time in ordinary 64-bit words:
// how the word converter counts them. Built everywhere, so that its tests run everywhere.
inline std::int64_t count_newlines_in_words(const char* first, const char* last) {
  std::int64_t count = 0;
  // 1 in each byte of the word at place that is no line feed: a byte of word ^ line feeds that
  // is not zero, the one whose low seven bits plus 0x7f or whose own high bit set its high bit.
  // The bytes that are, counted by what is left: six operations a word, where a range test and
  // its mask took ten; and the count is the same in either byte order, so the word is loaded as
  // it lies.
  const auto other_bytes = [](const char* place) {
    std::uint64_t word = 0;
    std::memcpy(&word, place, sizeof word);
    const std::uint64_t other = word ^ (kEveryByte * '\n');
    return (((low_bits(other) + ~kHighBits) | other) >> 7U) & kEveryByte;
  };
  while (last - first >= 32) {
    // Per-byte counts of at most 252 bytes, so that none overflows, then one sum of pairs.
    std::uint64_t counts = 0;
    std::int64_t counted = 0;
    for (int round = 0; round < 63 && last - first >= 32; ++round, first += 32, counted += 32) {
      counts += (other_bytes(first) + other_bytes(first + 8)) +
                (other_bytes(first + 16) + other_bytes(first + 24));
    }
    const std::uint64_t pairs =
        (counts & 0x00ff00ff00ff00ffU) + ((counts >> 8U) & 0x00ff00ff00ff00ffU);
    count += counted - static_cast<std::int64_t>((pairs * 0x0001000100010001U) >> 48U);
  }
  return count + count_newlines_one_by_one(first, last);
}

#if defined(__SSE2__)
// The same, sixteen bytes at a time with SSE2.
inline std::int64_t count_newlines_sse2(const char* first, const char* last) {
  std::int64_t count = 0;
  const __m128i newline = _mm_set1_epi8('\n');
  const auto matches = [&](std::ptrdiff_t offset) {
    return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(first + offset)),
                          newline);
  };
  while (last - first >= 16) {
    // Per-byte counts for at most 252 line feeds, so that none overflows, then one sum.
    __m128i counts = _mm_setzero_si128();
    for (int round = 0; round < 63 && last - first >= 64; ++round, first += 64) {
      counts = _mm_sub_epi8(counts, _mm_add_epi8(_mm_add_epi8(matches(0), matches(16)),
                                                 _mm_add_epi8(matches(32), matches(48))));
    }
    for (int round = 0; round < 3 && last - first >= 16; ++round, first += 16) {
      counts = _mm_sub_epi8(counts, matches(0));
    }
    const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
    count += _mm_cvtsi128_si64(sums) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums));
  }
  return count + count_newlines_one_by_one(first, last);
}
#endif

// Whether every byte of word, bytes less '0', is a digit 0..9. Clearing each high bit before
// the addition keeps its carry inside the byte; the or puts the high bits back.
[[gnu::always_inline]] inline bool all_digits(std::uint64_t word) {
  return ((((word & ~kHighBits) + kEveryByte * (0x80 - 10)) | word) & kHighBits) == 0;
}

// The count digits at place, one to eight, less '0' each and moved to the top bytes of the
// word, so that the zero bytes shifted in below them read as leading zeros.
[[gnu::always_inline]] inline std::uint64_t digits_word(const char* place, unsigned count) {
  return (load_word(place) ^ kEveryByte * '0') << (8 * (8 - count));
}

// The value of eight digits 0..9, the first in the lowest byte, so that zero bytes below make
// shorter values. From fast_float's parse_eight_digits_unrolled (Lemire).
[[gnu::always_inline]] inline std::uint32_t eight_digits_value(std::uint64_t word) {
  constexpr std::uint64_t kMask = 0x000000FF000000FFU;
  constexpr std::uint64_t kMul1 = 100 + (1000000ULL << 32U);
  constexpr std::uint64_t kMul2 = 1 + (10000ULL << 32U);
  word = (word * 10) + (word >> 8U);  // pairs of digits in every other byte
  word = (((word & kMask) * kMul1) + (((word >> 16U) & kMask) * kMul2)) >> 32U;
  return static_cast<std::uint32_t>(word);
}

// A value of up to eleven digits at place as two words of digits_word: its last eight digits,
// or all of them where it has fewer, and the up to three before them (0 where there are none).
struct DigitWords {
  std::uint64_t high;
  std::uint64_t low;
};

[[gnu::always_inline]] inline DigitWords digit_words(const char* place, unsigned count) {
  const unsigned low_digits = count < 8 ? count : 8;
  const unsigned high_digits = count - low_digits;
  // With no high digits, the word shifted by 7 bytes keeps one byte, which the mask clears.
  return {digits_word(place, high_digits == 0 ? 1 : high_digits) &
              (0U - static_cast<std::uint64_t>(high_digits != 0)),
          digits_word(place + high_digits, low_digits)};
}

// The value of the digits of digit_words.
[[gnu::always_inline]] inline std::uint64_t digit_words_value(DigitWords words) {
  return std::uint64_t{eight_digits_value(words.high)} * 100000000U + eight_digits_value(words.low);
}

// The magnitude of INT32_MIN: the largest that a value may have, with a minus sign; without
// one, one less.
inline constexpr std::uint64_t kLargestMagnitude = 2147483648U;

// Whether a magnitude, with a minus sign where negative is 1, is in the range of an Integer.
[[gnu::always_inline]] inline bool in_integer_range(std::uint64_t magnitude, unsigned negative) {
  return magnitude <= kLargestMagnitude - 1 + negative;
}

// The Integer of a magnitude that is one, with a minus sign where negative is 1: two's
// complement negation in unsigned arithmetic, so that INT32_MIN needs no special case.
[[gnu::always_inline]] inline std::int32_t integer_of(std::uint64_t magnitude, unsigned negative) {
  return static_cast<std::int32_t>((static_cast<std::uint32_t>(magnitude) ^ (0U - negative)) +
                                   negative);
}

// Where the values of a run of bytes start and where they end, from its mask of separators,
// the byte before the run being taken for one: a value starts at a byte that is no separator
// after one that is, and ends at a separator after a byte that is none.
[[gnu::always_inline]] inline ValueBounds value_bounds(std::uint64_t separators) {
  const std::uint64_t separator_before = (separators << 1U) | 1U;
  return {~separators & separator_before, separators & ~separator_before};
}

#if defined(INTSTATS_CONVERTER_UNIT)
}  // namespace
#endif
}  // namespace console::bytes
