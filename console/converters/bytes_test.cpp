// SPDX-License-Identifier: MIT
#include "console/converters/bytes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "console/converters/converter.hpp"

namespace {

using namespace console;

// The six separators, as a user would list them.
bool listed_separator(unsigned byte) {
  return std::string_view(" \t\n\v\f\r").find(static_cast<char>(byte)) != std::string_view::npos;
}

// Eight bytes as the machine keeps them: byte i at place + i.
std::uint64_t word_of(const unsigned char (&bytes)[8]) {
  char text[8];
  std::memcpy(text, bytes, sizeof text);
  return bytes::load_word(text);
}

// Each test of a byte for a separator agrees with the list for every byte, and for the tests
// of many bytes at once, in every place and whatever the bytes beside it are.
TEST(Separators, EveryTestAgreesWithTheListForEveryByte) {
  for (unsigned byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(testing::Message() << "byte " << byte);
    const bool expected = listed_separator(byte);
    EXPECT_EQ(bytes::is_separator(static_cast<char>(byte)), expected);
    for (const unsigned neighbour : {0U, 9U, 32U, 0x7fU, 0x80U, 0xffU}) {
      for (unsigned place = 0; place < 8; ++place) {
        unsigned char text[8];
        std::memset(text, static_cast<int>(neighbour), sizeof text);
        text[place] = static_cast<unsigned char>(byte);
        const std::uint64_t found = bytes::separator_bytes(word_of(text));
        EXPECT_EQ(found >> (8 * place) & 0xffU, expected ? 0x80U : 0U) << "place " << place;
        EXPECT_EQ(bytes::byte_mask(found) >> place & 1U, expected ? 1U : 0U);
      }
    }
#if defined(__SSE2__)
    for (const unsigned neighbour : {0U, 32U, 0xffU}) {
      alignas(16) unsigned char text[16];
      std::memset(text, static_cast<int>(neighbour), sizeof text);
      text[5] = static_cast<unsigned char>(byte);
      alignas(16) unsigned char found[16];
      _mm_store_si128(
          reinterpret_cast<__m128i*>(found),
          bytes::separator_bytes(_mm_load_si128(reinterpret_cast<const __m128i*>(text))));
      EXPECT_EQ(found[5], expected ? 0xffU : 0U);
      EXPECT_EQ(found[0], listed_separator(neighbour) ? 0xffU : 0U);
    }
#endif
  }
}

// Each converter's mask of a chunk's separators agrees with the list for every byte, in every
// place of the chunk, whatever the bytes beside it are.
TEST(Separators, EachConvertersMaskOfAChunkAgreesWithTheList) {
  for (const converters::Converter& converter : converters::runnable()) {
    SCOPED_TRACE(std::string(converter.name));
    for (unsigned byte = 0; byte < 256; ++byte) {
      for (const unsigned neighbour : {0U, 9U, 32U, 0x7fU, 0x80U, 0xffU}) {
        for (std::size_t place = 0; place < 64; ++place) {
          char chunk[64];
          std::memset(chunk, static_cast<int>(neighbour), sizeof chunk);
          chunk[place] = static_cast<char>(byte);
          const std::uint64_t neighbours = listed_separator(neighbour) ? ~std::uint64_t{0} : 0;
          const std::uint64_t bit = std::uint64_t{1} << place;
          const std::uint64_t expected = (neighbours & ~bit) | (listed_separator(byte) ? bit : 0);
          ASSERT_EQ(converter.separator_mask(chunk), expected)
              << "byte " << byte << " at " << place << " among " << neighbour;
        }
      }
    }
  }
}

// Every way of counting line feeds that this machine runs: those of bytes.hpp, and each
// converter's.
struct LineCount {
  std::string_view name;
  std::int64_t (*count)(const char* first, const char* last);
};

std::vector<LineCount> line_counts() {
  std::vector<LineCount> counts = {{"words", bytes::count_newlines_in_words}};
#if defined(__SSE2__)
  counts.push_back({"sse2", bytes::count_newlines_sse2});
#endif
  for (const converters::Converter& converter : converters::runnable()) {
    counts.push_back({converter.name, converter.count_newlines});
  }
  return counts;
}

// Line feeds counted wherever they fall, scattered, among bytes of every value (the line feed
// with its high bit set, 0x8a, is none), and runs of them and of other bytes long enough to fill
// every byte's count of every round, whichever they count: the counts must not overflow.
TEST(Separators, CountsLineFeedsWhereverTheyFall) {
  std::string scattered(5000, 'x');
  for (std::size_t i = 0; i < scattered.size(); i += 1 + i % 7) {
    scattered[i] = '\n';
  }
  std::string every_byte(5000, '\n');
  for (std::size_t i = 0; i < every_byte.size(); i += 1 + i % 3) {
    every_byte[i] = static_cast<char>((i * 131 + i / 256) % 256);
  }
  const std::string run(70000, '\n');
  const std::string none(70000, 'x');
  for (const LineCount& line_count : line_counts()) {
    SCOPED_TRACE(std::string(line_count.name));
    for (const std::string& text : {scattered, every_byte, run, none}) {
      for (const std::size_t from : {0, 1, 13, 64}) {
        for (const std::size_t to : {from, from + 17, std::size_t{2047}, std::size_t{2048},
                                     std::size_t{2049}, std::size_t{4000}, text.size()}) {
          const auto count = static_cast<std::int64_t>(
              std::count(text.begin() + static_cast<std::ptrdiff_t>(from),
                         text.begin() + static_cast<std::ptrdiff_t>(to), '\n'));
          EXPECT_EQ(line_count.count(text.data() + from, text.data() + to), count)
              << from << ".." << to << " of " << text.size();
        }
      }
    }
  }
}

// Bit k for k = rank, rank + every, ... below 64.
std::uint64_t ranks_from(unsigned rank, unsigned every) {
  std::uint64_t ranks = 0;
  for (unsigned k = rank; k < 64; k += every) {
    ranks |= std::uint64_t{1} << k;
  }
  return ranks;
}

// The bits of a mask whose rank is a given one modulo a power of two, as the bits of every such
// rank, one set bit at a time: for every period that divides 64 and every rank below it, on masks
// of every density, the top bit among them (where a sign extended to 32 bits would stop short).
TEST(Ranks, OfAPowerOfTwoAgreeWithThemOneBitAtATime) {
  std::mt19937_64 random(27);
  for (int round = 0; round < 2000; ++round) {
    std::uint64_t mask = random();
    for (int thinned = 0; thinned < round % 4; ++thinned) {
      mask &= random();
    }
    mask |= round % 3 == 0 ? std::uint64_t{1} << 63U : 0;
    for (int levels = 0; levels <= 6; ++levels) {
      const unsigned every = 1U << static_cast<unsigned>(levels);
      for (unsigned rank = 0; rank < every; ++rank) {
        const std::uint64_t ranks = ranks_from(rank, every);
        ASSERT_EQ(bytes::bits_of_rank_modulo(mask, rank, levels), bytes::bits_of_ranks(mask, ranks))
            << std::hex << mask << std::dec << ", rank " << rank << " of every " << every;
      }
    }
  }
}

// The starts and ends of a chunk's values picked together, as each alone: random separators of
// several densities, the starts of the values that end in the chunk.
TEST(Ranks, OfStartsAndEndsTogetherAgreeWithEachAlone) {
  std::mt19937_64 random(28);
  for (int round = 0; round < 2000; ++round) {
    std::uint64_t separators = random();
    for (int thinned = 0; thinned < round % 4; ++thinned) {
      separators |= random();
    }
    const bytes::ValueBounds bounds = bytes::value_bounds(separators);
    const std::uint64_t ended =
        bounds.ends == 0 ? 0 : ~std::uint64_t{0} >> __builtin_clzll(bounds.ends);
    const std::uint64_t starts = bounds.starts & ended;
    for (int levels = 0; levels <= 6; ++levels) {
      const unsigned every = 1U << static_cast<unsigned>(levels);
      for (unsigned rank = 0; rank < every; ++rank) {
        const std::uint64_t ranks = ranks_from(rank, every);
        const bytes::ValueBounds kept =
            bytes::bits_of_rank_modulo(bytes::ValueBounds{starts, bounds.ends}, rank, levels);
        ASSERT_EQ(kept.starts, bytes::bits_of_ranks(starts, ranks))
            << std::hex << separators << std::dec << ", rank " << rank << " of every " << every;
        ASSERT_EQ(kept.ends, bytes::bits_of_ranks(bounds.ends, ranks))
            << std::hex << separators << std::dec << ", rank " << rank << " of every " << every;
      }
    }
  }
}

}  // namespace
