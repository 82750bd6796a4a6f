// SPDX-License-Identifier: MIT
// The word-at-a-time converter, for every processor: chunks classified eight bytes at a time
// in ordinary 64-bit words, values converted one by one. It is what machines without a vector
// unit run, and it keeps to the baseline instruction set wherever it is built.
// The helpers that this unit includes are its own (see bytes.hpp).
#define INTSTATS_CONVERTER_UNIT 1

#include <cstddef>
#include <cstdint>

#include "console/converters/bytes.hpp"
#include "console/converters/chunks.hpp"

namespace console::converters::word {

namespace {

struct Chunks {
  // See kept_values.
  static constexpr bool kStartsWithEnds = true;

  // See bytes::in_range. The masks are made of the bytes' low seven bits, each test leaving its
  // answer in the high bit of each byte; a byte with its high bit set is other than plain, and
  // the masks of a chunk that has one count for nothing (see convert_chunks), so they need not
  // leave it out.
  [[gnu::always_inline]] static ChunkClasses classify(const char* chunk) {
    using bytes::kHighBits;
    std::uint64_t separators = 0;
    std::uint64_t not_plain = 0;
    std::uint64_t any_minus = 0;
    std::uint64_t minus_signs[8];
    for (std::size_t word = 0; word < 8; ++word) {
      const std::uint64_t loaded = bytes::load_word(chunk + 8 * word);
      const std::uint64_t low = bytes::low_bits(loaded);
      const std::uint64_t word_separators = bytes::low_separator_bytes(low) & kHighBits;
      const std::uint64_t minus = bytes::in_range(low, '-', '-') & kHighBits;
      const std::uint64_t digits = bytes::in_range(low, '0', '9');
      not_plain |= ~(word_separators | minus | digits) | loaded;
      separators |= bytes::byte_mask(word_separators) << (8 * word);
      minus_signs[word] = minus;
      any_minus |= minus;
    }
    // The minus signs of a chunk that has none are not gathered.
    std::uint64_t minus_mask = 0;
    if (any_minus != 0) {
      for (std::size_t word = 0; word < 8; ++word) {
        minus_mask |= bytes::byte_mask(minus_signs[word]) << (8 * word);
      }
    }
    return {separators, minus_mask, (not_plain & kHighBits) != 0};
  }

  // Value by value, with no vector unit to convert several at once; the end of the values.
  template <bool kSigned>
  [[gnu::always_inline]] static std::int32_t* convert_values(const char* chunk, ChunkValues values,
                                                             std::int32_t* out) {
    do {
      const auto start = static_cast<unsigned>(__builtin_ctzll(values.starts));
      const auto end = static_cast<unsigned>(__builtin_ctzll(values.ends));
      values.starts &= values.starts - 1;
      values.ends &= values.ends - 1;
      const unsigned negative =
          kSigned ? static_cast<unsigned>(values.minus_signs >> start) & 1U : 0U;
      const unsigned first_digit = start + negative;
      const std::uint32_t magnitude =
          bytes::eight_digits_value(bytes::digits_word(chunk + first_digit, end - first_digit));
      *out++ = bytes::integer_of(magnitude, negative);
    } while (values.ends != 0);
    return out;
  }
};

}  // namespace

// The chunk loop counts no line feeds: the reader counts them in the block.
Conversion convert(const char* place, const char* end, std::int32_t*& converted,
                   ChunkEnds*& chunk_ends, Stride& stride, Scratch& /*scratch*/) {
  return {convert_plain_chunks<Chunks>(place, end, converted, chunk_ends, stride), place, 0};
}

std::uint64_t separator_mask(const char* place) {
  std::uint64_t mask = 0;
  for (std::size_t word = 0; word < 8; ++word) {
    mask |= bytes::byte_mask(bytes::separator_bytes(bytes::load_word(place + 8 * word)))
            << (8 * word);
  }
  return mask;
}

std::int64_t count_newlines(const char* first, const char* last) {
  return bytes::count_newlines_in_words(first, last);
}

MinMax min_max(const std::int32_t* values, std::size_t count, MinMax start) {
  return min_max_one_by_one(values, count, start);
}

MinMax rows_min_max(const std::int32_t* values, std::size_t rows, std::size_t width, MinMax start,
                    std::int32_t* mins, std::int32_t* maxes) {
  return rows_min_max_one_by_one(values, rows, width, start, mins, maxes);
}

}  // namespace console::converters::word
