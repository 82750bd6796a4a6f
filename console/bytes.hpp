// Byte-level helpers of the reader: classifying 64 bytes at once, counting line feeds, and
// converting up to eight digits without a loop. Where the build targets SSE2, which every
// x86-64 processor has, the first two use it; elsewhere they fall back to portable loops.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace console::bytes {

inline constexpr std::uint64_t kEveryByte = 0x0101010101010101U;

// Blank, tab, line feed, vertical tab, form feed and carriage return.
[[gnu::always_inline]] inline bool is_space(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte == ' ' || static_cast<unsigned char>(byte - '\t') <= '\r' - '\t';
}

// The value of a digit, or 10 or more for any other byte.
[[gnu::always_inline]] inline unsigned digit_value(char c) {
  return static_cast<unsigned char>(static_cast<unsigned char>(c) - '0');
}

#if defined(__SSE2__)
// 0xff in each byte of bytes that is a space.
[[gnu::always_inline]] inline __m128i space_bytes(__m128i bytes) {
  // byte - '\t' is at most '\r' - '\t' exactly for the five control spaces.
  const __m128i offset = _mm_sub_epi8(bytes, _mm_set1_epi8('\t'));
  const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8('\r' - '\t')), offset);
  return _mm_or_si128(control, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')));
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

// Bit i is set when byte i of the 64 at place is a space.
[[gnu::always_inline]] inline std::uint64_t space_mask(const char* place) {
  std::uint64_t mask = 0;
#if defined(__SSE2__)
  for (std::ptrdiff_t quarter = 0; quarter < 4; ++quarter) {
    mask |= quarter_mask(space_bytes(load_16(place + 16 * quarter)), quarter);
  }
#else
  for (unsigned i = 0; i < 64; ++i) {
    mask |= static_cast<std::uint64_t>(is_space(place[i])) << i;
  }
#endif
  return mask;
}

// What the reader needs to know of 64 bytes to convert all of their values at once.
struct ChunkClasses {
  std::uint64_t spaces = 0;       // bit i: byte i is a space
  std::uint64_t minus_signs = 0;  // bit i: byte i is '-'
  bool has_other = false;         // some byte is neither a space, nor a digit, nor '-'
};

[[gnu::always_inline]] inline ChunkClasses classify_chunk(const char* place) {
  ChunkClasses classes;
#if defined(__SSE2__)
  __m128i others = _mm_setzero_si128();
  for (std::ptrdiff_t quarter = 0; quarter < 4; ++quarter) {
    const __m128i bytes = load_16(place + 16 * quarter);
    const __m128i spaces = space_bytes(bytes);
    const __m128i minus_signs = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('-'));
    const __m128i digit_values = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
    const __m128i digits =
        _mm_cmpeq_epi8(_mm_min_epu8(digit_values, _mm_set1_epi8(9)), digit_values);
    others = _mm_or_si128(others,
                          _mm_andnot_si128(_mm_or_si128(_mm_or_si128(spaces, minus_signs), digits),
                                           _mm_set1_epi8(-1)));
    classes.spaces |= quarter_mask(spaces, quarter);
    classes.minus_signs |= quarter_mask(minus_signs, quarter);
  }
  classes.has_other = _mm_movemask_epi8(others) != 0;
#else
  for (unsigned i = 0; i < 64; ++i) {
    const bool space = is_space(place[i]);
    const bool minus_sign = place[i] == '-';
    classes.spaces |= static_cast<std::uint64_t>(space) << i;
    classes.minus_signs |= static_cast<std::uint64_t>(minus_sign) << i;
    classes.has_other = classes.has_other || !(space || minus_sign || digit_value(place[i]) < 10);
  }
#endif
  return classes;
}

