// SPDX-License-Identifier: MIT
// The AVX2 converter, for x86-64 processors with AVX2, BMI1, BMI2 and POPCNT: regions of 4 KiB
// checked in one pass (regions.hpp) and their values converted eight at a time from
// windows that the pass wrote, and, for a region that the pass cannot take, chunks classified
// 32 bytes at a time (chunks.hpp). This unit and the avx512 one below alone are compiled for
// AVX2, and the programs call each only where the processor has it (see converter.cpp).
//
// The same source is compiled a second time, with INTSTATS_AVX512_UNIT and for AVX-512 with VL
// and VBMI2 as well, into the unit of the avx512 converter: there the pass classifies a chunk's 64
// bytes at once, into mask registers, and writes the windows of its values 64 bytes a store, with
// vpcompressb and vpermt2b, where the AVX2 one writes them one at a time (see
// Regions::plain_masks and Regions::gather_windows); the records' look for values of ten bytes
// takes eight chunks a step, and the windows are converted sixteen at a time (see
// Regions::ten_bytes_of_values_in and sixteen_values); the rest is this unit's, on 256-bit
// vectors, with VL's thirty-two registers of them. It defines its
// functions in namespace avx512, and has no converter without pdep: every processor with AVX-512
// VBMI2 runs pdep in a cycle or a few.
//
// Nothing compiled here may be linked in place of a baseline copy: an inline function built
// with AVX2 and merged with the same function of another unit would run AVX2 instructions on
// a processor without them. So everything but the two converters, the mask of a chunk's
// separators, the count of line feeds and the least and greatest of values and of rows is in an
// unnamed namespace, the helpers of
// bytes.hpp, chunks.hpp and regions.hpp too (INTSTATS_CONVERTER_UNIT), and the
// code calls only intrinsics and builtins, never a function of the standard library. The tests
// avx2_unit_defines_only_its_converters and avx512_unit_defines_only_its_converter check the
// object files: those six (five) are all that each defines for other units.

// The helpers that this unit includes are its own (see bytes.hpp).
#define INTSTATS_CONVERTER_UNIT 1

#include <immintrin.h>

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "console/converters/bytes.hpp"
#include "console/converters/chunks.hpp"
#include "console/converters/regions.hpp"

#if defined(INTSTATS_AVX512_UNIT)
#define INTSTATS_UNIT avx512
#else
#define INTSTATS_UNIT avx2
#endif

namespace console::converters::INTSTATS_UNIT {

namespace {

// The separators by their low four bits: each has other low bits than the rest, so that a
// byte is a separator exactly when it equals the entry for its low bits. No other byte
// matches: a byte with its high bit set looks up 0, and the unused entries hold 0xff, which is
// no byte's value below 0x80. From simdjson's classification of whitespace (Langdale, Lemire).
struct SeparatorTable {
  char entries[16];
};

constexpr SeparatorTable separator_table() {
  SeparatorTable table{};
  for (char& entry : table.entries) {
    entry = static_cast<char>(0xff);
  }
  table.entries[bytes::kBlank & 0xfU] = static_cast<char>(bytes::kBlank);
  for (unsigned byte = bytes::kFirstControlSeparator; byte <= bytes::kLastControlSeparator;
       ++byte) {
    table.entries[byte & 0xfU] = static_cast<char>(byte);
  }
  return table;
}

constexpr bool separators_have_their_own_low_bits() {
  const SeparatorTable table = separator_table();
  int separators = 0;
  for (const char entry : table.entries) {
    separators += static_cast<int>(entry != static_cast<char>(0xff));
  }
  return separators == 2 + bytes::kLastControlSeparator - bytes::kFirstControlSeparator;
}
static_assert(separators_have_their_own_low_bits(), "two separators share their low four bits");

[[gnu::always_inline]] inline __m128i separator_lookup() {
  constexpr SeparatorTable kTable = separator_table();
  return _mm_setr_epi8(kTable.entries[0], kTable.entries[1], kTable.entries[2], kTable.entries[3],
                       kTable.entries[4], kTable.entries[5], kTable.entries[6], kTable.entries[7],
                       kTable.entries[8], kTable.entries[9], kTable.entries[10], kTable.entries[11],
                       kTable.entries[12], kTable.entries[13], kTable.entries[14],
                       kTable.entries[15]);
}

// 0xff in each byte of vector that is a separator, 0 in the others; as bytes::separator_bytes.
[[gnu::always_inline]] inline __m256i separator_bytes(__m256i vector) {
  return _mm256_cmpeq_epi8(
      _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(separator_lookup()), vector), vector);
}

// The separators and the minus signs of a chunk; plain keeps 0xff only in the bytes where every
// chunk so far holds a separator, a digit or a minus sign, so that a run of chunks needs one
// test at its end. Without kMinusSigns, a minus sign is not plain, and none is in the masks.
template <bool kMinusSigns = true>
[[gnu::always_inline]] inline PlainMasks plain_masks(const char* chunk, __m256i& plain) {
  PlainMasks masks{0, 0};
  for (std::ptrdiff_t half = 0; half < 2; ++half) {
    const __m256i loaded = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chunk + 32 * half));
    const __m256i separators = separator_bytes(loaded);
    // A digit, moved down by '0' + 128, is one of the ten lowest signed loaded: one signed
    // comparison.
    const __m256i moved = _mm256_add_epi8(loaded, _mm256_set1_epi8(static_cast<char>(128 - '0')));
    const __m256i digits = _mm256_cmpgt_epi8(_mm256_set1_epi8(-128 + 10), moved);
    const auto mask_of = [half](__m256i of) {
      return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(of)))
             << (32U * half);
    };
    masks.separators |= mask_of(separators);
    if constexpr (kMinusSigns) {
      const __m256i minus_signs = _mm256_cmpeq_epi8(loaded, _mm256_set1_epi8('-'));
      plain = _mm256_and_si256(plain,
                               _mm256_or_si256(_mm256_or_si256(separators, minus_signs), digits));
      masks.minus_signs |= mask_of(minus_signs);
    } else {
      plain = _mm256_and_si256(plain, _mm256_or_si256(separators, digits));
    }
  }
  return masks;
}

// The sum of the 32 unsigned bytes of counts.
[[gnu::always_inline]] inline std::int64_t sum_of_bytes(__m256i counts) {
  const __m256i sums = _mm256_sad_epu8(counts, _mm256_setzero_si256());
  const __m128i halves =
      _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
  return _mm_cvtsi128_si64(halves) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(halves, halves));
}

// The eight bytes that end back bytes before each of four ends, one to each quarter of the
// register, and, in before, 0xff at every byte of them up to the last separator among them:
// with those cleared, the text of four values, their last digit in the highest byte of their
// quarter.
struct FourWindows {
  __m256i texts;
  __m256i before;
};

[[gnu::always_inline]] inline FourWindows four_windows(const char* const* ends,
                                                       std::ptrdiff_t back) {
  const auto window = [back](const char* end) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(end - back - 8));
  };
  const __m256i texts = _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_unpacklo_epi64(window(ends[0]), window(ends[1]))),
      _mm_unpacklo_epi64(window(ends[2]), window(ends[3])), 1);
  __m256i before = separator_bytes(texts);
  before = _mm256_or_si256(before, _mm256_srli_epi64(before, 8));
  before = _mm256_or_si256(before, _mm256_srli_epi64(before, 16));
  before = _mm256_or_si256(before, _mm256_srli_epi64(before, 32));
  return {texts, before};
}

[[gnu::always_inline]] inline __m256i four_texts(const char* const* ends) {
  const FourWindows windows = four_windows(ends, 0);
  return _mm256_andnot_si256(windows.before, windows.texts);
}

// Digits to four-digit groups, one in each 32-bit lane; a sign saturates to 0.
[[gnu::always_inline]] inline __m256i groups_of_four(__m256i texts) {
  const __m256i digits = _mm256_subs_epu8(texts, _mm256_set1_epi8('0'));
  const __m256i pairs = _mm256_maddubs_epi16(digits, _mm256_set1_epi16(1 << 8 | 10));
  return _mm256_madd_epi16(pairs, _mm256_set1_epi32(1 << 16 | 100));
}

