// SPDX-License-Identifier: MIT
// The loop that every converter shares: it finds the values of each chunk from its masks and
// has them converted, for as long as the chunks are plain. A converter's unit instantiates it
// with its own Chunks, a type in that unit's anonymous namespace that says how a chunk is
// classified and how its values are converted on that processor (see word.cpp):
//
//   static ChunkClasses classify(const char* chunk);
//   template <bool kSigned>
//   static std::int32_t* convert_values(const char* chunk, ChunkValues values, std::int32_t* out);
//   static bool convert_long_values(const char* chunk, ChunkValues values, std::int32_t*& out);
//
// convert_values takes chunks whose values have at most eight bytes; convert_long_values
// those that have some of nine to eleven, and checks their range. A converter that has no
// convert_long_values of its own gets convert_long_values_one_by_one.
//
// Only a converter's unit includes it, and everything here is that unit's own, in an unnamed
// namespace, as the helpers of bytes.hpp are there (see INTSTATS_CONVERTER_UNIT): no unit can
// pick up another's copy at link time, whatever instructions it was built for.
#pragma once

#if !defined(INTSTATS_CONVERTER_UNIT)
#error "chunks.hpp is for a converter's unit, which defines INTSTATS_CONVERTER_UNIT first"
#endif

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "console/converters/bytes.hpp"
#include "console/converters/converter.hpp"

