// SPDX-License-Identifier: MIT
// The SSE2 converter, for every x86-64 processor: chunks classified 16 bytes at a time, values
// converted four at a time, from the windows of the region pass or, in the chunk loop, from
// their ends.
// The helpers that this unit includes are its own (see bytes.hpp).
#define INTSTATS_CONVERTER_UNIT 1

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "console/converters/bytes.hpp"
#include "console/converters/chunks.hpp"
#include "console/converters/regions.hpp"

namespace console::converters::sse2 {

namespace {

// The eight bytes before each of two ends, one to each half of the register, with every byte
// up to the last separator among them cleared: the text of two values, their last digit in the
// highest byte of their half.
[[gnu::always_inline]] inline __m128i two_texts(const char* const* ends) {
  const __m128i texts =
      _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(ends[0] - 8)),
                         _mm_loadl_epi64(reinterpret_cast<const __m128i*>(ends[1] - 8)));
  __m128i before = bytes::separator_bytes(texts);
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

// The separators and the minus signs of a chunk; plain keeps 0xff only in the bytes where every
// chunk so far holds a separator, a digit or a minus sign, so that a run of chunks needs one
// test at its end. Without kMinusSigns, a minus sign is not plain, and none is in the masks.
template <bool kMinusSigns = true>
[[gnu::always_inline]] inline PlainMasks plain_masks(const char* chunk, __m128i& plain) {
  PlainMasks masks{0, 0};
  for (std::ptrdiff_t quarter = 0; quarter < 4; ++quarter) {
    const __m128i loaded = bytes::load_16(chunk + 16 * quarter);
    const __m128i separators = bytes::separator_bytes(loaded);
    // As AVX2 tells them: a digit, moved down by '0' + 128, is one of the ten lowest signed
    // loaded.
    const __m128i moved = _mm_add_epi8(loaded, _mm_set1_epi8(static_cast<char>(128 - '0')));
    const __m128i digits = _mm_cmpgt_epi8(_mm_set1_epi8(-128 + 10), moved);
    masks.separators |= bytes::quarter_mask(separators, quarter);
    if constexpr (kMinusSigns) {
      const __m128i minus_signs = _mm_cmpeq_epi8(loaded, _mm_set1_epi8('-'));
      plain = _mm_and_si128(plain, _mm_or_si128(_mm_or_si128(separators, minus_signs), digits));
      masks.minus_signs |= bytes::quarter_mask(minus_signs, quarter);
    } else {
      plain = _mm_and_si128(plain, _mm_or_si128(separators, digits));
    }
  }
  return masks;
}

struct Chunks {
  [[gnu::always_inline]] static ChunkClasses classify(const char* chunk) {
    __m128i plain = _mm_set1_epi8(-1);
    const PlainMasks masks = plain_masks(chunk, plain);
    return {masks.separators, masks.minus_signs, _mm_movemask_epi8(plain) != 0xffff};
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

// Four values of up to eight bytes from their windows, two to a register, each with its last
// digit in the highest byte of its half. The region holds only separators, signs and digits, and
// a separator comes before it: a byte below '0' is one of the first two, and a value's own bytes
// are those above the highest such byte of its window, which is its sign or the separator before
// it. A window of nothing but digits may hold part of a longer value: it clears the lowest byte
// of its half of bounded.
template <bool kSigned>
[[gnu::always_inline]] inline void four_values(const char* windows, std::int32_t* out,
                                               __m128i& bounded) {
  __m128i texts[2];
  __m128i signs[2];
  for (std::ptrdiff_t half = 0; half < 2; ++half) {
    const __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i*>(windows + 16 * half));
    const __m128i others = _mm_cmplt_epi8(window, _mm_set1_epi8('0'));
    // 0xff in every byte from the lowest of the half to its highest byte below '0'.
    __m128i before = _mm_or_si128(others, _mm_srli_epi64(others, 8));
    before = _mm_or_si128(before, _mm_srli_epi64(before, 16));
    before = _mm_or_si128(before, _mm_srli_epi64(before, 32));
    bounded = _mm_and_si128(bounded, before);
    texts[half] = _mm_andnot_si128(before, window);
    if constexpr (kSigned) {
      const __m128i highest_other = _mm_andnot_si128(_mm_srli_epi64(before, 8), before);
      const __m128i minus = _mm_cmpeq_epi8(window, _mm_set1_epi8('-'));
      signs[half] = _mm_sad_epu8(_mm_and_si128(minus, highest_other), _mm_setzero_si128());
    }
  }
  const __m128i groups = _mm_packs_epi32(groups_of_four(texts[0]), groups_of_four(texts[1]));
  const __m128i magnitudes = _mm_madd_epi16(groups, _mm_set1_epi32(1 << 16 | 10000));
  if constexpr (!kSigned) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), magnitudes);
    return;
  }
  const __m128i negative =
      _mm_cmpeq_epi32(_mm_packs_epi32(signs[0], signs[1]), _mm_set1_epi32(0xff));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   _mm_sub_epi32(_mm_xor_si128(magnitudes, negative), negative));
}