// With kDeposit, the values that a stride keeps are picked out of a chunk with BMI2's pdep, in
// one instruction; without, as the other converters do, by their ranks modulo the stride where
// it divides 64, else one set bit at a time, for processors whose pdep is microcoded and takes up
// to hundreds of cycles (AMD's before Zen 3).
template <bool kDeposit>
struct Chunks {
  [[gnu::always_inline]] static int count_bits(std::uint64_t bits) {
    return __builtin_popcountll(bits);
  }

  [[gnu::always_inline]] static std::uint64_t bits_of_ranks(std::uint64_t mask,
                                                            std::uint64_t ranks) requires kDeposit {
    return _pdep_u64(ranks, mask);
  }

  [[gnu::always_inline]] static ChunkClasses classify(const char* chunk) {
    __m256i plain = _mm256_set1_epi8(-1);
    const PlainMasks masks = plain_masks(chunk, plain);
    return {masks.separators, masks.minus_signs, _mm256_movemask_epi8(plain) != -1};
  }

  template <bool kSigned>
  [[gnu::always_inline]] static std::int32_t* convert_values(const char* chunk, ChunkValues values,
                                                             std::int32_t* out) {
    return convert_groups<8>(chunk, values.ends, out, count_bits,
                             [](const char* const* ends, std::int32_t* group_out) {
                               convert_group<kSigned>(ends, group_out);
                             });
  }

  // Eight values of up to eleven bytes: each is its last eight bytes and the eight before
  // them, two windows converted as the short values' one is, the earlier one cleared whole
  // where the later one holds the separator before the value.
  [[gnu::always_inline]] static bool convert_long_values(const char* chunk, ChunkValues values,
                                                         std::int32_t*& out) {
    std::int32_t* next = out;
    __m256i out_of_range = _mm256_setzero_si256();
    const __m256i lane_numbers = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    int left = count_bits(values.ends);
    do {
      const char* ends[8];
      take_ends(chunk, values.ends, ends);
      const __m256i values_here = convert_long_group(ends, out_of_range);
      // The lanes past the chunk's last value hold nobody's value, and their range is no one's.
      const __m256i real = _mm256_cmpgt_epi32(_mm256_set1_epi32(left), lane_numbers);
      out_of_range = _mm256_and_si256(out_of_range, real);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(next), values_here);
      next += 8;
      left -= 8;
      if (_mm256_testz_si256(out_of_range, out_of_range) == 0) {
        return false;
      }
    } while (values.ends != 0);
    out = next + left;  // left is the negative count of the last group's empty lanes
    return true;
  }

  // The eight values that end at ends, in order; out_of_range gets -1 in the lane of each that
  // is not an Integer.
  [[gnu::always_inline]] static __m256i convert_long_group(const char* const* ends,
                                                           __m256i& out_of_range) {
    __m256i low_texts[2];
    __m256i high_texts[2];
    for (std::ptrdiff_t half = 0; half < 2; ++half) {
      const FourWindows low = four_windows(ends + 4 * half, 0);
      const FourWindows high = four_windows(ends + 4 * half, 8);
      // The lowest byte of each quarter of low.before says whether the value starts in it.
      const __m256i starts_in_low = _mm256_shuffle_epi8(
          low.before, _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 8, 8, 8, 8, 8, 8, 8, 8, 0, 0, 0, 0,
                                       0, 0, 0, 0, 8, 8, 8, 8, 8, 8, 8, 8));
      low_texts[half] = _mm256_andnot_si256(low.before, low.texts);
      high_texts[half] =
          _mm256_andnot_si256(_mm256_or_si256(high.before, starts_in_low), high.texts);
    }
    const auto magnitudes = [](const __m256i* texts) {
      const __m256i groups = _mm256_packs_epi32(groups_of_four(texts[0]), groups_of_four(texts[1]));
      return _mm256_madd_epi16(groups, _mm256_set1_epi32(1 << 16 | 10000));
    };
    const __m256i low = magnitudes(low_texts);
    const __m256i high = magnitudes(high_texts);
    const __m256i minus = _mm256_set1_epi8('-');
    const auto minus_in = [&](std::ptrdiff_t half) {
      return _mm256_sad_epu8(_mm256_or_si256(_mm256_cmpeq_epi8(low_texts[half], minus),
                                             _mm256_cmpeq_epi8(high_texts[half], minus)),
                             _mm256_setzero_si256());
    };
    const __m256i signs =
        _mm256_cmpeq_epi32(_mm256_packs_epi32(minus_in(0), minus_in(1)), _mm256_set1_epi32(0xff));
    // Every Integer has at most 21 in its high part, so the sum cannot wrap unseen.
    const __m256i magnitude =
        _mm256_add_epi32(_mm256_mullo_epi32(high, _mm256_set1_epi32(100000000)), low);
    // Beyond 2147483647, or 2147483648 for a negative value (bytes::in_integer_range, eight at a
    // time): compared with the sign bit flipped, as signed numbers.
    const __m256i flip = _mm256_set1_epi32(static_cast<int>(0x80000000U));
    const __m256i largest = _mm256_sub_epi32(_mm256_set1_epi32(0x7fffffff), signs);
    const __m256i too_large = _mm256_or_si256(
        _mm256_cmpgt_epi32(high, _mm256_set1_epi32(21)),
        _mm256_cmpgt_epi32(_mm256_xor_si256(magnitude, flip), _mm256_xor_si256(largest, flip)));
    out_of_range =
        _mm256_or_si256(out_of_range, _mm256_permute4x64_epi64(too_large, _MM_SHUFFLE(3, 1, 2, 0)));
    const __m256i values = _mm256_sub_epi32(_mm256_xor_si256(magnitude, signs), signs);
    return _mm256_permute4x64_epi64(values, _MM_SHUFFLE(3, 1, 2, 0));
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

// Reversed windows, the last digit first, in lanes of kLaneBits: a lane's own bytes are the
// digits below its lowest byte that is not a digit (the separator or the sign before the value),
// which the mask of the digits plus one, in the lane, tells in one step: the carry runs through
// them and stops at that byte, which it sets to 1. Its digits added in pairs and fours by
// multiply-adds, the first four in the low 32 bits of the lane (and the next four in the high
// ones of a 64-bit lane), and -1 in the lanes whose lowest byte that is no digit is a minus sign;
// own is 0xff at each of the lane's own bytes. A lane of nothing but digits may hold part of a
// longer value: the highest bit of its own is set. Only the bytes set in may_own can be its own.
struct LaneDigits {
  __m256i fours;
  __m256i negative;
  __m256i own;
};

template <int kLaneBits, bool kSigned>
[[gnu::always_inline]] inline LaneDigits lane_digits(__m256i texts,
                                                     __m256i may_own = _mm256_set1_epi8(-1)) {
  // The region holds only separators, signs and digits, and a separator comes before it: a
  // byte above '/' is a digit. (Compared that way round, the constant is the instruction's
  // second operand, which it may take from memory; GCC makes the other way two instructions.)
  const __m256i digit_bytes = _mm256_cmpgt_epi8(texts, _mm256_set1_epi8('0' - 1));
  const __m256i carried = kLaneBits == 64 ? _mm256_sub_epi64(digit_bytes, _mm256_set1_epi64x(-1))
                                          : _mm256_sub_epi32(digit_bytes, _mm256_set1_epi32(-1));
  const __m256i own = _mm256_and_si256(_mm256_andnot_si256(carried, digit_bytes), may_own);
  const __m256i digits = _mm256_and_si256(own, _mm256_sub_epi8(texts, _mm256_set1_epi8('0')));
  LaneDigits lanes{_mm256_madd_epi16(_mm256_maddubs_epi16(digits, _mm256_set1_epi16(10 << 8 | 1)),
                                     _mm256_set1_epi32(100 << 16 | 1)),
                   _mm256_setzero_si256(), own};
  if constexpr (kSigned) {
    // Of the bytes that are no digit, carried is 1 in the lowest and 0 in the others.
    const __m256i sign = _mm256_and_si256(carried, _mm256_cmpeq_epi8(texts, _mm256_set1_epi8('-')));
    lanes.negative = kLaneBits == 64 ? _mm256_cmpgt_epi64(sign, _mm256_setzero_si256())
                                     : _mm256_cmpgt_epi32(sign, _mm256_setzero_si256());
  }
  return lanes;
}

