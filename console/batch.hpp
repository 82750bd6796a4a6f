// Converting every value of a run of plain chunks at once: chunks of 64 bytes that hold only
// spaces, digits and minus signs that begin values, in values of at most eight bytes, which is
// what most input looks like. The reader hands the values out one by one afterwards.
//
// The code is built for the instruction set of its translation unit, in a namespace of that
// name: once for the baseline (SSE2 on x86-64, portable loops elsewhere), and once, in
// batch_avx2.cpp, for processors with AVX2, BMI2 and POPCNT, which the reader picks when the
// processor it runs on has them.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "console/bytes.hpp"

#if defined(INTSTATS_SSE2) && defined(__AVX2__) && defined(__BMI2__) && defined(__POPCNT__)
#define INTSTATS_AVX2 1
#include <immintrin.h>
#define INTSTATS_BATCH_ISA avx2
#elif defined(INTSTATS_SSE2)
#include <emmintrin.h>
#define INTSTATS_BATCH_ISA sse2
#else
#define INTSTATS_BATCH_ISA portable
#endif

namespace console::batch {

inline constexpr std::ptrdiff_t kChunkBytes = 64;

// Converts the values of the whole chunks in [place, end) to converted on, which it moves past
// them, for as long as the chunks are plain; a value that runs past its chunk begins the next
// one. The place of the chunk where it stopped. The eight bytes before place may be read, and
// up to seven values past the last one converted are written.
using Converter = const char* (*)(const char* place, const char* end, std::int32_t*& converted);

#if defined(__x86_64__) && defined(INTSTATS_SSE2)
const char* convert_with_avx2(const char* place, const char* end, std::int32_t*& converted);
#endif

inline namespace INTSTATS_BATCH_ISA {

// The place of the lowest set bit of a mask that has one.
[[gnu::always_inline]] inline unsigned lowest_bit(std::uint64_t mask) {
  return static_cast<unsigned>(__builtin_ctzll(mask));
}

// What the chunk at a place holds.
struct ChunkClasses {
  std::uint64_t spaces = 0;       // bit i: byte i is a space
  std::uint64_t minus_signs = 0;  // bit i: byte i is '-'
  bool has_other = false;         // some byte is neither a space, nor a digit, nor '-'
};

// The values of a plain chunk: the k-th start pairs with the k-th end, and a value that starts
// after the last end runs past the chunk.
struct ChunkValues {
  std::uint64_t starts;       // bit i: a value starts at byte i
  std::uint64_t ends;         // bit i: a value ends at the space at byte i
  std::uint64_t minus_signs;  // bit i: byte i is '-'
};

#if defined(INTSTATS_AVX2)

inline constexpr int kGroup = 8;  // values converted together

[[gnu::always_inline]] inline ChunkClasses classify_chunk(const char* place) {
  ChunkClasses classes;
  __m256i plain = _mm256_set1_epi8(-1);
  for (std::ptrdiff_t half = 0; half < 2; ++half) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(place + 32 * half));
    // byte - '\t' is at most '\r' - '\t' exactly for the five control spaces.
    const __m256i offset = _mm256_sub_epi8(bytes, _mm256_set1_epi8('\t'));
    const __m256i spaces = _mm256_or_si256(
        _mm256_cmpeq_epi8(_mm256_min_epu8(offset, _mm256_set1_epi8('\r' - '\t')), offset),
        _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(' ')));
    const __m256i minus_signs = _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('-'));
    const __m256i digit_values = _mm256_sub_epi8(bytes, _mm256_set1_epi8('0'));
    const __m256i digits =
        _mm256_cmpeq_epi8(_mm256_min_epu8(digit_values, _mm256_set1_epi8(9)), digit_values);
    plain = _mm256_and_si256(plain, _mm256_or_si256(_mm256_or_si256(spaces, minus_signs), digits));
    classes.spaces |=
        static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(spaces)))
        << (32U * half);
    classes.minus_signs |=
        static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(minus_signs)))
        << (32U * half);
  }
  classes.has_other = _mm256_movemask_epi8(plain) != -1;
  return classes;
}

