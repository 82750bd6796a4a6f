// SPDX-License-Identifier: MIT
// The converters: each turns every value of a run of plain chunks into Integers at once, or,
// for records of which a program uses one field, only the first value of each record (see
// Stride). A plain chunk is 64 bytes that hold only separators, digits and minus signs that
// begin values, in values of at most eleven bytes, which every Integer fits, and is what most
// input looks like; the reader hands the values out one by one afterwards and takes every other
// chunk value by value itself. Each also has the processor's own ways with a chunk's separators,
// with the line feeds of a block, and with the least and greatest of a run of converted values.
//
// There are five converters, in four units, one for each kind of processor: "word" works on eight
// bytes at a time in ordinary 64-bit words and runs everywhere; on x86-64, "sse2" runs on every
// processor and "avx2" on those with the instructions of INTSTATS_AVX2_FEATURES, as does
// "avx2_no_pdep", the one that the programs use where pdep is slow; and "avx512", the AVX2 one
// with its region pass classifying each chunk's 64 bytes at once and writing its windows 64 bytes a
// store (with vpcompressb and vpermt2b), on those that also have the instructions of
// INTSTATS_AVX512_FEATURES and a fast pdep. Each is a unit of its own, in a namespace of its own;
// runnable() lists those that the processor the program runs on can run, so that tests and
// benchmarks can run every one of them, and best_converter() is the one a program uses.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// The instructions beyond x86-64's baseline that the unit of the AVX2 converters is compiled
// for, and that a processor must have all of for the programs to use them: AVX2 for the vectors,
// POPCNT for the count of a chunk's values, and BMI1 and BMI2 for the masks (clearing the lowest
// bit of one in one instruction, shifts by a count in any register, pdep), which make those
// converters about a tenth faster than without them. Each is FEATURE(as the compiler names it,
// in an -m option and in __builtin_cpu_supports, as the kernel names it, in /proc/cpuinfo). The
// build reads its options for that unit from this list, the choice of a converter asks the
// processor for each, and a test checks that choice against the kernel's flags.
#define INTSTATS_AVX2_FEATURES(FEATURE) \
  FEATURE(avx2, avx2)                   \
  FEATURE(bmi, bmi1)                    \
  FEATURE(bmi2, bmi2)                   \
  FEATURE(popcnt, popcnt)

// What the unit of the avx512 converter is compiled for besides those, as that list is written:
// AVX-512's foundation and its byte and word instructions, VL for the 256-bit vectors of the
// conversions, with thirty-two registers where AVX2 has sixteen, VBMI for the permutations of bytes
// across the whole vector, and VBMI2 for vpcompressb of bytes. (__builtin_cpu_supports answers for
// the system too: no AVX-512 where it does not keep the registers.)
#define INTSTATS_AVX512_FEATURES(FEATURE) \
  FEATURE(avx512f, avx512f)               \
  FEATURE(avx512bw, avx512bw)             \
  FEATURE(avx512vl, avx512vl)             \
  FEATURE(avx512vbmi, avx512vbmi)         \
  FEATURE(avx512vbmi2, avx512_vbmi2)

namespace console {

// The least and the greatest of some Integers.
struct MinMax {
  std::int32_t min;
  std::int32_t max;

  // The least and the greatest of these and value.
  [[nodiscard]] constexpr MinMax with(std::int32_t value) const {
    return {value < min ? value : min, value > max ? value : max};
  }

  bool operator==(const MinMax&) const = default;
};

// The least and the greatest of each of a run of rows: row k's in mins[k] and maxes[k]; and
// the least and the greatest of all those together, which tell at once whether every one of
// them is in a range (of rows of one value or more, the least minimum and the greatest maximum).
struct RowsMinMax {
  const std::int32_t* mins;
  const std::int32_t* maxes;
  std::size_t count;
  MinMax extremes;
};

}  // namespace console