// Values with -1 in the lanes of negative ones, stored in order: they are in it already
// (kInOrder), or in the order 0 1 4 5 2 3 6 7.
template <bool kSigned, bool kInOrder = false>
[[gnu::always_inline]] inline void store_values(__m256i values, __m256i negative,
                                                std::int32_t* out) {
  if constexpr (kSigned) {
    values = _mm256_sign_epi32(values, _mm256_or_si256(negative, _mm256_set1_epi32(1)));
  }
  if constexpr (!kInOrder) {
    values = _mm256_permute4x64_epi64(values, _MM_SHUFFLE(3, 1, 2, 0));
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), values);
}

// Whether the pass writes each window reversed, its last byte first, as the avx512 unit's does
// (Regions::gather_windows) at no cost: the conversions below then take the windows as they come,
// where they reverse each vector of the AVX2 unit's, which the slots copy in the order of the text.
#if defined(INTSTATS_AVX512_UNIT)
inline constexpr bool kWindowsReversed = true;
#else
inline constexpr bool kWindowsReversed = false;
#endif

// The windows of vector reversed in each lane of reverse's, unless the pass wrote them so.
[[gnu::always_inline]] inline __m256i reversed_windows(__m256i vector, __m256i reverse) {
  return kWindowsReversed ? vector : _mm256_shuffle_epi8(vector, reverse);
}

// Eight values of up to eight bytes from their windows, each reversed in its 64-bit lane.
template <bool kSigned>
[[gnu::always_inline]] inline void eight_values(const char* windows, std::int32_t* out,
                                                __m256i& owned) {
  const __m256i reverse = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7,
                                           6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
  LaneDigits halves[2];
  for (std::ptrdiff_t half = 0; half < 2; ++half) {
    halves[half] = lane_digits<64, kSigned>(reversed_windows(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(windows + 32 * half)), reverse));
    owned = _mm256_or_si256(owned, halves[half].own);
  }
  // Packing works within each 128-bit half: the values come out in the order 0 1 4 5 2 3 6 7.
  store_values<kSigned>(_mm256_madd_epi16(_mm256_packus_epi32(halves[0].fours, halves[1].fours),
                                          _mm256_set1_epi32(10000 << 16 | 1)),
                        _mm256_packs_epi32(halves[0].negative, halves[1].negative), out);
}

// Eight values of at most three digits, with or without a sign, from their four-byte windows,
// each reversed in its 32-bit lane, where the multiply-adds leave it whole. A value of four
// digits or more sets the high bit of its lane of owned.
template <bool kSigned>
[[gnu::always_inline]] inline void eight_short_values(const char* windows, std::int32_t* out,
                                                      __m256i& owned) {
  const __m256i reverse = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3,
                                           2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
  const LaneDigits lanes = lane_digits<32, kSigned>(
      reversed_windows(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(windows)), reverse));
  owned = _mm256_or_si256(owned, lanes.own);
  store_values<kSigned, true>(lanes.fours, lanes.negative, out);
}

// Eight values of up to fifteen bytes from their sixteen-byte windows: the last eight bytes and
// the eight before them, each reversed in a 64-bit lane, the earlier ones nobody's where the
// later ones hold the byte before the value, and the sign wherever that byte is. Each part's
// eight digits, leading zeros too, come to a 32-bit lane, eight values to a vector, and the
// magnitude is in range where the earlier part is below 21, or is 21 and the later one at most
// 47483647 (47483648 for a negative value); the value is then the earlier part times 10^8 plus
// the later, which wraps to the lowest Integer alone of them. One out of range sets its lane of
// out_of_range, and one of sixteen digits sets the high bit of its lane of owned. Each lane of
// longer counts the values of eight digits or more, whose last eight bytes are all their own.
template <bool kSigned>
[[gnu::always_inline]] inline void eight_long_values(const char* windows, std::int32_t* out,
                                                     __m256i& owned, __m256i& longer,
                                                     __m256i& out_of_range) {
  const __m256i reverse = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7,
                                           6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
  const auto load = [windows](std::ptrdiff_t at) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(windows + at));
  };
  struct Parts {
    __m256i later_fours;
    __m256i earlier_fours;
    __m256i negative;
    __m256i whole_later;
  };
  // Four windows a half, in the order 0 2 1 3 of the half's.
  const auto parts_of = [&](std::ptrdiff_t half) {
    const __m256i first = load(64 * half);
    const __m256i second = load(64 * half + 32);
    // Reversed, a window's last eight bytes are its first.
    const LaneDigits later = lane_digits<64, kSigned>(
        kWindowsReversed ? _mm256_unpacklo_epi64(first, second)
                         : _mm256_shuffle_epi8(_mm256_unpackhi_epi64(first, second), reverse));
    // All ones in the lanes whose last eight bytes are all the value's own.
    const __m256i whole_later =
        _mm256_shuffle_epi32(_mm256_srai_epi32(later.own, 31), _MM_SHUFFLE(3, 3, 1, 1));
    const LaneDigits earlier = lane_digits<64, kSigned>(
        kWindowsReversed ? _mm256_unpackhi_epi64(first, second)
                         : _mm256_shuffle_epi8(_mm256_unpacklo_epi64(first, second), reverse),
        whole_later);
    owned = _mm256_or_si256(owned, earlier.own);
    Parts parts{later.fours, earlier.fours, _mm256_setzero_si256(), whole_later};
    if constexpr (kSigned) {
      parts.negative = _mm256_blendv_epi8(later.negative, earlier.negative, whole_later);
    }
    return parts;
  };
  const Parts low = parts_of(0);
  const Parts high = parts_of(1);
  // Packing works within each 128-bit half: in the order 0 2 4 6 1 3 5 7.
  const auto eight_digits = [](__m256i low_fours, __m256i high_fours) {
    return _mm256_madd_epi16(_mm256_packus_epi32(low_fours, high_fours),
                             _mm256_set1_epi32(10000 << 16 | 1));
  };
  const __m256i later = eight_digits(low.later_fours, high.later_fours);
  const __m256i earlier = eight_digits(low.earlier_fours, high.earlier_fours);
  longer = _mm256_sub_epi32(longer, _mm256_packs_epi32(low.whole_later, high.whole_later));
  const __m256i negative = _mm256_packs_epi32(low.negative, high.negative);
  const __m256i earlier_limit = _mm256_set1_epi32(21);
  const __m256i later_limit = _mm256_sub_epi32(_mm256_set1_epi32(47483647), negative);
  out_of_range = _mm256_or_si256(
      out_of_range, _mm256_or_si256(_mm256_cmpgt_epi32(earlier, earlier_limit),
                                    _mm256_and_si256(_mm256_cmpeq_epi32(earlier, earlier_limit),
                                                     _mm256_cmpgt_epi32(later, later_limit))));
  __m256i values =
      _mm256_add_epi32(_mm256_mullo_epi32(earlier, _mm256_set1_epi32(100000000)), later);
  if constexpr (kSigned) {
    values = _mm256_sign_epi32(values, _mm256_or_si256(negative, _mm256_set1_epi32(1)));
  }
  _mm256_storeu_si256(
      reinterpret_cast<__m256i*>(out),
      _mm256_permutevar8x32_epi32(values, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)));
}

#if defined(INTSTATS_AVX512_UNIT)
// As LaneDigits, of lanes of 512-bit vectors, which the conversions below take sixteen windows at
// a time; where it compares, into a mask, the unit makes the mask a vector again, to go on as
// lane_digits does. The windows are reversed (kWindowsReversed). (Here and below, each maskz form
// with every lane set stands for the plain one, which GCC 12 gives a vector that it leaves
// undefined, and warns of.)
static_assert(kWindowsReversed);

struct WideLaneDigits {
  __m512i fours;
  __m512i negative;
  __m512i own;
};

