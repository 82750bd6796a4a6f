// SPDX-License-Identifier: MIT
// The AVX2 converter, for x86-64 processors with AVX2, BMI1, BMI2 and POPCNT: chunks classified 32
// bytes at a time, values converted eight at a time. This unit alone is compiled for AVX2, and the
// programs call it only where the processor has it (see converter.cpp).
//
// Nothing compiled here may be linked in place of a baseline copy: an inline function built
// with AVX2 and merged with the same function of another unit would run AVX2 instructions on
// a processor without them. So everything but convert is in the anonymous namespace, the code
// calls only intrinsics and builtins, never a function of the standard library, and the
// helpers of bytes.hpp that it uses are all always inlined. The test avx2_unit_defines_one_symbol
// checks the object file: convert is all that it defines for other units.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "console/bytes.hpp"
#include "console/convert_chunks.hpp"

#if !defined(__AVX2__) || !defined(__BMI__) || !defined(__BMI2__) || !defined(__POPCNT__)
#error "convert_avx2.cpp is to be compiled with -mavx2 -mbmi -mbmi2 -mpopcnt"
#endif

namespace console::batch::avx2 {

namespace {

// 0xff in each byte of bytes that is a separator, 0 in the others; as bytes::space_bytes.
[[gnu::always_inline]] inline __m256i space_bytes(__m256i bytes) {
  const __m256i offset =
      _mm256_sub_epi8(bytes, _mm256_set1_epi8(static_cast<char>(bytes::kFirstControlSeparator)));
  const __m256i control = _mm256_cmpeq_epi8(
      _mm256_min_epu8(offset, _mm256_set1_epi8(static_cast<char>(bytes::kLastControlSeparator -
                                                                 bytes::kFirstControlSeparator))),
      offset);
  return _mm256_or_si256(
      control, _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(static_cast<char>(bytes::kBlank))));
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
  __m256i before = space_bytes(texts);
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

[[gnu::always_inline]] inline int count_bits(std::uint64_t bits) {
  return __builtin_popcountll(bits);
}

struct Chunks {
  [[gnu::always_inline]] static ChunkClasses classify(const char* chunk) {
    ChunkClasses classes{0, 0, false};
    __m256i plain = _mm256_set1_epi8(-1);
    for (std::ptrdiff_t half = 0; half < 2; ++half) {
      const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chunk + 32 * half));
      const __m256i spaces = space_bytes(bytes);
      const __m256i minus_signs = _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('-'));
      const __m256i digit_values = _mm256_sub_epi8(bytes, _mm256_set1_epi8('0'));
      const __m256i digits =
          _mm256_cmpeq_epi8(_mm256_min_epu8(digit_values, _mm256_set1_epi8(9)), digit_values);
      plain =
          _mm256_and_si256(plain, _mm256_or_si256(_mm256_or_si256(spaces, minus_signs), digits));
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

  template <bool kSigned>
  [[gnu::always_inline]] static std::int32_t* convert_values(const char* chunk, ChunkValues values,
                                                             std::int32_t* out) {
    return convert_groups<8>(chunk, values.ends, out, count_bits,
                             [](const char* const* ends, std::int32_t* group_out) {
                               convert_group<kSigned>(ends, group_out);
                             });
  }

  template <bool kSigned>
  [[gnu::always_inline]] static void convert_group(const char* const* ends, std::int32_t* out) {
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
        _mm256_packs_epi32(
            _mm256_sad_epu8(_mm256_cmpeq_epi8(first, minus), _mm256_setzero_si256()),
            _mm256_sad_epu8(_mm256_cmpeq_epi8(second, minus), _mm256_setzero_si256())),
        _mm256_set1_epi32(0xff));
    const __m256i values = _mm256_sub_epi32(_mm256_xor_si256(magnitudes, signs), signs);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm256_permute4x64_epi64(values, _MM_SHUFFLE(3, 1, 2, 0)));
  }
};

}  // namespace

const char* convert(const char* place, const char* end, std::int32_t*& converted) {
  return convert_chunks<Chunks>(place, end, converted);
}

}  // namespace console::batch::avx2