// The eight bytes before each of four ends, one to each quarter of the register, with every
// byte up to the last separator among them cleared: the text of four values, their last digit
// in the highest byte of their quarter.
[[gnu::always_inline]] inline __m256i four_texts(const char* const* ends) {
  const auto window = [](const char* end) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(end - 8));
  };
  const __m256i texts = _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_unpacklo_epi64(window(ends[0]), window(ends[1]))),
      _mm_unpacklo_epi64(window(ends[2]), window(ends[3])), 1);
  __m256i before = _mm256_cmpeq_epi8(_mm256_min_epu8(texts, _mm256_set1_epi8(' ')), texts);
  before = _mm256_or_si256(before, _mm256_srli_epi64(before, 8));
  before = _mm256_or_si256(before, _mm256_srli_epi64(before, 16));
  before = _mm256_or_si256(before, _mm256_srli_epi64(before, 32));
  return _mm256_andnot_si256(before, texts);
}

// Digits to four-digit groups, one in each 32-bit lane; a sign saturates to 0.
[[gnu::always_inline]] inline __m256i groups_of_four(__m256i texts) {
  const __m256i digits = _mm256_subs_epu8(texts, _mm256_set1_epi8('0'));
  const __m256i pairs = _mm256_maddubs_epi16(digits, _mm256_set1_epi16(1 << 8 | 10));
  return _mm256_madd_epi16(pairs, _mm256_set1_epi32(1 << 16 | 100));
}

template <bool kSigned>
[[gnu::always_inline]] inline void convert_group(const char* const* ends, std::int32_t* out) {
  const __m256i first = four_texts(ends);
  const __m256i second = four_texts(ends + 4);
  // Packing works within each 128-bit half: the values come out in the order 0 1 4 5 2 3 6 7.
  const __m256i groups = _mm256_packs_epi32(groups_of_four(first), groups_of_four(second));
  const __m256i magnitudes = _mm256_madd_epi16(groups, _mm256_set1_epi32(1 << 16 | 10000));
  if constexpr (!kSigned) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm256_permute4x64_epi64(magnitudes, _MM_SHUFFLE(3, 1, 2, 0)));
    return;
  }
  const __m256i minus = _mm256_set1_epi8('-');
  const __m256i signs = _mm256_cmpeq_epi32(
      _mm256_packs_epi32(_mm256_sad_epu8(_mm256_cmpeq_epi8(first, minus), _mm256_setzero_si256()),
                         _mm256_sad_epu8(_mm256_cmpeq_epi8(second, minus), _mm256_setzero_si256())),
      _mm256_set1_epi32(0xff));
  const __m256i values = _mm256_sub_epi32(_mm256_xor_si256(magnitudes, signs), signs);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                      _mm256_permute4x64_epi64(values, _MM_SHUFFLE(3, 1, 2, 0)));
}

#elif defined(INTSTATS_SSE2)

inline constexpr int kGroup = 4;

[[gnu::always_inline]] inline ChunkClasses classify_chunk(const char* place) {
  ChunkClasses classes;
  __m128i plain = _mm_set1_epi8(-1);
  for (std::ptrdiff_t quarter = 0; quarter < 4; ++quarter) {
    const __m128i bytes = bytes::load_16(place + 16 * quarter);
    const __m128i spaces = bytes::space_bytes(bytes);
    const __m128i minus_signs = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('-'));
    const __m128i digit_values = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
    const __m128i digits =
        _mm_cmpeq_epi8(_mm_min_epu8(digit_values, _mm_set1_epi8(9)), digit_values);
    plain = _mm_and_si128(plain, _mm_or_si128(_mm_or_si128(spaces, minus_signs), digits));
    classes.spaces |= bytes::quarter_mask(spaces, quarter);
    classes.minus_signs |= bytes::quarter_mask(minus_signs, quarter);
  }
  classes.has_other = _mm_movemask_epi8(plain) != 0xffff;
  return classes;
}

// The eight bytes before each of two ends, one to each half of the register, with every byte
// up to the last separator among them cleared: the text of two values, their last digit in the
// highest byte of their half.
[[gnu::always_inline]] inline __m128i two_texts(const char* const* ends) {
  const __m128i texts =
      _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(ends[0] - 8)),
                         _mm_loadl_epi64(reinterpret_cast<const __m128i*>(ends[1] - 8)));
  __m128i before = _mm_cmpeq_epi8(_mm_min_epu8(texts, _mm_set1_epi8(' ')), texts);
  before = _mm_or_si128(before, _mm_srli_epi64(before, 8));
  before = _mm_or_si128(before, _mm_srli_epi64(before, 16));
  before = _mm_or_si128(before, _mm_srli_epi64(before, 32));
  return _mm_andnot_si128(before, texts);
}