template <int kLaneBits, bool kSigned>
[[gnu::always_inline]] inline WideLaneDigits wide_lane_digits(
    __m512i texts, __m512i may_own = _mm512_set1_epi8(-1)) {
  const __m512i digit_bytes =
      _mm512_movm_epi8(_mm512_cmpgt_epi8_mask(texts, _mm512_set1_epi8('0' - 1)));
  const __m512i carried = kLaneBits == 64 ? _mm512_sub_epi64(digit_bytes, _mm512_set1_epi64(-1))
                                          : _mm512_sub_epi32(digit_bytes, _mm512_set1_epi32(-1));
  const __m512i own =
      _mm512_and_si512(_mm512_maskz_andnot_epi64(0xff, carried, digit_bytes), may_own);
  const __m512i digits = _mm512_and_si512(own, _mm512_sub_epi8(texts, _mm512_set1_epi8('0')));
  WideLaneDigits lanes{
      _mm512_madd_epi16(_mm512_maddubs_epi16(digits, _mm512_set1_epi16(10 << 8 | 1)),
                        _mm512_set1_epi32(100 << 16 | 1)),
      _mm512_setzero_si512(), own};
  if constexpr (kSigned) {
    const __m512i sign =
        _mm512_maskz_mov_epi8(_mm512_cmpeq_epi8_mask(texts, _mm512_set1_epi8('-')), carried);
    lanes.negative =
        kLaneBits == 64
            ? _mm512_maskz_mov_epi64(_mm512_cmpgt_epi64_mask(sign, _mm512_setzero_si512()),
                                     _mm512_set1_epi64(-1))
            : _mm512_maskz_mov_epi32(_mm512_cmpgt_epi32_mask(sign, _mm512_setzero_si512()),
                                     _mm512_set1_epi32(-1));
  }
  return lanes;
}

// Values with -1 in the lanes of negative ones, their sign given them.
template <bool kSigned>
[[gnu::always_inline]] inline __m512i wide_signed(__m512i values, __m512i negative) {
  if constexpr (kSigned) {
    return _mm512_mask_sub_epi32(values, _mm512_test_epi32_mask(negative, negative),
                                 _mm512_setzero_si512(), values);
  }
  return values;
}

// As eight_values, sixteen at a time: the lanes of 128 bits hold windows 2k and 2k + 1 of the
// first eight, then 8 + 2k and 9 + 2k, until the permutation of pairs puts them in order.
template <bool kSigned>
[[gnu::always_inline]] inline void sixteen_values(const char* windows, std::int32_t* out,
                                                  __m512i& owned) {
  const WideLaneDigits first = wide_lane_digits<64, kSigned>(_mm512_loadu_si512(windows));
  const WideLaneDigits second = wide_lane_digits<64, kSigned>(_mm512_loadu_si512(windows + 64));
  owned = _mm512_ternarylogic_epi64(owned, first.own, second.own, 0xfe);  // all three or'ed
  const __m512i values = _mm512_madd_epi16(_mm512_packus_epi32(first.fours, second.fours),
                                           _mm512_set1_epi32(10000 << 16 | 1));
  _mm512_storeu_si512(
      out, _mm512_maskz_permutexvar_epi64(
               0xff, _mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7),
               wide_signed<kSigned>(values, _mm512_packs_epi32(first.negative, second.negative))));
}

// As eight_short_values, sixteen at a time, in order.
template <bool kSigned>
[[gnu::always_inline]] inline void sixteen_short_values(const char* windows, std::int32_t* out,
                                                        __m512i& owned) {
  const WideLaneDigits lanes = wide_lane_digits<32, kSigned>(_mm512_loadu_si512(windows));
  owned = _mm512_or_si512(owned, lanes.own);
  _mm512_storeu_si512(out, wide_signed<kSigned>(lanes.fours, lanes.negative));
}

// As eight_long_values, sixteen values from 256 bytes of windows, whose lanes of 128 bits each hold
// windows k, 4 + k, 8 + k and 12 + k until the last permutation puts them in order; out_of_range
// is a mask, of the lanes before that permutation.
template <bool kSigned>
[[gnu::always_inline]] inline void sixteen_long_values(const char* windows, std::int32_t* out,
                                                       __m512i& owned, __m512i& longer,
                                                       __mmask16& out_of_range) {
  struct Parts {
    __m512i later_fours;
    __m512i earlier_fours;
    __m512i negative;
    __m512i whole_later;
  };
  // Eight windows a half, in the order 0 4 1 5 2 6 3 7 of the half's.
  const auto parts_of = [&](std::ptrdiff_t half) {
    const __m512i first = _mm512_loadu_si512(windows + 128 * half);
    const __m512i second = _mm512_loadu_si512(windows + 128 * half + 64);
    const WideLaneDigits later = wide_lane_digits<64, kSigned>(
        _mm512_maskz_unpacklo_epi64(0xff, first, second), _mm512_set1_epi8(-1));
    const __m512i whole_later = _mm512_maskz_shuffle_epi32(
        0xffff, _mm512_maskz_srai_epi32(0xffff, later.own, 31), _MM_PERM_DDBB);
    const WideLaneDigits earlier = wide_lane_digits<64, kSigned>(
        _mm512_maskz_unpackhi_epi64(0xff, first, second), whole_later);
    owned = _mm512_or_si512(owned, earlier.own);
    Parts parts{later.fours, earlier.fours, _mm512_setzero_si512(), whole_later};
    if constexpr (kSigned) {
      // whole_later ? earlier.negative : later.negative
      parts.negative =
          _mm512_ternarylogic_epi64(whole_later, earlier.negative, later.negative, 0xca);
    }
    return parts;
  };
  const Parts low = parts_of(0);
  const Parts high = parts_of(1);
  const auto eight_digits = [](__m512i low_fours, __m512i high_fours) {
    return _mm512_madd_epi16(_mm512_packus_epi32(low_fours, high_fours),
                             _mm512_set1_epi32(10000 << 16 | 1));
  };
  const __m512i later = eight_digits(low.later_fours, high.later_fours);
  const __m512i earlier = eight_digits(low.earlier_fours, high.earlier_fours);
  longer = _mm512_sub_epi32(longer, _mm512_packs_epi32(low.whole_later, high.whole_later));
  const __m512i negative = _mm512_packs_epi32(low.negative, high.negative);
  const __m512i earlier_limit = _mm512_set1_epi32(21);
  const __m512i later_limit = _mm512_sub_epi32(_mm512_set1_epi32(47483647), negative);
  out_of_range = _kor_mask16(
      out_of_range,
      _kor_mask16(_mm512_cmpgt_epi32_mask(earlier, earlier_limit),
                  _mm512_mask_cmpgt_epi32_mask(_mm512_cmpeq_epi32_mask(earlier, earlier_limit),
                                               later, later_limit)));
  const __m512i values =
      _mm512_add_epi32(_mm512_mullo_epi32(earlier, _mm512_set1_epi32(100000000)), later);
  _mm512_storeu_si512(
      out, _mm512_maskz_permutexvar_epi32(
               0xffff, _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15),
               wide_signed<kSigned>(values, negative)));
}
#endif

// The values of the windows to out on, of four bytes (kShort) or eight.
template <bool kSigned, bool kShort>
[[gnu::noinline]] Converted convert_windows(const char* windows, const char* windows_end,
                                            std::int32_t* out) {
  __m256i owned = _mm256_setzero_si256();
  constexpr std::ptrdiff_t kStep = 8 * (kShort ? kShortWindowBytes : kWindowBytes);
#if defined(INTSTATS_AVX512_UNIT)
  // Sixteen at a time while sixteen are left, then eight at a time, as convert_long_windows.
  {
    __m512i wide_owned = _mm512_setzero_si512();
    for (; windows_end - windows >= 2 * kStep; windows += 2 * kStep, out += 16) {
      if constexpr (kShort) {
        sixteen_short_values<kSigned>(windows, out, wide_owned);
      } else {
        sixteen_values<kSigned>(windows, out, wide_owned);
      }
    }
    owned = _mm256_or_si256(_mm512_maskz_extracti64x4_epi64(0xff, wide_owned, 0),
                            _mm512_maskz_extracti64x4_epi64(0xff, wide_owned, 1));
  }
#endif
  for (; windows < windows_end; windows += kStep, out += 8) {
    if constexpr (kShort) {
      eight_short_values<kSigned>(windows, out, owned);
    } else {
      eight_values<kSigned>(windows, out, owned);
    }
  }
  // The high bit of each 32-bit lane, clear: for four-byte windows, whether each holds anything
  // but digits; for eight-byte ones, the odd lanes say that of a window, the even ones of its
  // last four bytes.
  const int held = ~_mm256_movemask_ps(_mm256_castsi256_ps(owned)) & 0xff;
  if (held == 0xff) {
    return Converted::all_short;
  }
  return !kShort && (held & 0xaa) == 0xaa ? Converted::all : Converted::not_at_all;
}