// Four values of at most three digits, with or without a sign, from their four-byte windows, one
// to each 32-bit lane, where the multiply-adds leave each whole. A value of four digits or more
// clears the lowest byte of its lane of bounded.
template <bool kSigned>
[[gnu::always_inline]] inline void four_short_values(const char* windows, std::int32_t* out,
                                                     __m128i& bounded) {
  const __m128i texts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(windows));
  const __m128i others = _mm_cmplt_epi8(texts, _mm_set1_epi8('0'));
  __m128i before = _mm_or_si128(others, _mm_srli_epi32(others, 8));
  before = _mm_or_si128(before, _mm_srli_epi32(before, 16));
  bounded = _mm_and_si128(bounded, before);
  const __m128i digits = _mm_subs_epu8(_mm_andnot_si128(before, texts), _mm_set1_epi8('0'));
  const __m128i pairs = _mm_add_epi16(
      _mm_and_si128(_mm_mullo_epi16(digits, _mm_set1_epi16(10)), _mm_set1_epi16(0xff)),
      _mm_srli_epi16(digits, 8));
  const __m128i magnitudes = _mm_madd_epi16(pairs, _mm_set1_epi32(1 << 16 | 100));
  if constexpr (!kSigned) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), magnitudes);
    return;
  }
  const __m128i highest_other = _mm_andnot_si128(_mm_srli_epi32(before, 8), before);
  const __m128i minus = _mm_and_si128(highest_other, _mm_cmpeq_epi8(texts, _mm_set1_epi8('-')));
  const __m128i positive = _mm_cmpeq_epi32(minus, _mm_setzero_si128());
  // -1 in the lanes of negative values: magnitude ^ -1 + 1 negates.
  const __m128i negative = _mm_xor_si128(positive, _mm_set1_epi32(-1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   _mm_sub_epi32(_mm_xor_si128(magnitudes, negative), negative));
}

// The values of the windows to out on, of four bytes (kShort) or eight.
template <bool kSigned, bool kShort>
[[gnu::noinline]] Converted convert_windows(const char* windows, const char* windows_end,
                                            std::int32_t* out) {
  __m128i bounded = _mm_set1_epi8(-1);
  constexpr std::ptrdiff_t kStep = 4 * (kShort ? kShortWindowBytes : kWindowBytes);
  for (; windows < windows_end; windows += kStep, out += 4) {
    if constexpr (kShort) {
      four_short_values<kSigned>(windows, out, bounded);
    } else {
      four_values<kSigned>(windows, out, bounded);
    }
  }
  // The lowest byte of each 32-bit lane: for four-byte windows, whether each holds anything but
  // digits; for eight-byte ones, those of the even lanes say that of a window, those of the odd
  // ones of its last four bytes.
  const int held = _mm_movemask_epi8(bounded) & 0x1111;
  if (held == 0x1111) {
    return Converted::all_short;
  }
  return !kShort && (held & 0x0101) == 0x0101 ? Converted::all : Converted::not_at_all;
}

// What the region pass needs of the processor (see regions.hpp): values of up to eight
// bytes, from eight-byte windows, or of three digits at most from four-byte ones.
struct Regions {
  using Chunks = sse2::Chunks;
  // The bytes where every chunk so far is plain, as sse2::plain_masks keeps them, and the line
  // feeds at each byte of the first two quarters of the chunks and of the last two: two a chunk
  // at most in each, 128 in a region.
  struct Plain {
    __m128i bytes;
    __m128i newlines_first;
    __m128i newlines_last;
  };
  static_assert(2 * kRegionChunks <= 255, "a region's line feeds at a byte fit the byte");
  static constexpr bool kShortWindows = true;
  static constexpr bool kLongWindows = false;

