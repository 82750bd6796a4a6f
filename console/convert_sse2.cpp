// SPDX-License-Identifier: MIT
// The SSE2 converter, for every x86-64 processor: chunks classified 16 bytes at a time, values
// converted four at a time.
// The helpers that this unit includes are its own (see bytes.hpp).
#define INTSTATS_CONVERTER_UNIT 1

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "console/bytes.hpp"
#include "console/convert_chunks.hpp"

namespace console::batch::sse2 {

namespace {

// The eight bytes before each of two ends, one to each half of the register, with every byte
// up to the last separator among them cleared: the text of two values, their last digit in the
// highest byte of their half.
[[gnu::always_inline]] inline __m128i two_texts(const char* const* ends) {
  const __m128i texts =
      _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(ends[0] - 8)),
                         _mm_loadl_epi64(reinterpret_cast<const __m128i*>(ends[1] - 8)));
  __m128i before = bytes::space_bytes(texts);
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

struct Chunks {
  [[gnu::always_inline]] static ChunkClasses classify(const char* chunk) {
    ChunkClasses classes{0, 0, false};
    __m128i plain = _mm_set1_epi8(-1);
    for (std::ptrdiff_t quarter = 0; quarter < 4; ++quarter) {
      const __m128i bytes = bytes::load_16(chunk + 16 * quarter);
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

  template <bool kSigned>
  [[gnu::always_inline]] static std::int32_t* convert_values(const char* chunk, ChunkValues values,
                                                             std::int32_t* out) {
    return convert_groups<4>(chunk, values.ends, out, bytes::count_bits,
                             [](const char* const* ends, std::int32_t* group_out) {
                               convert_group<kSigned>(ends, group_out);
                             });
  }

  template <bool kSigned>
  [[gnu::always_inline]] static void convert_group(const char* const* ends, std::int32_t* out) {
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
};

}  // namespace

const char* convert(const char* place, const char* end, std::int32_t*& converted, Stride& stride,
                    Scratch& /*scratch*/) {
  return convert_chunks<Chunks>(place, end, converted, stride);
}

}  // namespace console::batch::sse2