// The values of sixteen-byte windows to out on, and how many of them have eight digits or more;
// -1, and nothing that counts written, where one is longer than the windows take or out of range.
template <bool kSigned>
[[gnu::noinline]] std::ptrdiff_t convert_long_windows(const char* windows, const char* windows_end,
                                                      std::int32_t* out) {
  __m256i owned = _mm256_setzero_si256();
  __m256i longer = _mm256_setzero_si256();
  __m256i out_of_range = _mm256_setzero_si256();
#if defined(INTSTATS_AVX512_UNIT)
  // Sixteen at a time while sixteen are left, then eight at a time, which read no more past the
  // last window than the 128 bytes that blank_after makes separators, and write no more past the
  // last value than the seven that the batch has room for.
  {
    __m512i wide_owned = _mm512_setzero_si512();
    __m512i wide_longer = _mm512_setzero_si512();
    __mmask16 wide_out_of_range = 0;
    for (; windows_end - windows >= 16 * kLongWindowBytes;
         windows += 16 * kLongWindowBytes, out += 16) {
      sixteen_long_values<kSigned>(windows, out, wide_owned, wide_longer, wide_out_of_range);
    }
    const auto halves = [](__m512i wide, auto add) {
      return add(_mm512_maskz_extracti64x4_epi64(0xff, wide, 0),
                 _mm512_maskz_extracti64x4_epi64(0xff, wide, 1));
    };
    owned = halves(wide_owned, [](__m256i a, __m256i b) { return _mm256_or_si256(a, b); });
    longer = halves(wide_longer, [](__m256i a, __m256i b) { return _mm256_add_epi32(a, b); });
    out_of_range = _mm256_set1_epi32(-static_cast<int>(_cvtmask16_u32(wide_out_of_range) != 0));
  }
#endif
  for (; windows < windows_end; windows += 8 * kLongWindowBytes, out += 8) {
    eight_long_values<kSigned>(windows, out, owned, longer, out_of_range);
  }
  if (_mm256_movemask_pd(_mm256_castsi256_pd(owned)) != 0 ||
      !_mm256_testz_si256(out_of_range, out_of_range)) {
    return -1;
  }
  // The lanes past the last window hold blanks, which have no digit.
  alignas(32) std::int32_t counts[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(counts), longer);
  std::ptrdiff_t counted = 0;
  for (const std::int32_t count : counts) {
    counted += count;
  }
  return counted;
}

#if defined(INTSTATS_AVX512_UNIT)
// Of eight chunks and the eight before each, bit i of each: whether a separator is among byte i
// and the count - 1 bytes before it, those of the chunk before too. Of the chunks before, only
// the top 65 - count bits are right, which is all that those of the chunks after them need.
struct NearSeparators {
  __m512i these;
  __m512i before;
};

// Those of twice the count, from those of kCount.
template <unsigned kCount>
[[gnu::always_inline]] inline NearSeparators doubled(NearSeparators near) {
  return {_mm512_or_si512(near.these, _mm512_shldi_epi64(near.these, near.before, kCount)),
          _mm512_or_si512(near.before, _mm512_maskz_slli_epi64(0xff, near.before, kCount))};
}
#endif

// What the region pass needs of the processor (see regions.hpp); kDeposit as for Chunks.
template <bool kDeposit>
struct Regions {
  using Chunks = INTSTATS_UNIT::Chunks<kDeposit>;
  static constexpr bool kShortWindows = true;
  static constexpr bool kLongWindows = true;
#if defined(INTSTATS_AVX512_UNIT)
  // The bytes where every chunk so far is plain, bit i for byte i, and the line feeds at each
  // byte of the chunks: one a chunk at most, 64 in a region, and twice that where newlines adds
  // the two halves. A chunk is classified 64 bytes at once, into mask registers, where the AVX2
  // unit takes two halves and moves each mask out.
  struct Plain {
    std::uint64_t bytes;
    __m512i newlines;
  };
  static_assert(2 * kRegionChunks <= 255, "a region's line feeds at a byte fit the byte");

  [[gnu::always_inline]] static Plain all_plain() {
    return {~std::uint64_t{0}, _mm512_setzero_si512()};
  }
  // Each of the maskz forms below stands for the plain one, which GCC 12 gives a vector that it
  // leaves undefined, and warns of.
  template <bool kMinusSigns>
  [[gnu::always_inline]] static PlainMasks plain_masks(const char* chunk, Plain& plain) {
    const __m512i loaded = _mm512_loadu_si512(chunk);
    const __mmask64 separators = _mm512_cmpeq_epi8_mask(
        _mm512_shuffle_epi8(_mm512_maskz_broadcast_i32x4(0xffff, separator_lookup()), loaded),
        loaded);
    // A digit, moved down by '0', is one of the ten lowest unsigned bytes.
    const __mmask64 digits = _mm512_cmplt_epu8_mask(_mm512_sub_epi8(loaded, _mm512_set1_epi8('0')),
                                                    _mm512_set1_epi8(10));
    PlainMasks masks{_cvtmask64_u64(separators), 0};
    __mmask64 allowed = _kor_mask64(separators, digits);
    if constexpr (kMinusSigns) {
      const __mmask64 minus_signs = _mm512_cmpeq_epi8_mask(loaded, _mm512_set1_epi8('-'));
      allowed = _kor_mask64(allowed, minus_signs);
      masks.minus_signs = _cvtmask64_u64(minus_signs);
    }
    plain.bytes &= _cvtmask64_u64(allowed);
    plain.newlines =
        _mm512_mask_add_epi8(plain.newlines, _mm512_cmpeq_epi8_mask(loaded, _mm512_set1_epi8('\n')),
                             plain.newlines, _mm512_set1_epi8(1));
    return masks;
  }
  [[gnu::always_inline]] static bool is_plain(Plain plain) { return ~plain.bytes == 0; }
  [[gnu::always_inline]] static std::int64_t newlines(Plain plain) {
    // Halves of at most kRegionChunks each: their sum fits a byte.
    return sum_of_bytes(_mm256_add_epi8(_mm512_maskz_extracti64x4_epi64(0xff, plain.newlines, 0),
                                        _mm512_maskz_extracti64x4_epi64(0xff, plain.newlines, 1)));
  }
#else
  // The bytes where every chunk so far is plain, as plain_masks keeps them, and the line
  // feeds at each byte of the two halves of the chunks: two a chunk at most, 128 in a region.
  struct Plain {
    __m256i bytes;
    __m256i newlines;
  };
  static_assert(2 * kRegionChunks <= 255, "a region's line feeds at a byte fit the byte");

  [[gnu::always_inline]] static Plain all_plain() {
    return {_mm256_set1_epi8(-1), _mm256_setzero_si256()};
  }
  // The line feeds are counted from the bytes that plain_masks loads, which the compiler loads
  // once.
  template <bool kMinusSigns>
  [[gnu::always_inline]] static PlainMasks plain_masks(const char* chunk, Plain& plain) {
    const PlainMasks masks = INTSTATS_UNIT::plain_masks<kMinusSigns>(chunk, plain.bytes);
    const auto newlines_of = [chunk](std::ptrdiff_t half) {
      return _mm256_cmpeq_epi8(
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chunk + 32 * half)),
          _mm256_set1_epi8('\n'));
    };
    plain.newlines =
        _mm256_sub_epi8(plain.newlines, _mm256_add_epi8(newlines_of(0), newlines_of(1)));
    return masks;
  }
  [[gnu::always_inline]] static bool is_plain(Plain plain) {
    return _mm256_movemask_epi8(plain.bytes) == -1;
  }
  [[gnu::always_inline]] static std::int64_t newlines(Plain plain) {
    return sum_of_bytes(plain.newlines);
  }