// Digits to four-digit groups, one in each 32-bit lane; a sign saturates to 0.
[[gnu::always_inline]] inline __m128i groups_of_four(__m128i texts) {
  const __m128i digits = _mm_subs_epu8(texts, _mm_set1_epi8('0'));
  // In each 16-bit lane, ten times the first digit plus the second.
  const __m128i pairs = _mm_add_epi16(
      _mm_and_si128(_mm_mullo_epi16(digits, _mm_set1_epi16(10)), _mm_set1_epi16(0xff)),
      _mm_srli_epi16(digits, 8));
  return _mm_madd_epi16(pairs, _mm_set1_epi32(1 << 16 | 100));
}

template <bool kSigned>
[[gnu::always_inline]] inline void convert_group(const char* const* ends, std::int32_t* out) {
  const __m128i first = two_texts(ends);
  const __m128i second = two_texts(ends + 2);
  const __m128i groups = _mm_packs_epi32(groups_of_four(first), groups_of_four(second));
  const __m128i magnitudes = _mm_madd_epi16(groups, _mm_set1_epi32(1 << 16 | 10000));
  if constexpr (!kSigned) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), magnitudes);
    return;
  }
  const __m128i minus = _mm_set1_epi8('-');
  const __m128i first_signs = _mm_sad_epu8(_mm_cmpeq_epi8(first, minus), _mm_setzero_si128());
  const __m128i second_signs = _mm_sad_epu8(_mm_cmpeq_epi8(second, minus), _mm_setzero_si128());
  const __m128i signs =
      _mm_cmpeq_epi32(_mm_packs_epi32(first_signs, second_signs), _mm_set1_epi32(0xff));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   _mm_sub_epi32(_mm_xor_si128(magnitudes, signs), signs));
}

#else

// Eight bytes at a time in 64-bit words; see bytes::in_range. A byte with its high bit set
// makes the chunk other than plain, so the masks need not leave such bytes out; and the minus
// signs of a chunk that has none are not gathered.
[[gnu::always_inline]] inline ChunkClasses classify_chunk(const char* place) {
  using bytes::kEveryByte;
  using bytes::kHighBits;
  ChunkClasses classes;
  std::uint64_t other = 0;
  std::uint64_t any_minus = 0;
  std::array<std::uint64_t, 8> minus_signs{};
  for (std::size_t word = 0; word < 8; ++word) {
    const std::uint64_t bytes = bytes::load_word(place + 8 * word);
    const std::uint64_t low = bytes::low_bits(bytes);
    const auto at_least = [low](unsigned first) { return low + kEveryByte * (0x80 - first); };
    // The sums for t and t + 1 differ by one in every byte, which spares a constant.
    const std::uint64_t at_least_blank = at_least(' ');
    const std::uint64_t above_blank = at_least_blank - kEveryByte;
    const std::uint64_t at_least_minus = at_least('-');
    const std::uint64_t minus = at_least_minus ^ (at_least_minus - kEveryByte);
    const std::uint64_t plain = (at_least('\t') ^ at_least('\r' + 1)) |
                                (at_least_blank ^ above_blank) | minus |
                                (at_least('0') ^ at_least('9' + 1));
    other |= ~plain | bytes;
    classes.spaces |= bytes::byte_mask(~above_blank & kHighBits) << (8 * word);
    minus_signs[word] = minus & kHighBits;
    any_minus |= minus;
  }
  if ((any_minus & kHighBits) != 0) {
    for (std::size_t word = 0; word < 8; ++word) {
      classes.minus_signs |= bytes::byte_mask(minus_signs[word]) << (8 * word);
    }
  }
  classes.has_other = (other & kHighBits) != 0;
  return classes;
}

// Value by value, with no vector unit to convert several at once; the end of the values.
template <bool kSigned>
[[gnu::always_inline]] inline std::int32_t* convert_values(const char* chunk, ChunkValues values,
                                                           std::int32_t* out) {
  do {
    const unsigned start = lowest_bit(values.starts);
    const unsigned end = lowest_bit(values.ends);
    values.starts &= values.starts - 1;
    values.ends &= values.ends - 1;
    const unsigned negative =
        kSigned ? static_cast<unsigned>(values.minus_signs >> start) & 1U : 0U;
    const unsigned first_digit = start + negative;
    const std::uint32_t magnitude =
        bytes::eight_digits_value(bytes::digits_word(chunk + first_digit, end - first_digit));
    *out++ = static_cast<std::int32_t>((magnitude ^ (0U - negative)) + negative);
  } while (values.ends != 0);
  return out;
}