namespace console::converters {
namespace {

// What a chunk holds.
struct ChunkClasses {
  std::uint64_t separators;   // bit i: byte i is a separator
  std::uint64_t minus_signs;  // bit i: byte i is '-'
  bool has_other;             // some byte is neither a separator, nor a digit, nor '-'
};

// The values of a plain chunk: the k-th start pairs with the k-th end, and a value that starts
// after the last end runs past the chunk.
struct ChunkValues {
  std::uint64_t starts;       // bit i: a value starts at byte i
  std::uint64_t ends;         // bit i: a value ends at the separator at byte i
  std::uint64_t minus_signs;  // bit i: byte i is '-'
};

// The least of start.min and the count values at values, and the greatest of start.max and
// them, one value at a time: the word converter's whole MinMaxFunction, and the vector ones' for
// the values after their last full vector.
[[gnu::always_inline]] inline MinMax min_max_one_by_one(const std::int32_t* values,
                                                        std::size_t count, MinMax start) {
  MinMax extremes = start;
  for (const std::int32_t* value = values; value != values + count; ++value) {
    extremes = extremes.with(*value);
  }
  return extremes;
}

// by_width(std::integral_constant<std::size_t, width>{}), for a width of kWidth to
// kWidestRowsAtOnce: a loop over a row's values made for each width a row may have. Returns what
// by_width returns.
template <std::size_t kWidth, class ByWidth>
[[gnu::always_inline]] inline decltype(auto) with_width(std::size_t width, ByWidth& by_width) {
  if constexpr (kWidth < kWidestRowsAtOnce) {
    if (width != kWidth) {
      return with_width<kWidth + 1>(width, by_width);
    }
  }
  return by_width(std::integral_constant<std::size_t, kWidth>{});
}

// What a RowsMinMaxFunction gives for rows of kWidth values, one row and one value at a time:
// the word and SSE2 converters' whole function, and the AVX2 one's for the rows after its last
// eight.
template <std::size_t kWidth>
[[gnu::always_inline]] inline MinMax rows_min_max_one_by_one(const std::int32_t* values,
                                                             std::size_t rows, MinMax start,
                                                             std::int32_t* mins,
                                                             std::int32_t* maxes) {
  MinMax all = start;
  for (std::size_t row = 0; row < rows; ++row) {
    const MinMax extremes = min_max_one_by_one(values + row * kWidth, kWidth, start);
    mins[row] = extremes.min;
    maxes[row] = extremes.max;
    all = {extremes.min < all.min ? extremes.min : all.min,
           extremes.max > all.max ? extremes.max : all.max};
  }
  return all;
}

// The same for rows of any width that a RowsMinMaxFunction takes.
[[gnu::always_inline]] inline MinMax rows_min_max_one_by_one(const std::int32_t* values,
                                                             std::size_t rows, std::size_t width,
                                                             MinMax start, std::int32_t* mins,
                                                             std::int32_t* maxes) {
  assert(width >= 1 && width <= kWidestRowsAtOnce && "a width that rows_min_max takes");
  const auto by_width = [&](auto width_constant) {
    return rows_min_max_one_by_one<decltype(width_constant)::value>(values, rows, start, mins,
                                                                    maxes);
  };
  return with_width<1>(width, by_width);
}

#if defined(__SSE2__)
// The least of the four lanes of least and the greatest of those of greatest, from the unit's
// own lesser and greater of each lane of two vectors: the lanes folded in halves, to the lowest.
template <class Lesser, class Greater>
[[gnu::always_inline]] inline MinMax fold_lanes(__m128i least, __m128i greatest, Lesser lesser,
                                                Greater greater) {
  least = lesser(least, _mm_shuffle_epi32(least, 0x4e));  // each with the other two
  greatest = greater(greatest, _mm_shuffle_epi32(greatest, 0x4e));
  least = lesser(least, _mm_shuffle_epi32(least, 0xb1));  // each with the other one
  greatest = greater(greatest, _mm_shuffle_epi32(greatest, 0xb1));
  return {_mm_cvtsi128_si32(least), _mm_cvtsi128_si32(greatest)};
}
#endif

// The values of a chunk that has values of nine to eleven bytes, one by one: each is its last
// eight digits, or all of them where it has fewer, and the up to three before them, each part
// converted from one word. Moves out past them and is true when every value is an Integer;
// when one is not, nothing of the chunk counts, so that the reader takes it value by value
// and reports that one. A template of the converter's Chunks, as convert_chunks is, so that
// each unit has its own copy.
template <class Chunks>
[[gnu::always_inline]] inline bool convert_long_values_one_by_one(const char* chunk,
                                                                  ChunkValues values,
                                                                  std::int32_t*& out) {
  std::int32_t* next = out;
  bool out_of_range = false;
  do {
    const auto start = static_cast<unsigned>(__builtin_ctzll(values.starts));
    const auto end = static_cast<unsigned>(__builtin_ctzll(values.ends));
    values.starts &= values.starts - 1;
    values.ends &= values.ends - 1;
    const unsigned negative = static_cast<unsigned>(values.minus_signs >> start) & 1U;
    const unsigned digits = end - start - negative;  // one to eleven
    const std::uint64_t magnitude =
        bytes::digit_words_value(bytes::digit_words(chunk + start + negative, digits));
    out_of_range |= !bytes::in_integer_range(magnitude, negative);
    *next++ = bytes::integer_of(magnitude, negative);
  } while (values.ends != 0);
  if (out_of_range) {
    return false;
  }
  out = next;
  return true;
}

// The ranks of the values that stride keeps, bit k standing for the k-th value from here on.
// Every every-th bit is set in every; a skip of 64 or more keeps none of the next 64.
[[gnu::always_inline]] inline std::uint64_t kept_ranks(std::uint64_t every, std::uint32_t skip) {
  return skip < 64 ? every << skip : 0;
}

// Bit k is set for k = 0, every, 2 every, ...: see kept_ranks.
[[gnu::always_inline]] inline std::uint64_t every_rank(std::uint32_t every) {
  std::uint64_t ranks = 0;
  for (std::uint32_t rank = 0; rank < 64; rank += every) {
    ranks |= std::uint64_t{1} << rank;
  }
  return ranks;
}

// The skip after count more values, by a division.
[[gnu::always_inline]] inline std::uint32_t skip_after(Stride stride, std::uint32_t count) {
  return stride.skip >= count ? stride.skip - count
                              : stride.every - 1 - (count - stride.skip - 1) % stride.every;
}

// The same, ranks being kept_ranks of the skip before them: the distance to the next rank kept,
// which ranks shows where it is among its 64, and a division where it is not.
[[gnu::always_inline]] inline std::uint32_t skip_after(Stride stride, std::uint64_t ranks,
                                                       unsigned count) {
  if (const std::uint64_t ahead = ranks >> count; ahead != 0) [[likely]] {
    return static_cast<std::uint32_t>(__builtin_ctzll(ahead));
  }
  return skip_after(stride, count);
}

// The bits of mask whose rank among them is set in ranks, which holds rank, rank + every, ...:
// a converter's own way (pdep); else, where every is 2^rank_levels (rank_levels not negative),
// by the ranks modulo every; else one at a time.
template <class Chunks>
[[gnu::always_inline]] inline std::uint64_t bits_of_ranks(std::uint64_t mask, std::uint64_t ranks,
                                                          unsigned rank, int rank_levels) {
  if constexpr (requires { Chunks::bits_of_ranks(mask, ranks); }) {
    return Chunks::bits_of_ranks(mask, ranks);
  } else {
    return rank_levels >= 0 ? bytes::bits_of_rank_modulo(mask, rank, rank_levels)
                            : bytes::bits_of_ranks(mask, ranks);
  }
}

// The values of a chunk whose rank is set in ranks, as bits_of_ranks picks them: where every is
// 2^rank_levels, the starts with the ends in one pass, for a converter that says so
// (kStartsWithEnds). The word converter's records took 6.9 % fewer instructions; the SSE2
// unit's random records, 1.4 % more, in the registers of its loop.
template <class Chunks>
[[gnu::always_inline]] inline ChunkValues kept_values(bytes::ValueBounds values,
                                                      std::uint64_t ranks, unsigned rank,
                                                      int rank_levels, std::uint64_t minus_signs) {
  if constexpr (requires { requires Chunks::kStartsWithEnds; }) {
    if (rank_levels >= 0) {
      const bytes::ValueBounds kept = bytes::bits_of_rank_modulo(values, rank, rank_levels);
      return {kept.starts, kept.ends, minus_signs};
    }
  }
  return {bits_of_ranks<Chunks>(values.starts, ranks, rank, rank_levels),
          bits_of_ranks<Chunks>(values.ends, ranks, rank, rank_levels), minus_signs};
}

// The number of set bits: a converter's own way, or plain arithmetic.
template <class Chunks>
[[gnu::always_inline]] inline int count_bits(std::uint64_t bits) {
  if constexpr (requires { Chunks::count_bits(bits); }) {
    return Chunks::count_bits(bits);
  } else {
    return bytes::count_bits(bits);
  }
}

// See ConvertFunction. With kStrided, only the values that stride keeps are converted: the
// others go through every check but the range of the short ones, which have no range to
// check, and a chunk that has values of nine to eleven bytes is converted whole, for their
// range, and the values kept then moved together.
template <class Chunks, bool kStrided>
[[gnu::always_inline]] inline const char* convert_chunks(const char* place, const char* end,
                                                         std::int32_t*& converted_to,
                                                         ChunkEnds*& chunk_ends_to,
                                                         Stride& stride) {
  // Local pointers: the vector stores may alias anything, so the compiler would otherwise
  // store the caller's and load them again around each of them.
  std::int32_t* converted = converted_to;
  ChunkEnds* chunk_ends = chunk_ends_to;
  // A local copy too: the stores of the values may alias the caller's.
  Stride current = stride;
  const std::uint64_t every = kStrided ? every_rank(stride.every) : 0;
  const int rank_levels = kStrided && 64 % stride.every == 0 ? std::countr_zero(stride.every) : -1;
  const char* chunk = place;
  while (end - chunk >= kChunkBytes) {
    const ChunkClasses classes = Chunks::classify(chunk);
    // Before anything else: a chunk with any other byte is the reader's to take, however the
    // rest of it looks.
    if (classes.has_other) {
      break;
    }
    const std::uint64_t separators = classes.separators;
    const auto [starts, ends] = bytes::value_bounds(separators);
    if (ends == 0) {
      if (starts == 0) {  // nothing but separators
        chunk += kChunkBytes;
        continue;
      }
      if ((starts & 1U) != 0) {  // a value of 64 bytes or more
        break;
      }
      chunk += __builtin_ctzll(starts);
      continue;
    }
    // Bit i of runs_of_k: bytes i to i + k - 1 are all in values. Values of nine to eleven
    // bytes (every Integer of ten digits, with its sign) are converted one by one with their
    // range checked; longer ones, leading zeros or out of range, are the reader's.
    const std::uint64_t in_values = ~separators;
    const std::uint64_t runs_of_2 = in_values & (in_values >> 1U);
    const std::uint64_t runs_of_4 = runs_of_2 & (runs_of_2 >> 2U);
    const std::uint64_t runs_of_8 = runs_of_4 & (runs_of_4 >> 4U);
    const std::uint64_t runs_of_9 = runs_of_8 & (in_values >> 8U);
    const std::uint64_t runs_of_12 = runs_of_8 & (runs_of_4 >> 8U);
    // A minus sign is good at the start of a value that goes on after it.
    const std::uint64_t bad_signs = classes.minus_signs & (~starts | (separators >> 1U));
    if ((runs_of_12 | bad_signs) != 0) {
      break;
    }
    // The values that end in the chunk; a start after the last end begins a value that runs
    // past it.
    const std::uint64_t runs_past = starts & ~(~std::uint64_t{0} >> __builtin_clzll(ends));
    const ChunkValues values = {starts, ends, classes.minus_signs};
    if (runs_of_9 != 0) [[unlikely]] {
      std::int32_t* const chunk_values = converted;
      bool converted_all = false;
      if constexpr (requires { Chunks::convert_long_values(chunk, values, converted); }) {
        converted_all = Chunks::convert_long_values(chunk, values, converted);
      } else {
        converted_all = convert_long_values_one_by_one<Chunks>(chunk, values, converted);
      }
      if (!converted_all) {
        break;
      }
      if constexpr (kStrided) {
        // Each value kept moves to or before its place, so none is overwritten before it moves.
        const auto count = static_cast<unsigned>(converted - chunk_values);
        const std::uint64_t all_ranks = kept_ranks(every, current.skip);
        converted = chunk_values;
        for (std::uint64_t ranks = all_ranks & (~std::uint64_t{0} >> (64 - count)); ranks != 0;
             ranks &= ranks - 1) {
          *converted++ = chunk_values[__builtin_ctzll(ranks)];
        }
        current.skip = skip_after(current, all_ranks, count);
      }
    } else if constexpr (kStrided) {
      // The starts are kept with their ends: a converter may pair the k-th of each.
      const auto count = static_cast<unsigned>(count_bits<Chunks>(ends));
      const std::uint64_t all_ranks = kept_ranks(every, current.skip);
      const std::uint64_t ranks = all_ranks & (~std::uint64_t{0} >> (64 - count));
      const std::uint32_t rank = current.skip;
      current.skip = skip_after(current, all_ranks, count);
      if (ranks != 0) {
        // Of the starts, those of the values that end in the chunk.
        const ChunkValues kept = kept_values<Chunks>({starts & ~runs_past, ends}, ranks, rank,
                                                     rank_levels, classes.minus_signs);
        converted = classes.minus_signs == 0
                        ? Chunks::template convert_values<false>(chunk, kept, converted)
                        : Chunks::template convert_values<true>(chunk, kept, converted);
      }
    } else {
      // A chunk without minus signs spares the work of the signs.
      converted = classes.minus_signs == 0
                      ? Chunks::template convert_values<false>(chunk, values, converted)
                      : Chunks::template convert_values<true>(chunk, values, converted);
    }
    *chunk_ends++ = {chunk, ends};
    chunk = runs_past != 0 ? chunk + __builtin_ctzll(runs_past) : chunk + kChunkBytes;
  }
  converted_to = converted;
  chunk_ends_to = chunk_ends;
  stride = current;
  return chunk;
}

// The chunk loop as a function of its own. Inlined in the loop over regions, it would share the
// registers with all the rest of that loop, and how fast it runs would change with each change
// there; the loop for every value and the one for a stride, inlined in one function, took the
// word converter's grids up to 2.6 % more instructions.
template <class Chunks, bool kStrided>
[[gnu::noinline]] const char* convert_chunks_apart(const char* place, const char* end,
                                                   std::int32_t*& converted, ChunkEnds*& chunk_ends,
                                                   Stride& stride) {
  return convert_chunks<Chunks, kStrided>(place, end, converted, chunk_ends, stride);
}

// See ConvertFunction: every value, or those of a stride, each in a loop of its own.
template <class Chunks>
[[gnu::always_inline]] inline const char* convert_plain_chunks(const char* place, const char* end,
                                                               std::int32_t*& converted,
                                                               ChunkEnds*& chunk_ends,
                                                               Stride& stride) {
  return stride.every == 1
             ? convert_chunks_apart<Chunks, false>(place, end, converted, chunk_ends, stride)
             : convert_chunks_apart<Chunks, true>(place, end, converted, chunk_ends, stride);
}

// The places of the next kGroup ends of the mask, which loses them; past its last end, the
// chunk's last byte, whose value is nobody's.
template <int kGroup>
[[gnu::always_inline]] inline void take_ends(const char* chunk, std::uint64_t& ends,
                                             const char* (&group)[kGroup]) {
  for (const char*& value_end : group) {
    value_end = chunk + __builtin_ctzll(ends | (std::uint64_t{1} << 63U));
    ends &= ends - 1;
  }
}

// For the converters that convert kGroup values at a time, each found from its end alone:
// convert_group(ends, out) converts the kGroup values that end at ends to out on. The end of
// the values converted, of which there are count_bits(values.ends); a last group that is not
// full is made up with the chunk's last byte, and its values, past that end, are nobody's.
template <int kGroup, class CountBits, class ConvertGroup>
[[gnu::always_inline]] inline std::int32_t* convert_groups(const char* chunk, std::uint64_t ends,
                                                           std::int32_t* out, CountBits count_bits,
                                                           ConvertGroup convert_group) {
  std::int32_t* const converted_end = out + count_bits(ends);
  do {
    const char* group[kGroup];
    take_ends(chunk, ends, group);
    convert_group(group, out);
    out += kGroup;
  } while (ends != 0);
  return converted_end;
}

}  // namespace
}  // namespace console::converters