#endif
  [[gnu::always_inline]] static std::uint64_t lowest_place(std::uint64_t bits) {
    return _tzcnt_u64(bits);  // 64 where none is set
  }
  // Written out, so that each of blsr and tzcnt writes a register that holds nothing late:
  // blsr the spare, which holds the place before, and tzcnt its own operand. A register that
  // the compiler picks would be the one the last window was loaded to, on which, where an
  // instruction waits for the old value of its destination (blsr on Zen 5, tzcnt on Haswell and
  // Broadwell), every slot would wait for the load before; to spare tzcnt that, GCC clears the
  // register first, an instruction more a slot.
  [[gnu::always_inline]] static std::uint64_t take_lowest(std::uint64_t& bits,
                                                          std::uint64_t& spare) {
    __asm__("blsrq %[bits], %[spare]" : [spare] "+r"(spare) : [bits] "r"(bits) : "cc");
    return place_and_rest(bits, spare);
  }
  // The first of a chunk: its blsr writes a register that the compiler picks, which holds
  // nothing of the chunk's yet.
  [[gnu::always_inline]] static std::uint64_t take_first_lowest(std::uint64_t& bits,
                                                                std::uint64_t& spare) {
    __asm__("blsrq %[bits], %[spare]" : [spare] "=r"(spare) : [bits] "r"(bits) : "cc");
    return place_and_rest(bits, spare);
  }
  // After the blsr of bits into spare: the place of bits' lowest bit, which tzcnt writes over
  // bits, then bits the rest and spare that place.
  [[gnu::always_inline]] static std::uint64_t place_and_rest(std::uint64_t& bits,
                                                             std::uint64_t& spare) {
    __asm__("tzcntq %[bits], %[bits]" : [bits] "+r"(bits) : : "cc");
    const std::uint64_t place = bits;
    bits = spare;
    spare = place;
    return place;
  }
  // Written out too: GCC clears the register of a popcnt first, for the processors on which it
  // waits for the old value of its destination; the register it picks here holds none that is
  // late.
  [[gnu::always_inline]] static std::ptrdiff_t count_bits(std::uint64_t bits) {
    std::uint64_t count;
    __asm__("popcntq %[bits], %[count]" : [count] "=r"(count) : [bits] "r"(bits) : "cc");
    return static_cast<std::ptrdiff_t>(count);
  }
  // Written out, so that each mask that ~cleared clears is one andn: GCC makes ~cleared once,
  // and ands each with it, in a copy.
  [[gnu::always_inline]] static std::uint64_t and_not(std::uint64_t bits, std::uint64_t cleared) {
    std::uint64_t kept;
    __asm__("andnq %[bits], %[cleared], %[kept]"
            : [kept] "=r"(kept)
            : [bits] "r"(bits), [cleared] "r"(cleared)
            : "cc");
    return kept;
  }
  [[gnu::always_inline]] static std::uint64_t kept_ends(std::uint64_t ends,
                                                        std::uint64_t ranks) requires kDeposit {
    return _pdep_u64(ranks, ends);
  }
#if defined(INTSTATS_AVX512_UNIT)
  // As ten_bytes_of_values of each chunk, eight chunks a step: whether each byte has a separator
  // among it and the nine bytes before it, those of the chunk before too, which VBMI2's
  // double-width shift (vpshldq) brings in; a byte with none ends ten bytes in values. Of the
  // separators, not of the bytes in values as in the AVX2 unit, it takes no complement, which
  // GCC makes a vpternlogq that waits for the last value of its register. The check took a
  // fifth of the time of the pass over records and the conversion of its windows four chunks a
  // step with the bytes in values, and takes a few hundredths now.
  [[gnu::always_inline]] static std::uint64_t ten_bytes_of_values_in(
      const std::uint64_t* separators, std::ptrdiff_t chunks) {
    static_assert(kSeparatorsReadPast >= 7, "eight chunks a step");
    const auto separators_at = [separators](std::ptrdiff_t chunk) {
      return _mm512_loadu_si512(separators + chunk);
    };
    __m512i everywhere = _mm512_set1_epi64(-1);
    for (std::ptrdiff_t chunk = 1; chunk <= chunks; chunk += 8) {
      const NearSeparators near_2 =
          doubled<1>(NearSeparators{separators_at(chunk), separators_at(chunk - 1)});
      const NearSeparators near_8 = doubled<4>(doubled<2>(near_2));
      const __m512i near_10 =
          _mm512_or_si512(near_8.these, _mm512_shldi_epi64(near_2.these, near_2.before, 8));
      everywhere = _mm512_and_si512(everywhere, near_10);
    }
    const __mmask8 with_ten = _mm512_cmpneq_epi64_mask(everywhere, _mm512_set1_epi64(-1));
    return static_cast<std::uint64_t>(with_ten != 0);
  }
#else
  // As ten_bytes_of_values of each chunk, four chunks a step, by shifts of constant counts alone:
  // within each chunk, runs each twice as long as the one before; across its start, the same in
  // the last nine bytes of the chunk before and the first 55 of this one, where a run of ten that
  // ends in this one's first ten bytes crosses its start. Nine bytes of the chunk before are
  // enough: a run with ten of them is found within that chunk.
  [[gnu::always_inline]] static std::uint64_t ten_bytes_of_values_in(
      const std::uint64_t* separators, std::ptrdiff_t chunks) {
    static_assert(kSeparatorsReadPast >= 3, "four chunks a step");
    const auto in_values = [separators](std::ptrdiff_t chunk) {
      return _mm256_xor_si256(
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(separators + chunk)),
          _mm256_set1_epi64x(-1));
    };
    const auto runs_of_ten = [](__m256i bytes) {
      const __m256i runs_of_2 = _mm256_and_si256(bytes, _mm256_slli_epi64(bytes, 1));
      const __m256i runs_of_4 = _mm256_and_si256(runs_of_2, _mm256_slli_epi64(runs_of_2, 2));
      const __m256i runs_of_8 = _mm256_and_si256(runs_of_4, _mm256_slli_epi64(runs_of_4, 4));
      return _mm256_and_si256(runs_of_8, _mm256_slli_epi64(runs_of_2, 8));
    };
    __m256i found = _mm256_setzero_si256();
    for (std::ptrdiff_t chunk = 1; chunk <= chunks; chunk += 4) {
      const __m256i these = in_values(chunk);
      const __m256i across =
          _mm256_or_si256(_mm256_slli_epi64(these, 9), _mm256_srli_epi64(in_values(chunk - 1), 55));
      found = _mm256_or_si256(
          found,
          _mm256_or_si256(runs_of_ten(these),
                          _mm256_and_si256(runs_of_ten(across), _mm256_set1_epi64x(0x3fe00))));
    }
    return static_cast<std::uint64_t>(_mm256_testz_si256(found, found) == 0);
  }