// The values that end at the four places; each is the bytes after the last byte of at most ' '
// among the eight before its end: one to eight digits, or '-' and one to seven. The four go to
// out[0..3].
[[gnu::always_inline]] inline void four_values(const char* end0, const char* end1, const char* end2,
                                               const char* end3, std::int32_t* out) {
#if defined(__SSE2__)
  // Two values, one in each half of the register, their last digit in its highest byte and
  // zero bytes before their first.
  const auto two_values = [](const char* first_end, const char* second_end) {
    const __m128i window =
        _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(first_end - 8)),
                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(second_end - 8)));
    const __m128i blank = _mm_set1_epi8(' ');
    // 0xff at each separator, then at every byte before one as well.
    __m128i before = _mm_cmpeq_epi8(_mm_min_epu8(window, blank), window);
    before = _mm_or_si128(before, _mm_srli_epi64(before, 8));
    before = _mm_or_si128(before, _mm_srli_epi64(before, 16));
    before = _mm_or_si128(before, _mm_srli_epi64(before, 32));
    return _mm_andnot_si128(before, window);
  };
  // Digits to four-digit groups, one in each 32-bit lane; the sign saturates to 0.
  const auto groups_of_four = [](__m128i text) {
    const __m128i digits = _mm_subs_epu8(text, _mm_set1_epi8('0'));
    // In each 16-bit lane, ten times the first digit plus the second.
    const __m128i pairs = _mm_add_epi16(
        _mm_and_si128(_mm_mullo_epi16(digits, _mm_set1_epi16(10)), _mm_set1_epi16(0xff)),
        _mm_srli_epi16(digits, 8));
    return _mm_madd_epi16(pairs, _mm_set1_epi32(100 | (1 << 16)));
  };
  // 0xffffffff in the lane of each value that has a minus sign.
  const auto negative = [](__m128i first, __m128i second) {
    const __m128i minus = _mm_set1_epi8('-');
    const __m128i first_signs = _mm_sad_epu8(_mm_cmpeq_epi8(first, minus), _mm_setzero_si128());
    const __m128i second_signs = _mm_sad_epu8(_mm_cmpeq_epi8(second, minus), _mm_setzero_si128());
    const __m128i signs = _mm_castps_si128(_mm_shuffle_ps(
        _mm_castsi128_ps(first_signs), _mm_castsi128_ps(second_signs), _MM_SHUFFLE(2, 0, 2, 0)));
    return _mm_cmpeq_epi32(signs, _mm_set1_epi32(0xff));
  };
  const __m128i first = two_values(end0, end1);
  const __m128i second = two_values(end2, end3);
  const __m128i groups = _mm_packs_epi32(groups_of_four(first), groups_of_four(second));
  const __m128i magnitudes = _mm_madd_epi16(groups, _mm_set1_epi32(10000 | (1 << 16)));
  const __m128i signs = negative(first, second);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   _mm_sub_epi32(_mm_xor_si128(magnitudes, signs), signs));
#else
  for (const char* end : {end0, end1, end2, end3}) {
    const char* first = end;
    while (end - first < 8 && static_cast<unsigned char>(first[-1]) > ' ') {
      --first;
    }
    const bool negative = *first == '-';
    std::uint32_t magnitude = 0;
    for (const char* digit = first + static_cast<int>(negative); digit < end; ++digit) {
      magnitude = magnitude * 10 + digit_value(*digit);
    }
    *out++ = static_cast<std::int32_t>(negative ? 0U - magnitude : magnitude);
  }
#endif
}

// The number of line feeds in [first, last).
inline std::int64_t count_newlines(const char* first, const char* last) {
  std::int64_t count = 0;
#if defined(__SSE2__)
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
#endif
  for (; first != last; ++first) {
    count += static_cast<int>(*first == '\n');
  }
  return count;
}

// Eight bytes from place on, the first in the lowest byte.
[[gnu::always_inline]] inline std::uint64_t load_word(const char* place) {
  std::uint64_t word = 0;
  std::memcpy(&word, place, sizeof word);
  return word;
}

// Whether every byte of word, bytes less '0', is a digit 0..9. Clearing each high bit before
// the addition keeps its carry inside the byte; the or puts the high bits back.
[[gnu::always_inline]] inline bool all_digits(std::uint64_t word) {
  constexpr std::uint64_t kHighBits = kEveryByte * 0x80;
  return ((((word & ~kHighBits) + kEveryByte * (0x80 - 10)) | word) & kHighBits) == 0;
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

}  // namespace console::bytes
