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