#endif
#if defined(INTSTATS_AVX512_UNIT)
  // The windows of kWindow bytes (four, eight or sixteen) of every end of a chunk, in place of
  // the slots, 64 bytes a store: the places of the ends compressed to the front of a vector
  // (vpcompressb of the bytes 0 to 63), each spread over its window's bytes and moved back by one
  // to kWindow, its last byte first (kWindowsReversed), and the window's bytes then picked out of
  // the 64 bytes before the chunk and the chunk's own (vpermt2b), of which only the last sixteen of
  // the 64 before are loaded: the first chunk of a region may be the first of the block, which has
  // only sixteen bytes in front of it. kSlots windows are stored whatever the number of ends, and
  // any left after them, counted in overflows; a chunk has 32 ends at most, whose windows take up
  // to 512 bytes. The windows of the next chunk replace what lies past its last one.
  template <std::ptrdiff_t kWindow, int kSlots>
  [[gnu::always_inline]] static void gather_windows(const char* chunk, std::uint64_t ends,
                                                    char*& window, std::ptrdiff_t& overflows) {
    static_assert(kWindow == kShortWindowBytes || kWindow == kWindowBytes ||
                  kWindow == kLongWindowBytes);
    constexpr int kPerStore = kChunkBytes / kWindow;
    static_assert(kSlots % kPerStore == 0 && kSlots <= kChunkBytes / 2);
    constexpr auto kByteNumbers = [] {
      struct {
        char numbers[64];
      } bytes{};
      for (int byte = 0; byte < 64; ++byte) {
        bytes.numbers[byte] = static_cast<char>(byte);
      }
      return bytes;
    }();
    // Byte j of window k: the place of end k, and 63 - j, where 64 is the chunk's first byte in the
    // pair of vectors that vpermt2b picks from: each window reversed (kWindowsReversed).
    constexpr auto kSpread = [] {
      struct {
        char ends[64];
        char offsets[64];
      } spread{};
      for (int byte = 0; byte < 64; ++byte) {
        spread.ends[byte] = static_cast<char>(byte / kWindow);
        spread.offsets[byte] = static_cast<char>(63 - byte % kWindow);
      }
      return spread;
    }();
    const auto vector = [](const char* bytes) { return _mm512_loadu_si512(bytes); };
    const __m512i places = _mm512_maskz_compress_epi8(ends, vector(kByteNumbers.numbers));
    // The sixteen bytes before the chunk in each quarter, so in the last, as the 64 before it.
    const __m512i before = _mm512_maskz_broadcast_i32x4(
        0xffff, _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk - 16)));
    const __m512i here = _mm512_loadu_si512(chunk);
    const __m512i spread_ends = vector(kSpread.ends);
    const __m512i offsets = vector(kSpread.offsets);
    const auto store = [&](std::ptrdiff_t first) {
      // GCC 12's _mm512_permutexvar_epi8 passes a vector it leaves undefined, of which it warns.
      const __m512i at = _mm512_add_epi8(
          _mm512_maskz_permutexvar_epi8(
              ~std::uint64_t{0},
              _mm512_add_epi8(spread_ends, _mm512_set1_epi8(static_cast<char>(first))), places),
          offsets);
      _mm512_storeu_si512(window + kWindow * first, _mm512_permutex2var_epi8(before, at, here));
    };
#pragma GCC unroll 4
    for (std::ptrdiff_t first = 0; first < kSlots; first += kPerStore) {
      store(first);
    }
    const std::ptrdiff_t count = count_bits(ends);
    if (count > kSlots) [[unlikely]] {
      ++overflows;
      for (std::ptrdiff_t first = kSlots; first < count; first += kPerStore) {
        store(first);
      }
    }
    window += kWindow * count;
  }
#endif
  template <bool kSigned, bool kShort>
  [[gnu::always_inline]] static Converted convert_windows(const char* windows,
                                                          const char* windows_end,
                                                          std::int32_t* out) {
    return INTSTATS_UNIT::convert_windows<kSigned, kShort>(windows, windows_end, out);
  }
  template <bool kSigned>
  [[gnu::always_inline]] static std::ptrdiff_t convert_long_windows(const char* windows,
                                                                    const char* windows_end,
                                                                    std::int32_t* out) {
    return INTSTATS_UNIT::convert_long_windows<kSigned>(windows, windows_end, out);
  }
};

// The extremes of eight rows, row k in lane k.
struct EightRows {
  __m256i mins;
  __m256i maxes;
};

// Lane k of the result: pick of the eight lanes of rows[k], with pick the least or the greatest
// of each lane of two vectors. Each round picks from pairs of vectors made of the two halves of
// the lanes before: within each half of 128 bits, of the 32-bit lanes, then of the 64-bit ones,
// then of the halves themselves, which leaves row k in lane k.
template <class Pick>
[[gnu::always_inline]] inline __m256i fold_eight_rows(const __m256i (&rows)[8], Pick pick) {
  __m256i pairs[4];
  for (std::size_t k = 0; k < 4; ++k) {
    pairs[k] = pick(_mm256_unpacklo_epi32(rows[2 * k], rows[2 * k + 1]),
                    _mm256_unpackhi_epi32(rows[2 * k], rows[2 * k + 1]));
  }
  __m256i fours[2];
  for (std::size_t k = 0; k < 2; ++k) {
    fours[k] = pick(_mm256_unpacklo_epi64(pairs[2 * k], pairs[2 * k + 1]),
                    _mm256_unpackhi_epi64(pairs[2 * k], pairs[2 * k + 1]));
  }
  return pick(_mm256_permute2x128_si256(fours[0], fours[1], 0x20),
              _mm256_permute2x128_si256(fours[0], fours[1], 0x31));
}

// Where the values of eight rows of an odd width, kWidth vectors of them, go to make column c
// (value c of each row, row k in lane k): value c of row k is lane (k kWidth + c) mod 8 of
// vector (k kWidth + c) / 8, and, the width being odd, no two rows have it in the same lane. A
// column is then the vectors blended, each lane from the vector that holds its row's value
// there, and its lanes put in the order of the rows.
template <std::size_t kWidth>
struct OddWidthColumns {
  static_assert(kWidth % 2 == 1);
  // blends[c][j]: the lanes of column c that vector j holds, all bits set in each.
  std::int32_t blends[kWidth][kWidth][8];
  std::int32_t order[kWidth][8];  // the lane of the blend that holds row k, for each k
};

template <std::size_t kWidth>
inline constexpr OddWidthColumns<kWidth> kOddWidthColumns = [] {
  OddWidthColumns<kWidth> columns{};
  for (std::size_t c = 0; c < kWidth; ++c) {
    for (std::size_t k = 0; k < 8; ++k) {
      const std::size_t place = k * kWidth + c;
      columns.blends[c][place / 8][place % 8] = -1;
      columns.order[c][k] = static_cast<std::int32_t>(place % 8);
    }
  }
  return columns;
}();

// Eight rows of kWidth values at rows. Of an odd width, from the columns, each of which is a
// few blends and one permutation of the rows' kWidth vectors; of two, from the two columns,
// which two shuffles make; of another even one, each row loaded as the eight values from its
// start, those past its width made start's, and the eight folded with fold_eight_rows, which
// reads up to seven values past the last row.
template <std::size_t kWidth>
[[gnu::always_inline]] inline EightRows eight_rows_min_max(const std::int32_t* rows, MinMax start) {
  const auto load = [](const std::int32_t* at) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  };
  if constexpr (kWidth % 2 == 1) {
    constexpr const OddWidthColumns<kWidth>& kColumns = kOddWidthColumns<kWidth>;
    __m256i vectors[kWidth];
    for (std::size_t j = 0; j < kWidth; ++j) {
      vectors[j] = load(rows + 8 * j);
    }
    EightRows extremes{};
    for (std::size_t c = 0; c < kWidth; ++c) {
      __m256i blend = vectors[0];
      for (std::size_t j = 1; j < kWidth; ++j) {
        blend = _mm256_blendv_epi8(blend, vectors[j], load(kColumns.blends[c][j]));
      }
      const __m256i column = _mm256_permutevar8x32_epi32(blend, load(kColumns.order[c]));
      extremes.mins = c == 0 ? column : _mm256_min_epi32(extremes.mins, column);
      extremes.maxes = c == 0 ? column : _mm256_max_epi32(extremes.maxes, column);
    }
    return extremes;
  } else if constexpr (kWidth == 2) {
    // The first values of the rows and the second, each in the order of rows 0, 1, 4, 5, 2, 3,
    // 6, 7 (each half of the two vectors in turn), then the pairs of rows put back in order.
    const __m256 first_four = _mm256_castsi256_ps(load(rows));
    const __m256 last_four = _mm256_castsi256_ps(load(rows + 8));
    const __m256i firsts = _mm256_castps_si256(_mm256_shuffle_ps(first_four, last_four, 0x88));
    const __m256i seconds = _mm256_castps_si256(_mm256_shuffle_ps(first_four, last_four, 0xdd));
    return {_mm256_permute4x64_epi64(_mm256_min_epi32(firsts, seconds), 0xd8),
            _mm256_permute4x64_epi64(_mm256_max_epi32(firsts, seconds), 0xd8)};
  } else {
    __m256i least[8];
    __m256i greatest[8];
    for (std::size_t k = 0; k < 8; ++k) {
      const __m256i row = load(rows + k * kWidth);
      if constexpr (kWidth == 8) {
        least[k] = row;
        greatest[k] = row;
      } else {
        constexpr int kPastWidth = 0xff & ~((1 << kWidth) - 1);
        least[k] = _mm256_blend_epi32(row, _mm256_set1_epi32(start.min), kPastWidth);
        greatest[k] = _mm256_blend_epi32(row, _mm256_set1_epi32(start.max), kPastWidth);
      }
    }
    return {fold_eight_rows(least, [](__m256i a, __m256i b) { return _mm256_min_epi32(a, b); }),
            fold_eight_rows(greatest, [](__m256i a, __m256i b) { return _mm256_max_epi32(a, b); })};
  }
}