#endif

#if defined(INTSTATS_SSE2)
// The place of the lowest end of the mask, which loses it; when there is none, the last byte
// of the chunk, whose value nobody takes.
[[gnu::always_inline]] inline const char* take_end(const char* chunk, std::uint64_t& ends) {
  const char* const end = chunk + lowest_bit(ends | (std::uint64_t{1} << 63U));
  ends &= ends - 1;
  return end;
}

// The number of set bits. Without the instruction, std::popcount calls a library function.
[[gnu::always_inline]] inline int count_bits(std::uint64_t bits) {
#if defined(__POPCNT__)
  return std::popcount(bits);
#else
  bits -= (bits >> 1U) & 0x5555555555555555U;
  bits = (bits & 0x3333333333333333U) + ((bits >> 2U) & 0x3333333333333333U);
  bits = (bits + (bits >> 4U)) & 0x0f0f0f0f0f0f0f0fU;
  return static_cast<int>((bits * bytes::kEveryByte) >> 56U);
#endif
}

// Converts the values that end at the ends of the chunk, a group at a time, to out on; the
// ends alone place them. The end of the values converted.
template <bool kSigned>
[[gnu::always_inline]] inline std::int32_t* convert_values(const char* chunk, ChunkValues values,
                                                           std::int32_t* out) {
  std::int32_t* const converted_end = out + count_bits(values.ends);
  do {
    std::array<const char*, kGroup> group;
    for (const char*& value_end : group) {
      value_end = take_end(chunk, values.ends);
    }
    convert_group<kSigned>(group.data(), out);
    out += kGroup;
  } while (values.ends != 0);
  return converted_end;
}
#endif

// See Converter.
inline const char* convert(const char* place, const char* end, std::int32_t*& converted_to) {
  // A local pointer: the vector stores may alias anything, so the compiler would otherwise
  // store the caller's and load it again around each of them.
  std::int32_t* converted = converted_to;
  const char* chunk = place;
  while (end - chunk >= kChunkBytes) {
    const ChunkClasses classes = classify_chunk(chunk);
    const std::uint64_t spaces = classes.spaces;
    const std::uint64_t space_before = (spaces << 1U) | 1U;
    const std::uint64_t starts = ~spaces & space_before;
    std::uint64_t ends = spaces & ~space_before;
    if (ends == 0) {
      if (starts == 0) {  // nothing but spaces
        chunk += kChunkBytes;
        continue;
      }
      if ((starts & 1U) != 0) {  // a value of 64 bytes or more
        break;
      }
      chunk += lowest_bit(starts);
      continue;
    }
    // Bit i: bytes i to i + 8 are all in values, so one of them has more than eight bytes.
    const std::uint64_t in_values = ~spaces;
    std::uint64_t long_runs = in_values & (in_values >> 1U);
    long_runs &= long_runs >> 2U;
    long_runs &= long_runs >> 4U;
    long_runs &= in_values >> 8U;
    // A minus sign is good at the start of a value that goes on after it.
    const std::uint64_t bad_signs = classes.minus_signs & (~starts | (spaces >> 1U));
    if (classes.has_other || (long_runs | bad_signs) != 0) {
      break;
    }
    // The values that end in the chunk; a start after the last end begins a value that runs
    // past it.
    const std::uint64_t runs_past = starts & ~(~std::uint64_t{0} >> __builtin_clzll(ends));
    // A chunk without minus signs spares the work of the signs.
    const ChunkValues values = {starts, ends, classes.minus_signs};
    converted = classes.minus_signs == 0 ? convert_values<false>(chunk, values, converted)
                                         : convert_values<true>(chunk, values, converted);
    chunk = runs_past != 0 ? chunk + lowest_bit(runs_past) : chunk + kChunkBytes;
  }
  converted_to = converted;
  return chunk;
}

// The converter for the processor the program runs on. A build without SSE2 or with
// INTSTATS_BASELINE_ONLY or INTSTATS_PORTABLE_ONLY keeps to its own, so that its tests test
// that one.
inline Converter best_converter() {
#if defined(__x86_64__) && defined(INTSTATS_SSE2) && !defined(INTSTATS_BASELINE_ONLY)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("bmi") != 0 &&
      __builtin_cpu_supports("bmi2") != 0 && __builtin_cpu_supports("popcnt") != 0) {
    return convert_with_avx2;
  }
#endif
  return convert;
}

}  // namespace INTSTATS_BATCH_ISA
}  // namespace console::batch