  [[gnu::always_inline]] static Plain all_plain() {
    return {_mm_set1_epi8(-1), _mm_setzero_si128(), _mm_setzero_si128()};
  }
  // The line feeds are counted from the bytes that plain_masks loads, which the compiler loads
  // once.
  template <bool kMinusSigns>
  [[gnu::always_inline]] static PlainMasks plain_masks(const char* chunk, Plain& plain) {
    const PlainMasks masks = sse2::plain_masks<kMinusSigns>(chunk, plain.bytes);
    const auto newlines_of = [chunk](std::ptrdiff_t quarter) {
      return _mm_cmpeq_epi8(bytes::load_16(chunk + 16 * quarter), _mm_set1_epi8('\n'));
    };
    plain.newlines_first =
        _mm_sub_epi8(plain.newlines_first, _mm_add_epi8(newlines_of(0), newlines_of(1)));
    plain.newlines_last =
        _mm_sub_epi8(plain.newlines_last, _mm_add_epi8(newlines_of(2), newlines_of(3)));
    return masks;
  }
  [[gnu::always_inline]] static bool is_plain(Plain plain) {
    return _mm_movemask_epi8(plain.bytes) == 0xffff;
  }
  [[gnu::always_inline]] static std::int64_t newlines(Plain plain) {
    const __m128i sums = _mm_add_epi64(_mm_sad_epu8(plain.newlines_first, _mm_setzero_si128()),
                                       _mm_sad_epu8(plain.newlines_last, _mm_setzero_si128()));
    return _mm_cvtsi128_si64(sums) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums));
  }
  [[gnu::always_inline]] static std::uint64_t lowest_place(std::uint64_t bits) {
    return static_cast<std::uint64_t>(__builtin_ctzll(bits | std::uint64_t{1} << 63U));
  }
  [[gnu::always_inline]] static std::uint64_t take_lowest(std::uint64_t& bits,
                                                          std::uint64_t& /*spare*/) {
    const std::uint64_t place = lowest_place(bits);
    bits &= bits - 1;
    return place;
  }
  [[gnu::always_inline]] static std::uint64_t take_first_lowest(std::uint64_t& bits,
                                                                std::uint64_t& spare) {
    return take_lowest(bits, spare);
  }
  [[gnu::always_inline]] static std::ptrdiff_t count_bits(std::uint64_t bits) {
    return bytes::count_bits(bits);
  }
  [[gnu::always_inline]] static std::uint64_t and_not(std::uint64_t bits, std::uint64_t cleared) {
    return bits & ~cleared;
  }
  template <bool kSigned, bool kShort>
  [[gnu::always_inline]] static Converted convert_windows(const char* windows,
                                                          const char* windows_end,
                                                          std::int32_t* out) {
    return sse2::convert_windows<kSigned, kShort>(windows, windows_end, out);
  }
};

}  // namespace

Conversion convert(const char* place, const char* end, std::int32_t*& converted,
                   ChunkEnds*& chunk_ends, Stride& stride, Scratch& scratch) {
  return stride.every == 1
             ? convert_regions<Regions>(place, end, converted, chunk_ends, stride, scratch)
             : convert_record_regions<Regions>(place, end, converted, chunk_ends, stride, scratch);
}

std::uint64_t separator_mask(const char* place) {
  std::uint64_t mask = 0;
  for (std::ptrdiff_t quarter = 0; quarter < 4; ++quarter) {
    mask |=
        bytes::quarter_mask(bytes::separator_bytes(bytes::load_16(place + 16 * quarter)), quarter);
  }
  return mask;
}

std::int64_t count_newlines(const char* first, const char* last) {
  return bytes::count_newlines_sse2(first, last);
}

// Eight values a step, in two vectors of four lanes. SSE2 has no minimum or maximum of 32-bit
// lanes: each is a comparison, and the lanes that it picks swapped in by their difference.
MinMax min_max(const std::int32_t* values, std::size_t count, MinMax start) {
  const auto at = [](const std::int32_t* value) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(value));
  };
  const auto lesser = [](__m128i a, __m128i b) {
    return _mm_xor_si128(a, _mm_and_si128(_mm_xor_si128(a, b), _mm_cmpgt_epi32(a, b)));
  };
  const auto greater = [](__m128i a, __m128i b) {
    return _mm_xor_si128(a, _mm_and_si128(_mm_xor_si128(a, b), _mm_cmpgt_epi32(b, a)));
  };
  __m128i least[2] = {_mm_set1_epi32(start.min), _mm_set1_epi32(start.min)};
  __m128i greatest[2] = {_mm_set1_epi32(start.max), _mm_set1_epi32(start.max)};
  const std::int32_t* value = values;
  // To the last whole eight, counted once, as in the AVX2 unit.
  const std::int32_t* const whole_eights = values + (count - count % 8);
  for (; value != whole_eights; value += 8) {
    for (std::ptrdiff_t half = 0; half < 2; ++half) {
      const __m128i next = at(value + 4 * half);
      least[half] = lesser(least[half], next);
      greatest[half] = greater(greatest[half], next);
    }
  }
  const MinMax extremes =
      fold_lanes(lesser(least[0], least[1]), greater(greatest[0], greatest[1]), lesser, greater);
  return min_max_one_by_one(value, static_cast<std::size_t>(values + count - value), extremes);
}

MinMax rows_min_max(const std::int32_t* values, std::size_t rows, std::size_t width, MinMax start,
                    std::int32_t* mins, std::int32_t* maxes) {
  return rows_min_max_one_by_one(values, rows, width, start, mins, maxes);
}

}  // namespace console::converters::sse2