// The line feeds of [first, last), 32 bytes at a time, as bytes::count_newlines_sse2 counts them
// 16 at a time, and as the region pass counts them (Regions::newlines).
[[gnu::always_inline]] inline std::int64_t count_newlines_avx2(const char* first,
                                                               const char* last) {
  std::int64_t count = 0;
  const __m256i newline = _mm256_set1_epi8('\n');
  const auto matches = [&](std::ptrdiff_t offset) {
    return _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(first + offset)),
                             newline);
  };
  const auto matches_of_128 = [&](std::ptrdiff_t offset) {
    return _mm256_add_epi8(_mm256_add_epi8(matches(offset), matches(offset + 32)),
                           _mm256_add_epi8(matches(offset + 64), matches(offset + 96)));
  };
  while (last - first >= 32) {
    // Per-byte counts for at most 255 line feeds, so that none overflows, then one sum: up to
    // 31 rounds of 256 bytes, eight to each byte of the counts, then up to seven of 32.
    __m256i counts = _mm256_setzero_si256();
    const std::ptrdiff_t rounds = std::min<std::ptrdiff_t>((last - first) / 256, 31);
    for (const char* const stop = first + 256 * rounds; first != stop; first += 256) {
      counts = _mm256_sub_epi8(counts, _mm256_add_epi8(matches_of_128(0), matches_of_128(128)));
    }
    for (int round = 0; round < 7 && last - first >= 32; ++round, first += 32) {
      counts = _mm256_sub_epi8(counts, matches(0));
    }
    count += sum_of_bytes(counts);
  }
  return count + bytes::count_newlines_one_by_one(first, last);
}

}  // namespace

// Flattened: with the passes for records without pdep in the same unit, GCC called the closure
// that takes each region, where it had inlined it (0.2 % more instructions on the grids).
[[gnu::flatten]] Conversion convert(const char* place, const char* end, std::int32_t*& converted,
                                    ChunkEnds*& chunk_ends, Stride& stride, Scratch& scratch) {
  return stride.every == 1
             ? convert_regions<Regions<true>>(place, end, converted, chunk_ends, stride, scratch)
             : convert_record_regions<Regions<true>>(place, end, converted, chunk_ends, stride,
                                                     scratch);
}

#if !defined(INTSTATS_AVX512_UNIT)
Conversion convert_without_deposit(const char* place, const char* end, std::int32_t*& converted,
                                   ChunkEnds*& chunk_ends, Stride& stride, Scratch& scratch) {
  // Every value is converted without pdep either way: that pass is convert's.
  return stride.every == 1 ? convert(place, end, converted, chunk_ends, stride, scratch)
                           : convert_record_regions<Regions<false>>(place, end, converted,
                                                                    chunk_ends, stride, scratch);
}
#endif

std::uint64_t separator_mask(const char* place) {
  std::uint64_t mask = 0;
  for (std::ptrdiff_t half = 0; half < 2; ++half) {
    const __m256i loaded = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(place + 32 * half));
    mask |= static_cast<std::uint64_t>(
                static_cast<std::uint32_t>(_mm256_movemask_epi8(separator_bytes(loaded))))
            << (32U * half);
  }
  return mask;
}

std::int64_t count_newlines(const char* first, const char* last) {
  return count_newlines_avx2(first, last);
}

// The least of the eight lanes of least and the greatest of those of greatest.
[[gnu::always_inline]] inline MinMax fold_eight_lanes(__m256i least, __m256i greatest) {
  return fold_lanes(
      _mm_min_epi32(_mm256_castsi256_si128(least), _mm256_extracti128_si256(least, 1)),
      _mm_max_epi32(_mm256_castsi256_si128(greatest), _mm256_extracti128_si256(greatest, 1)),
      [](__m128i a, __m128i b) { return _mm_min_epi32(a, b); },
      [](__m128i a, __m128i b) { return _mm_max_epi32(a, b); });
}

// Eight rows a step, as eight_rows_min_max takes rows of their width, each row's extremes then
// folded with start's, and into the least and the greatest of all; the rows after the last
// eight one by one. Each width is a loop of its own.
MinMax rows_min_max(const std::int32_t* values, std::size_t rows, std::size_t width, MinMax start,
                    std::int32_t* mins, std::int32_t* maxes) {
  assert(width >= 1 && width <= kWidestRowsAtOnce && "a width that rows_min_max takes");
  // The arguments are passed by value, and taken out of the closure, which a call of each width
  // reaches by reference: the vector stores may alias anything, and the compiler would load
  // whatever it could reach by reference again after each.
  const auto by_width = [values_at = values, rows_at = rows, start, mins_at = mins,
                         maxes_at = maxes](auto width_constant) {
    constexpr std::size_t kWidth = decltype(width_constant)::value;
    const std::int32_t* const values = values_at;
    const std::size_t rows = rows_at;
    std::int32_t* const mins = mins_at;
    std::int32_t* const maxes = maxes_at;
    const __m256i start_min = _mm256_set1_epi32(start.min);
    const __m256i start_max = _mm256_set1_epi32(start.max);
    __m256i least = start_min;
    __m256i greatest = start_max;
    const std::size_t whole_eights = rows - rows % 8;
    std::size_t row = 0;
    for (; row != whole_eights; row += 8) {
      const EightRows extremes = eight_rows_min_max<kWidth>(values + row * kWidth, start);
      least = _mm256_min_epi32(least, extremes.mins);
      greatest = _mm256_max_epi32(greatest, extremes.maxes);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(mins + row),
                          _mm256_min_epi32(extremes.mins, start_min));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(maxes + row),
                          _mm256_max_epi32(extremes.maxes, start_max));
    }
    const MinMax rest = rows_min_max_one_by_one<kWidth>(values + row * kWidth, rows - row, start,
                                                        mins + row, maxes + row);
    return fold_eight_lanes(_mm256_min_epi32(least, _mm256_set1_epi32(rest.min)),
                            _mm256_max_epi32(greatest, _mm256_set1_epi32(rest.max)));
  };
  return with_width<1>(width, by_width);
}

// Sixteen values a step, in two vectors of eight lanes, so that the steps overlap.
MinMax min_max(const std::int32_t* values, std::size_t count, MinMax start) {
  const auto at = [](const std::int32_t* value) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(value));
  };
  __m256i least_low = _mm256_set1_epi32(start.min);
  __m256i least_high = least_low;
  __m256i greatest_low = _mm256_set1_epi32(start.max);
  __m256i greatest_high = greatest_low;
  const std::int32_t* value = values;
  // To the last whole sixteen, counted once: a loop on what is left takes three instructions a
  // step more.
  const std::int32_t* const whole_sixteens = values + (count - count % 16);
  for (; value != whole_sixteens; value += 16) {
    const __m256i low = at(value);
    const __m256i high = at(value + 8);
    least_low = _mm256_min_epi32(low, least_low);
    least_high = _mm256_min_epi32(high, least_high);
    greatest_low = _mm256_max_epi32(low, greatest_low);
    greatest_high = _mm256_max_epi32(high, greatest_high);
  }
  // The lanes folded in halves, to the lowest.
  const __m256i least_8 = _mm256_min_epi32(least_low, least_high);
  const __m256i greatest_8 = _mm256_max_epi32(greatest_low, greatest_high);
  const MinMax extremes = fold_eight_lanes(least_8, greatest_8);
  return min_max_one_by_one(value, static_cast<std::size_t>(values + count - value), extremes);
}

}  // namespace console::converters::INTSTATS_UNIT