namespace console::converters {

inline constexpr std::ptrdiff_t kChunkBytes = 64;

// Which of the values a conversion keeps: after the first skip values, one of every every,
// the first; the others are checked as every value is, then dropped, unconverted. A program
// that uses one field of each record of several is spared the conversion of the others.
// {1, 0} keeps every value.
struct Stride {
  std::uint32_t every = 1;  // at least 1
  std::uint32_t skip = 0;   // less than every: the values to drop before the next one kept
};

// What a converter keeps between the calls of one reader: room for the windows of a region of
// kRegionChunks chunks (sixteen bytes for each value that ends in it, and the slots written past),
// and for the separators of a region's chunks, of the chunk before it and of up to
// kSeparatorsReadPast after it (see pass_over_records), which hold nothing from one call to the
// next, and what the converter learned of the input so far, which does. The word converter uses
// none of it. The rooms are the batch's, not on the stack, which the programs keep small.
inline constexpr std::ptrdiff_t kRegionChunks = 64;
inline constexpr std::size_t kWindowRoomBytes = 16 * (kRegionChunks * kChunkBytes / 2 + 64);
// How many separators past a region's last chunk's a unit's ten_bytes_of_values_in may read.
inline constexpr std::ptrdiff_t kSeparatorsReadPast = 7;
inline constexpr auto kSeparatorsRoom =
    static_cast<std::size_t>(1 + kRegionChunks + kSeparatorsReadPast);

// Which count of slots a chunk the next region's pass writes (see kSlotChoices), and for how
// many regions more it allows half a window more than the chunks' average.
struct SlotChoice {
  int choice = 2;  // six slots, until a region tells how many values its chunks hold
  int spread_regions = 0;
};

struct Scratch {
  char* windows = nullptr;              // room for kWindowRoomBytes bytes
  std::uint64_t* separators = nullptr;  // room for kSeparatorsRoom masks
  SlotChoice slots;                     // of a region's pass
  SlotChoice every_slots;               // the same, where a pass over records writes every window
  int chunk_loop_regions = 0;           // the regions still to go to the chunk loop at once
  int after_fallback = 1;               // how many do after the next one the pass cannot take
  int passed_in_a_row = 0;              // the regions that the pass took since the last it did not
  int minus_sign_regions = 0;           // the regions still to pass as ones with minus signs
  int short_regions_to_come = 1;        // regions of short values before four-byte windows
  bool long_values = false;       // whether a value of the last region had more than eight bytes
  bool long_values_rare = false;  // whether they were too few for sixteen-byte windows
};

// Where the values that a conversion read end, chunk by chunk, in order: a chunk, and the
// separators in it that end a value, kept or not (bit i for byte i). Each value's end is in the
// entry of the chunk that holds its separator, and in no other; a chunk where no value ends may
// have none.
struct ChunkEnds {
  const char* chunk;
  std::uint64_t ends;
};

// What a conversion did: where it stopped, and the line feeds it counted on the way, those of
// [place, counted_to), for a counted_to from place (none counted) to stop. A pass that looks at
// every byte counts them as it goes, so that they need not be read again for the lines.
struct Conversion {
  const char* stop;
  const char* counted_to;
  std::int64_t newlines;
};

// Converts the values of the whole chunks in [place, end) that stride keeps to converted on,
// which it moves past them, for as long as the chunks are plain; a value that runs past its
// chunk begins the next one. Writes where the values of each chunk end to chunk_ends on, which
// it moves past them: no more of them than one for every 48 bytes of [place, end), and one
// more. The place of the chunk where it stopped, and, in stride.skip, the values to drop from
// there before the next one kept; and the line feeds counted (see Conversion). The sixteen bytes
// before place and the eight after end may be read (a value's digits are loaded a word at a time
// from its start), and up to seven values past the last one converted, or past the values of the
// chunk, are written, as may be the ends of kRegionChunks chunks past the last it moves past.
// scratch is the converter's own, kept by the reader from one call to the next.
using ConvertFunction = Conversion (*)(const char* place, const char* end, std::int32_t*& converted,
                                       ChunkEnds*& chunk_ends, Stride& stride, Scratch& scratch);

// The mask of the separators of the 64 bytes at place, bit i for byte i: the reader's own, for
// the chunks that it takes value by value.
using SeparatorMaskFunction = std::uint64_t (*)(const char* place);

// The number of line feeds in [first, last), which the reader counts in every block it replaces,
// for the line of a message, where a conversion did not count them.
using CountNewlinesFunction = std::int64_t (*)(const char* first, const char* last);

// The least of start.min and the count values at values, and the greatest of start.max and
// them: a row's minimum and maximum, from the values as they were converted, several at a time.
using MinMaxFunction = MinMax (*)(const std::int32_t* values, std::size_t count, MinMax start);

// For each of rows rows of width values (1 to kWidestRowsAtOnce) at values, one after the
// other, the least of start.min and its values to mins, and the greatest of start.max and them
// to maxes: short rows, several at a time where the processor can. Returns the least of
// start.min and all the values, and the greatest of start.max and them: of one row or more,
// the least of the minima and the greatest of the maxima. Up to seven values past the last row
// may be read (a batch has room for them), and play no part.
inline constexpr std::size_t kWidestRowsAtOnce = 8;
using RowsMinMaxFunction = MinMax (*)(const std::int32_t* values, std::size_t rows,
                                      std::size_t width, MinMax start, std::int32_t* mins,
                                      std::int32_t* maxes);

struct Converter {
  std::string_view name;
  ConvertFunction convert;
  SeparatorMaskFunction separator_mask;
  CountNewlinesFunction count_newlines;
  MinMaxFunction min_max;
  RowsMinMaxFunction rows_min_max;
};

namespace word {
Conversion convert(const char* place, const char* end, std::int32_t*& converted,
                   ChunkEnds*& chunk_ends, Stride& stride, Scratch& scratch);
std::uint64_t separator_mask(const char* place);
std::int64_t count_newlines(const char* first, const char* last);
MinMax min_max(const std::int32_t* values, std::size_t count, MinMax start);
MinMax rows_min_max(const std::int32_t* values, std::size_t rows, std::size_t width, MinMax start,
                    std::int32_t* mins, std::int32_t* maxes);
}  // namespace word
#if defined(__x86_64__)
namespace sse2 {
Conversion convert(const char* place, const char* end, std::int32_t*& converted,
                   ChunkEnds*& chunk_ends, Stride& stride, Scratch& scratch);
std::uint64_t separator_mask(const char* place);
std::int64_t count_newlines(const char* first, const char* last);
MinMax min_max(const std::int32_t* values, std::size_t count, MinMax start);
MinMax rows_min_max(const std::int32_t* values, std::size_t rows, std::size_t width, MinMax start,
                    std::int32_t* mins, std::int32_t* maxes);
}  // namespace sse2
namespace avx2 {
MinMax rows_min_max(const std::int32_t* values, std::size_t rows, std::size_t width, MinMax start,
                    std::int32_t* mins, std::int32_t* maxes);
Conversion convert(const char* place, const char* end, std::int32_t*& converted,
                   ChunkEnds*& chunk_ends, Stride& stride, Scratch& scratch);
// The same, but for a stride without pdep, for processors that run it slowly.
Conversion convert_without_deposit(const char* place, const char* end, std::int32_t*& converted,
                                   ChunkEnds*& chunk_ends, Stride& stride, Scratch& scratch);
std::uint64_t separator_mask(const char* place);
std::int64_t count_newlines(const char* first, const char* last);
MinMax min_max(const std::int32_t* values, std::size_t count, MinMax start);
}  // namespace avx2
namespace avx512 {
MinMax rows_min_max(const std::int32_t* values, std::size_t rows, std::size_t width, MinMax start,
                    std::int32_t* mins, std::int32_t* maxes);
Conversion convert(const char* place, const char* end, std::int32_t*& converted,
                   ChunkEnds*& chunk_ends, Stride& stride, Scratch& scratch);
std::uint64_t separator_mask(const char* place);
std::int64_t count_newlines(const char* first, const char* last);
MinMax min_max(const std::int32_t* values, std::size_t count, MinMax start);
}  // namespace avx512
#endif

#if defined(__x86_64__)
// The kernel's names of the features of INTSTATS_AVX2_FEATURES, in the list's order.
#define INTSTATS_KERNEL_NAME(compiler, kernel) std::string_view(#kernel),
inline constexpr std::array kAvx2Features = {INTSTATS_AVX2_FEATURES(INTSTATS_KERNEL_NAME)};
inline constexpr std::array kAvx512Features = {INTSTATS_AVX512_FEATURES(INTSTATS_KERNEL_NAME)};
#undef INTSTATS_KERNEL_NAME

// What the choice of a converter asks of an x86-64 processor.
struct Processor {
  // Whether it has each of the features of INTSTATS_AVX2_FEATURES, and of
  // INTSTATS_AVX512_FEATURES, in the lists' order.
  std::array<bool, kAvx2Features.size()> avx2_features{};
  std::array<bool, kAvx512Features.size()> avx512_features{};
  std::string_view vendor;  // as CPUID gives it: "GenuineIntel", "AuthenticAMD", ...
  unsigned family = 0;      // base and extended family together, as 0x19 for Zen 3
};

// The processor that runs the program, asked of it once.
const Processor& this_processor();

// The converters that such a processor can run, the fastest on it first: the AVX2 ones where
// it has every feature of INTSTATS_AVX2_FEATURES, the one without pdep first where pdep is slow.
std::span<const Converter> converters_for(const Processor& processor);
#endif

// Every converter that this processor can run, the fastest first.
std::span<const Converter> runnable();

// The fastest converter that this processor can run: the one the programs use. A build with
// INTSTATS_BASELINE_ONLY keeps to "sse2", and one with INTSTATS_PORTABLE_ONLY to "word", so
// that a benchmark can time the programs as slower processors run them.
Converter best_converter();

}  // namespace console::converters
