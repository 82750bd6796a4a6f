// SPDX-License-Identifier: MIT
// The region pass, which the vector converters run in place of the chunk loop. The block is taken
// 64 chunks (4 KiB) at a time, each region starting where a value starts or at a separator. One
// loop over the region's chunks makes the masks of each, and gathers, without a branch, whatever
// the pass cannot take: a byte that is no separator, digit or minus sign; a minus sign that does
// not begin a value or that has no digit after it. It writes, for every value that ends in the
// region, the eight bytes that end at its end, its window (four where the regions before had values
// of three digits at most, sixteen where they had long values), whatever the number of values: a
// fixed number of slots a chunk, picked from how many values the chunks before had and how often
// one had more than its slots, and the list moves on by the number of values. The windows are then
// converted, several at a time, with no test of any value but in the same instructions: whether its
// window holds the whole of it, and, from sixteen bytes, its range. Only then is there one branch
// for the region: a region that holds anything unusual is converted by the chunk loop
// (chunks.hpp) instead, which stops at the first chunk it cannot take, for the reader to
// take value by value, and what the pass wrote counts for nothing. For records, of which a stride
// keeps one value in every, a pass of its own writes the windows of the values kept alone
// (pass_over_records).
//
// A converter's unit instantiates it with its own Regions, a type in that unit's anonymous
// namespace that holds what the pass needs of the processor:
//
//   using Chunks = ...;  // the unit's chunk loop, for the regions that the pass cannot take
//   using Plain = ...;   // what every chunk so far holds, as plain_masks gathers it
//   static constexpr bool kShortWindows, kLongWindows;  // the conversions it has besides
//   static Plain all_plain();
//   template <bool kMinusSigns>  // without, a minus sign is not plain
//   static PlainMasks plain_masks(const char* chunk, Plain& plain);
//   static bool is_plain(Plain plain);  // every byte so far a separator, digit or minus sign
//   static std::int64_t newlines(Plain plain);  // the line feeds of the kRegionChunks at most
//   static std::uint64_t lowest_place(std::uint64_t bits);  // of the lowest set bit; 63 or 64 at 0
//   // lowest_place(bits), and bits without that bit; spare is the unit's to use, a register
//   // that the next call may take (see write_windows), and holds nothing before the first
//   static std::uint64_t take_first_lowest(std::uint64_t& bits, std::uint64_t& spare);
//   static std::uint64_t take_lowest(std::uint64_t& bits, std::uint64_t& spare);
//   static std::ptrdiff_t count_bits(std::uint64_t bits);
//   static std::uint64_t and_not(std::uint64_t bits, std::uint64_t cleared);  // bits & ~cleared
//   template <bool kSigned, bool kShort>
//   static Converted convert_windows(const char* windows, const char* windows_end,
//                                    std::int32_t* out);
//
// and, where it takes sixteen-byte windows too (kLongWindows),
//
//   template <bool kSigned>
//   static std::ptrdiff_t convert_long_windows(const char* windows, const char* windows_end,
//                                              std::int32_t* out);
//
// and, where it has pdep, the ends of the values that records keep (see kept_ends below):
//
//   static std::uint64_t kept_ends(std::uint64_t ends, std::uint64_t ranks);  // pdep
//
// and, where it tells the values of ten bytes or more of a region of records from the separators
// of all of its chunks at once, after the pass, in place of each chunk's ten_bytes_of_values (see
// pass_over_records), reading up to kSeparatorsReadPast past the last chunk's:
//
//   // separators[0], those of the chunk before the region; separators[k], the k-th chunk's
//   static std::uint64_t ten_bytes_of_values_in(const std::uint64_t* separators,
//                                               std::ptrdiff_t chunks);
//
// and, where it can write the windows of a chunk's ends 64 bytes a store,
// kSlots of them whatever their number and then any left, that in place of the slots (see
// write_windows), with kSlots a multiple of the windows a store holds (see with_slots_for):
//
//   template <std::ptrdiff_t kWindow, int kSlots>
//   static void gather_windows(const char* chunk, std::uint64_t ends, char*& window,
//                              std::ptrdiff_t& overflows);
//
// convert_windows converts windows of eight bytes (kShort: of four, of values of at most three
// digits, where kShortWindows says the unit has such a conversion); each unit may read up to
// 128 bytes past windows_end (eight sixteen-byte windows a step, the last of them a window of
// the region's), which blank_after makes separators first.
//
// Only a converter's unit includes it, and everything here is that unit's own, as the helpers of
// chunks.hpp are.
#pragma once

#if !defined(INTSTATS_CONVERTER_UNIT)
#error "regions.hpp is for a converter's unit, which defines INTSTATS_CONVERTER_UNIT first"
#endif

#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "console/converters/bytes.hpp"
#include "console/converters/chunks.hpp"
#include "console/converters/converter.hpp"

namespace console::converters {
namespace {

// The separators and the minus signs of a chunk, bit i for byte i.
struct PlainMasks {
  std::uint64_t separators;
  std::uint64_t minus_signs;
};

// How the windows of a region were converted.
enum class Converted : std::uint8_t {
  not_at_all,  // a value is longer than the windows take: nothing that counts was written
  all,         // every value was converted
  all_short,   // every value was converted, and has at most three digits
};

// The bits of mask moved up by kCount, with the top kCount bits of below shifted in under them:
// a mask and the one of the chunk before it as one 128-bit mask, shifted by one double-width
// shift (the units are x86-64's). The AVX2 unit writes that instruction itself: GCC, given the
// shift of an unsigned __int128, passes both halves through the stack in the passes over
// records, in either unit. The SSE2 unit gives the two shifts, which make the smaller code
// there.
template <unsigned kCount>
[[gnu::always_inline]] inline std::uint64_t shifted_in(std::uint64_t mask, std::uint64_t below) {
  static_assert(kCount > 0 && kCount < 64);
#if defined(__AVX2__)
  std::uint64_t shifted = mask;
  __asm__("shldq %[count], %[below], %[shifted]"
          : [shifted] "+r"(shifted)
          : [below] "r"(below), [count] "i"(kCount)
          : "cc");
  return shifted;
#else
  return (mask << kCount) | (below >> (64U - kCount));
#endif
}

// The lengths of windows: the bytes of each value that the pass writes, which end at its end.
// Four hold a value of three digits and its sign or the separator before it; eight, one of seven
// digits and its sign; sixteen, any Integer, even with seven leading zeros.
inline constexpr std::ptrdiff_t kShortWindowBytes = 4;
inline constexpr std::ptrdiff_t kWindowBytes = 8;
inline constexpr std::ptrdiff_t kLongWindowBytes = 16;

// The 128 bytes after the last window are made separators, so that the windows of a last group
// that is not full are not digits.
[[gnu::always_inline]] inline void blank_after(char* windows_end) {
  __builtin_memset(windows_end, bytes::kBlank, 128);
}

// Whether the unit writes the windows of kWindow bytes 64 bytes a store (Regions::gather_windows).
template <class Regions, std::ptrdiff_t kWindow>
concept GathersWindows = requires {
  &Regions::template gather_windows<kWindow, kChunkBytes / kWindow>;
};

// The windows of the values that end at ends in the chunk, kWindow bytes each, to window on,
// which moves past them: kSlots windows whatever their number (past the last end, some of the
// chunk's last bytes, which the next chunk's windows replace), and then any that are left, one
// by one, counted in overflows where there are any; or as the unit writes them 64 bytes a store
// (GathersWindows), in the same order and with the same count of overflows.
template <class Regions, int kSlots, std::ptrdiff_t kWindow>
[[gnu::always_inline]] inline void write_windows(const char* chunk, std::uint64_t ends,
                                                 char*& window, std::ptrdiff_t& overflows) {
  if constexpr (GathersWindows<Regions, kWindow>) {
    Regions::template gather_windows<kWindow, kSlots>(chunk, ends, window, overflows);
    return;
  }
  const std::ptrdiff_t count = Regions::count_bits(ends);
  const auto write = [chunk](char* slot, std::uint64_t place) {
    __builtin_memcpy(slot, chunk + place - kWindow, kWindow);
  };
  // Each slot takes its place out of the ends, which move on, in registers that take turns
  // (Regions::take_lowest), with no instruction of its own but the window's load and store.
  static_assert(kSlots > 0);
  std::uint64_t spare;  // set by the first call
  write(window, Regions::take_first_lowest(ends, spare));
#pragma GCC unroll 32
  for (std::ptrdiff_t slot = 1; slot < kSlots; ++slot) {
    write(window + kWindow * slot, Regions::take_lowest(ends, spare));
  }
  if (count > kSlots) [[unlikely]] {
    ++overflows;
    char* more = window + kWindow * kSlots;
    do {
      write(more, Regions::lowest_place(ends));
      more += kWindow;
      ends &= ends - 1;
    } while (ends != 0);
  }
  window += kWindow * count;
}

// What the pass over a region found.
struct Region {
  const char* next;   // where the next region starts
  char* windows_end;  // past the last window written
  bool plain;         // whether the windows are the values' whole story
  bool has_minus_signs;
  std::ptrdiff_t overflows;  // the chunks with more windows than the slots
  // The line feeds of the region's chunks, all of them before next: what follows next in the
  // last chunk is the start of a value.
  std::int64_t newlines;
};

// What a pass gathers chunk by chunk: the masks of the chunk it was last at, and whatever it
// cannot take. Without kMinusSigns, a pass for input that has none of late, a minus sign is
// something it cannot take, and it spends nothing on telling where one is.
template <class Regions, bool kMinusSigns>
struct ChunkPass {
  typename Regions::Plain plain = Regions::all_plain();
  std::uint64_t unusual = 0;
  std::uint64_t any_minus = 0;
  // Of the chunk the pass was last at; before the first, of the chunk before the region, as far
  // as the masks go: separators only.
  std::uint64_t separators = ~std::uint64_t{0};
  std::uint64_t minus_signs = 0;
  std::uint64_t starts = 0;
  std::ptrdiff_t overflows = 0;

  // The ends of the values of the next chunk, at chunk, whose masks it takes.
  [[gnu::always_inline]] std::uint64_t ends_of(const char* chunk) {
    const PlainMasks masks = Regions::template plain_masks<kMinusSigns>(chunk, plain);
    const std::uint64_t separator_before = shifted_in<1>(masks.separators, separators);
    starts = ~masks.separators & separator_before;
    if constexpr (kMinusSigns) {
      // A minus sign is good after a separator and before a byte that is none (a digit, where
      // a minus sign after it is not good): the byte before each, and, moved up by one, the byte
      // after each, in which the last of the chunk before is the first of this one.
      unusual |= Regions::and_not(masks.minus_signs, separator_before) |
                 (shifted_in<1>(masks.minus_signs, minus_signs) & masks.separators);
      any_minus |= masks.minus_signs;
      minus_signs = masks.minus_signs;
    }
    separators = masks.separators;
    return Regions::and_not(separators, separator_before);
  }

  // The pass over the region as far as the chunks go, the last of them at last_chunk: the next
  // region starts past it, or at the value that runs past it.
  [[gnu::always_inline]] Region found(const char* last_chunk, char* windows_end) const {
    const char* const next = (separators >> 63U) != 0
                                 ? last_chunk + kChunkBytes
                                 : last_chunk + (63 - __builtin_clzll(starts | 1U));
    return {next,           windows_end, Regions::is_plain(plain) && unusual == 0,
            any_minus != 0, overflows,   Regions::newlines(plain)};
  }
};

template <class Regions, int kSlots, std::ptrdiff_t kWindow, bool kMinusSigns>
[[gnu::noinline]] Region pass_over(const char* region, std::ptrdiff_t chunks, char* windows,
                                   ChunkEnds* chunk_ends) {
  ChunkPass<Regions, kMinusSigns> pass;
  char* window = windows;
  for (const char* chunk = region; chunk != region + chunks * kChunkBytes; chunk += kChunkBytes) {
    const std::uint64_t ends = pass.ends_of(chunk);
    *chunk_ends++ = {chunk, ends};
    write_windows<Regions, kSlots, kWindow>(chunk, ends, window, pass.overflows);
  }
  // A value that reaches the region's last byte runs past it, and begins the next region, which
  // its window checks. One that holds more of the last bytes than an eight-byte window, or a
  // sixteen-byte one, is long already, and the region is not plain, so that the next one starts
  // in the last chunk of this one.
  pass.unusual |= static_cast<std::uint64_t>(
      (pass.separators >> (kWindow == kLongWindowBytes ? 48U : 55U)) == 0);
  return pass.found(region + (chunks - 1) * kChunkBytes, window);
}

// The pass over a region of records, of which a stride keeps one value in every (see Stride):
// as pass_over, but it writes the windows of the values kept alone, picked out of each chunk's
// ends by kept_ends (pdep, or the ranks modulo the stride), and, as the values
// dropped have no window to tell, the region is also unusual where any value has ten bytes or
// more, which could be out of range. ranks has bit k set where the k-th value from the region's
// start is kept; the pass takes strides that divide 64, 2^rank_levels, whose ranks repeat every
// 64 values, so that the ranks from the next chunk on are those of this one turned by its count
// of values. It tells them after the region too.
struct RecordsRegion {
  Region pass;
  std::uint64_t ranks;
};

// The ends of the values kept among a chunk's ends, ranks as for pass_over_records, which repeat
// every 2^rank_levels values, one set bit each time: the unit's pdep where it has one, else by
// their ranks modulo 2^rank_levels.
template <class Regions>
[[gnu::always_inline]] inline std::uint64_t kept_ends(std::uint64_t ends, std::uint64_t ranks,
                                                      int rank_levels) {
  if constexpr (requires { Regions::kept_ends(ends, ranks); }) {
    return Regions::kept_ends(ends, ranks);
  } else {
    return bytes::bits_of_rank_modulo(ends, static_cast<unsigned>(std::countr_zero(ranks)),
                                      rank_levels);
  }
}

// Whether pass_over_records takes a stride.
[[gnu::always_inline]] inline bool turns_in_64(Stride stride) { return 64 % stride.every == 0; }

// Not zero where ten bytes in a row are in values, within the chunk, whose separators are the
// mask separators, or across its start from the chunk before, whose are separators_before. Within
// the chunk, runs each twice as long as the one before; across its start, the bytes of values that
// end the chunk before and those that begin this one. (A chunk before with no separator counts
// 63 of them: it has a run of ten within it already.) Plain shifts only, with no bits of the
// chunk before shifted in: on AMD's processors a double-width shift takes as long as five.
[[gnu::always_inline]] inline std::uint64_t ten_bytes_of_values(std::uint64_t separators_before,
                                                                std::uint64_t separators) {
  const std::uint64_t in_values = ~separators;
  const std::uint64_t runs_of_2 = in_values & (in_values << 1U);
  const std::uint64_t runs_of_4 = runs_of_2 & (runs_of_2 << 2U);
  const std::uint64_t runs_of_8 = runs_of_4 & (runs_of_4 << 4U);
  const auto across = static_cast<unsigned>(__builtin_clzll(separators_before | 1U)) +
                      static_cast<unsigned>(std::countr_zero(separators));
  return (runs_of_8 & (runs_of_2 << 8U)) | ((across + 54U) >> 6U);  // across + 54 >= 64
}

template <class Regions, int kSlots, std::ptrdiff_t kWindow, bool kMinusSigns>
[[gnu::noinline]] RecordsRegion pass_over_records(const char* region, std::ptrdiff_t chunks,
                                                  char* windows, std::uint64_t* separators_of,
                                                  ChunkEnds* chunk_ends, std::uint64_t ranks,
                                                  int rank_levels) {
  ChunkPass<Regions, kMinusSigns> pass;
  char* window = windows;
  // Where the unit looks for values of ten bytes in the separators of several chunks at once, the
  // loop keeps each chunk's in separators_of (kSeparatorsRoom of them), after those of the chunk
  // before the region, and, after the last, as many as the unit may read past it, all separators.
  constexpr bool kTenBytesAfter = requires(const std::uint64_t* separators) {
    Regions::ten_bytes_of_values_in(separators, chunks);
  };
  assert(chunks <= kRegionChunks && "the separators' room holds a region's");
  std::uint64_t* next_separators = separators_of;
  if constexpr (kTenBytesAfter) {
    *next_separators++ = pass.separators;
  }
  for (const char* chunk = region; chunk != region + chunks * kChunkBytes; chunk += kChunkBytes) {
    const std::uint64_t separators_before = pass.separators;
    const std::uint64_t ends = pass.ends_of(chunk);
    *chunk_ends++ = {chunk, ends};
    if constexpr (kTenBytesAfter) {
      *next_separators++ = pass.separators;
    } else {
      pass.unusual |= ten_bytes_of_values(separators_before, pass.separators);
    }
    const std::uint64_t kept = kept_ends<Regions>(ends, ranks, rank_levels);
    ranks = std::rotr(ranks, static_cast<int>(Regions::count_bits(ends)));
    write_windows<Regions, kSlots, kWindow>(chunk, kept, window, pass.overflows);
  }
  if constexpr (kTenBytesAfter) {
    for (std::ptrdiff_t past = 0; past < kSeparatorsReadPast; ++past) {
      next_separators[past] = ~std::uint64_t{0};
    }
    pass.unusual |= Regions::ten_bytes_of_values_in(separators_of, chunks);
  }
  // A value that runs past the region's end begins the next one, which reads it whole: with no
  // value of ten bytes or more, it starts in the last chunk.
  return {pass.found(region + (chunks - 1) * kChunkBytes, window), ranks};
}

// The values of a plain region from its sixteen-byte windows, with the range of each checked: how
// many have eight digits or more, or -1 where one is longer than the windows take or out of range.
template <class Regions>
[[gnu::always_inline]] inline std::ptrdiff_t convert_long_region(const Region& pass,
                                                                 const char* windows,
                                                                 std::int32_t* out) {
  return pass.has_minus_signs
             ? Regions::template convert_long_windows<true>(windows, pass.windows_end, out)
             : Regions::template convert_long_windows<false>(windows, pass.windows_end, out);
}

// Four-byte windows are written once kShortRegions regions in a row have had values of three
// digits at most, and at the start after one: a region with a longer value is then passed again,
// with eight-byte windows, which input that has such a value now and then seldom pays for.
inline constexpr int kShortRegions = 8;

// The length of the windows that the next region's pass writes, as the regions before teach
// (see convert_region). A unit without sixteen-byte windows, and a pass over records (not
// kEveryValue), write none that long.
template <class Regions, bool kEveryValue>
[[gnu::always_inline]] inline std::ptrdiff_t window_as_learned(const Scratch& learned) {
  if constexpr (Regions::kLongWindows && kEveryValue) {
    if (learned.long_values) {
      return kLongWindowBytes;
    }
  }
  if constexpr (Regions::kShortWindows) {
    if (learned.short_regions_to_come == 0) {
      return kShortWindowBytes;
    }
  }
  return kWindowBytes;
}

// pass(std::integral_constant<std::ptrdiff_t, kWindow>{}) for a length that window_as_learned
// gives.
template <class Regions, bool kEveryValue, class Pass>
[[gnu::always_inline]] inline auto with_window(std::ptrdiff_t window, Pass pass) {
  if constexpr (Regions::kLongWindows && kEveryValue) {
    if (window == kLongWindowBytes) {
      return pass(std::integral_constant<std::ptrdiff_t, kLongWindowBytes>{});
    }
  }
  if constexpr (Regions::kShortWindows) {
    if (window == kShortWindowBytes) {
      return pass(std::integral_constant<std::ptrdiff_t, kShortWindowBytes>{});
    }
  }
  return pass(std::integral_constant<std::ptrdiff_t, kWindowBytes>{});
}

// The values of a plain region from its windows of kWindow bytes; false where a value is longer
// than they take, or, from sixteen bytes, out of range. What it teaches: whether the next region
// takes four-byte windows, and, from eight-byte ones, where every value is converted
// (kEveryValue) and the unit has them, sixteen-byte ones.
//
// Sixteen-byte windows pay only where long values are common: after a region where fewer than one
// value in eight has eight digits or more, the next go back to eight-byte windows, and a later one
// with a value too long for them goes to the chunk loop, which pays for the long values alone,
// until the regions that go there at once are at their most again.
template <class Regions, std::ptrdiff_t kWindow, bool kEveryValue = true>
[[gnu::always_inline]] inline bool convert_region(const Region& pass, const char* windows,
                                                  std::int32_t* out, Scratch& learned) {
  blank_after(pass.windows_end);
  if constexpr (kWindow == kLongWindowBytes) {
    const std::ptrdiff_t longer = convert_long_region<Regions>(pass, windows, out);
    if (longer >= 0 && 8 * longer < (pass.windows_end - windows) / kLongWindowBytes) {
      learned.long_values = false;
      learned.long_values_rare = true;
    }
    return longer >= 0;
  } else {
    constexpr bool kShort = kWindow == kShortWindowBytes;
    const Converted converted =
        pass.has_minus_signs
            ? Regions::template convert_windows<true, kShort>(windows, pass.windows_end, out)
            : Regions::template convert_windows<false, kShort>(windows, pass.windows_end, out);
    if (converted != Converted::all_short) {
      learned.short_regions_to_come = kShortRegions;
    } else if (learned.short_regions_to_come > 0) {
      --learned.short_regions_to_come;
    }
    if constexpr (Regions::kLongWindows && kEveryValue && !kShort) {
      learned.long_values = converted == Converted::not_at_all && !learned.long_values_rare;
    }
    return converted != Converted::not_at_all;
  }
}

// The slots a chunk that the region pass writes whatever the number of windows: at least as
// many as the chunks of the region before had on average, where they seldom had more than that;
// and half a window more, for the next kSpreadRegions regions, after one where more than one
// chunk in kSpreadChunks had more windows than its slots. Values of much the same length, as
// random Integers or fields of a few digits are, seldom pass that; each slot more costs every
// chunk its window, and each chunk past its slots a branch that goes the other way.
inline constexpr int kSlotChoices[] = {4, 5, 6, 8, 10, 12, 16, 20, 24, 32};
inline constexpr int kLastSlotChoice = sizeof kSlotChoices / sizeof kSlotChoices[0] - 1;
inline constexpr std::ptrdiff_t kSpreadChunks = 32;
inline constexpr int kSpreadRegions = 16;

// pass(std::integral_constant<int, kSlots>{}) for the count of slots of a choice: each count
// is a loop of its own, written out in full.
template <class Pass>
[[gnu::always_inline]] inline auto with_slots(int choice, Pass pass) {
  switch (choice) {
    case 0:
      return pass(std::integral_constant<int, kSlotChoices[0]>{});
    case 1:
      return pass(std::integral_constant<int, kSlotChoices[1]>{});
    case 2:
      return pass(std::integral_constant<int, kSlotChoices[2]>{});
    case 3:
      return pass(std::integral_constant<int, kSlotChoices[3]>{});
    case 4:
      return pass(std::integral_constant<int, kSlotChoices[4]>{});
    case 5:
      return pass(std::integral_constant<int, kSlotChoices[5]>{});
    case 6:
      return pass(std::integral_constant<int, kSlotChoices[6]>{});
    case 7:
      return pass(std::integral_constant<int, kSlotChoices[7]>{});
    case 8:
      return pass(std::integral_constant<int, kSlotChoices[8]>{});
    default:
      return pass(std::integral_constant<int, kSlotChoices[9]>{});
  }
}
static_assert(kLastSlotChoice == 9, "with_slots has a case for each choice");

// As with_slots, for a pass of windows of kWindow bytes: where the unit writes them 64 bytes a
// store (GathersWindows), the count of slots is rounded up to the windows of whole stores, of
// which there are two counts for windows of four bytes, four for those of eight and eight for
// those of sixteen.
template <std::ptrdiff_t kPerStore, int kStores, class Pass>
[[gnu::always_inline]] inline auto with_stores(std::ptrdiff_t stores, Pass pass) {
  if constexpr (kPerStore * kStores >= kSlotChoices[kLastSlotChoice]) {
    return pass(std::integral_constant<int, kPerStore * kStores>{});
  } else {
    if (stores <= kStores) {
      return pass(std::integral_constant<int, kPerStore * kStores>{});
    }
    return with_stores<kPerStore, kStores + 1>(stores, pass);
  }
}

template <class Regions, std::ptrdiff_t kWindow, class Pass>
[[gnu::always_inline]] inline auto with_slots_for(int choice, Pass pass) {
  if constexpr (GathersWindows<Regions, kWindow>) {
    constexpr std::ptrdiff_t kPerStore = kChunkBytes / kWindow;
    return with_stores<kPerStore, 1>((kSlotChoices[choice] + kPerStore - 1) / kPerStore, pass);
  } else {
    return with_slots(choice, pass);
  }
}

[[gnu::always_inline]] inline void learn_slots(SlotChoice& slots, std::ptrdiff_t windows,
                                               std::ptrdiff_t chunks, std::ptrdiff_t overflows) {
  if (kSpreadChunks * overflows > chunks) {
    slots.spread_regions = kSpreadRegions;
  } else if (slots.spread_regions > 0) {
    --slots.spread_regions;
  }
  const std::ptrdiff_t margin = slots.spread_regions > 0 ? chunks : 0;
  int choice = 0;
  while (choice < kLastSlotChoice &&
         2 * std::ptrdiff_t{kSlotChoices[choice]} * chunks < 2 * windows + margin) {
    ++choice;
  }
  slots.choice = choice;
}

// Whether the pass takes minus signs: a pass that does costs every chunk their masks, so regions
// are passed as if none had any until one has, and then with them, until kMinusSignRegions in a
// row have had none. A region that the pass without them cannot take is passed again with them:
// once for each change, or at a byte that neither takes.
inline constexpr int kMinusSignRegions = 16;

[[gnu::always_inline]] inline const Region& region_of(const Region& pass) { return pass; }
[[gnu::always_inline]] inline const Region& region_of(const RecordsRegion& pass) {
  return pass.pass;
}

// pass(std::bool_constant<kMinusSigns>{}), for what the regions before teach.
template <class Pass>
[[gnu::always_inline]] inline auto pass_as_learned(Scratch& learned, Pass pass) {
  if (learned.minus_sign_regions == 0) {
    const auto found = pass(std::false_type{});
    if (region_of(found).plain) [[likely]] {
      return found;
    }
  }
  const auto found = pass(std::true_type{});
  learned.minus_sign_regions = region_of(found).has_minus_signs || learned.minus_sign_regions == 0
                                   ? kMinusSignRegions
                                   : learned.minus_sign_regions - 1;
  return found;
}

// What the regions that the pass takes and those it cannot take teach. A few regions taken in a
// row before the count of regions that go to the chunk loop at once goes back to one: input where
// every other region holds something that the pass cannot take spends little on it. After a
// region that the pass could not take, the next ones go to the chunk loop at once, twice as many
// each time again, up to 256, from one call to the next: input of long values spends little on
// a pass that does not take it.
[[gnu::always_inline]] inline void note_region_taken(Scratch& learned) {
  learned.passed_in_a_row += learned.passed_in_a_row < 4 ? 1 : 0;
  learned.after_fallback = learned.passed_in_a_row < 4 ? learned.after_fallback : 1;
}

[[gnu::always_inline]] inline void note_region_refused(Scratch& learned) {
  learned.chunk_loop_regions = learned.after_fallback;
  learned.passed_in_a_row = 0;
  learned.long_values_rare = learned.long_values_rare && learned.after_fallback < 256;
  learned.after_fallback = learned.after_fallback < 256 ? 2 * learned.after_fallback : 256;
}

// A region that a pass took: where the next one starts, and the line feeds before it; next is
// null where the pass could not take it.
struct Taken {
  const char* next;
  std::int64_t newlines;
};

[[gnu::always_inline]] inline Taken taken(const Region& pass) { return {pass.next, pass.newlines}; }

// See ConvertFunction: the block a region at a time, each taken by take(region, chunks,
// converted, stride, learned), which converts it and says where the next region starts, or, where
// the pass cannot take it, says null; that region then goes to the chunk loop, which stops at the
// first chunk that the reader takes value by value. The line feeds counted are those of the
// regions taken before the first that goes to the chunk loop.
template <class Regions, bool kStrided, class TakeRegion>
[[gnu::always_inline]] inline Conversion convert_by_regions(const char* place, const char* end,
                                                            std::int32_t*& converted_to,
                                                            ChunkEnds*& chunk_ends_to,
                                                            Stride& stride, Scratch& scratch,
                                                            TakeRegion take) {
  std::int32_t* converted = converted_to;
  ChunkEnds* chunk_ends = chunk_ends_to;
  Scratch learned = scratch;
  Stride current = stride;
  const char* region = place;
  const char* counted_to = place;
  std::int64_t newlines = 0;
  while (end - region >= kChunkBytes) {
    const std::ptrdiff_t whole_chunks = (end - region) / kChunkBytes;
    const std::ptrdiff_t chunks = whole_chunks < kRegionChunks ? whole_chunks : kRegionChunks;
    const char* const region_end = region + chunks * kChunkBytes;
    if (learned.chunk_loop_regions == 0) {
      if (const Taken region_taken = take(region, chunks, converted, chunk_ends, current, learned);
          region_taken.next != nullptr) [[likely]] {
        note_region_taken(learned);
        if (counted_to == region) {
          counted_to = region_taken.next;
          newlines += region_taken.newlines;
        }
        region = region_taken.next;
        continue;
      }
      note_region_refused(learned);
    }
    --learned.chunk_loop_regions;
    const char* const stop = convert_chunks_apart<typename Regions::Chunks, kStrided>(
        region, region_end, converted, chunk_ends, current);
    region = stop;
    if (region_end - stop >= kChunkBytes) {  // a chunk that the reader takes value by value
      break;
    }
  }
  converted_to = converted;
  chunk_ends_to = chunk_ends;
  stride = current;
  scratch = learned;
  return {region, counted_to, newlines};
}

// See ConvertFunction, for a stride that keeps every value.
template <class Regions>
[[gnu::always_inline]] inline Conversion convert_regions(const char* place, const char* end,
                                                         std::int32_t*& converted_to,
                                                         ChunkEnds*& chunk_ends_to, Stride& stride,
                                                         Scratch& scratch) {
  char* const windows = scratch.windows;
  return convert_by_regions<Regions, false>(
      place, end, converted_to, chunk_ends_to, stride, scratch,
      [windows](const char* region, std::ptrdiff_t chunks, std::int32_t*& converted,
                ChunkEnds*& chunk_ends, Stride& /*stride*/, Scratch& learned) -> Taken {
        for (;;) {
          const std::ptrdiff_t window = window_as_learned<Regions, true>(learned);
          const Region pass = with_window<Regions, true>(window, [&](auto window_bytes) {
            Region found = pass_as_learned(learned, [&](auto minus_signs) {
              return with_slots_for<Regions, window_bytes()>(learned.slots.choice, [&](auto slots) {
                return pass_over<Regions, slots(), window_bytes(), minus_signs()>(
                    region, chunks, windows, chunk_ends);
              });
            });
            found.plain = found.plain && convert_region<Regions, window_bytes()>(
                                             found, windows, converted, learned);
            return found;
          });
          if (pass.plain) [[likely]] {
            const std::ptrdiff_t values = (pass.windows_end - windows) / window;
            converted += values;
            chunk_ends += chunks;
            learn_slots(learned.slots, values, chunks, pass.overflows);
            return taken(pass);
          }
          // A value longer than the windows, which the region taught: the same region again,
          // with longer ones.
          if (window_as_learned<Regions, true>(learned) <= window) {
            return {nullptr, 0};
          }
        }
      });
}

// The values that a stride keeps of the count values at values, moved to the front, and the
// stride moved on past all of them; how many it kept. Each value kept moves to or before its
// place, so that none is overwritten before it moves. The stride is read once: the values
// written are of its type, as far as the compiler knows, which would read it again after each.
[[gnu::always_inline]] inline std::ptrdiff_t keep_of(std::int32_t* values, std::ptrdiff_t count,
                                                     Stride& stride) {
  std::int32_t* kept = values;
  const std::ptrdiff_t every = stride.every;
  for (std::ptrdiff_t at = stride.skip; at < count; at += every) {
    *kept++ = values[at];
  }
  stride.skip = skip_after(stride, static_cast<std::uint32_t>(count));
  return kept - values;
}

// See ConvertFunction, for a stride that keeps one value in every: as convert_regions, the
// values kept converted from their windows, the rest checked by the pass alone. Where the pass
// cannot take a region, and the unit has sixteen-byte windows, the region is taken as every
// value is, from sixteen-byte windows with the range of each checked, and the values kept picked
// out after: records whose other fields have ten digits, as random Integers have. Regions go on
// that way until one has fewer than one value in eight of eight digits or more; after such a
// region, as in convert_regions, one that the pass cannot take goes to the chunk loop, until the
// regions that go there at once are at their most again. A stride that does not divide 64 is
// not the pass's: its regions are taken from sixteen-byte windows where the unit has them, or
// go to the chunk loop.
template <class Regions>
[[gnu::always_inline]] inline Conversion convert_record_regions(const char* place, const char* end,
                                                                std::int32_t*& converted_to,
                                                                ChunkEnds*& chunk_ends_to,
                                                                Stride& stride, Scratch& scratch) {
  const std::uint64_t every = every_rank(stride.every);
  char* const windows = scratch.windows;
  std::uint64_t* const separators = scratch.separators;
  return convert_by_regions<Regions, true>(
      place, end, converted_to, chunk_ends_to, stride, scratch,
      [every, windows, separators](const char* region, std::ptrdiff_t chunks,
                                   std::int32_t*& converted, ChunkEnds*& chunk_ends,
                                   Stride& current, Scratch& learned) -> Taken {
        while (turns_in_64(current) && (!Regions::kLongWindows || !learned.long_values)) {
          const std::ptrdiff_t window = window_as_learned<Regions, false>(learned);
          const RecordsRegion records = with_window<Regions, false>(window, [&](auto window_bytes) {
            RecordsRegion found = pass_as_learned(learned, [&](auto minus_signs) {
              return with_slots_for<Regions, window_bytes()>(learned.slots.choice, [&](auto slots) {
                return pass_over_records<Regions, slots(), window_bytes(), minus_signs()>(
                    region, chunks, windows, separators, chunk_ends,
                    std::rotl(every, static_cast<int>(current.skip)),
                    std::countr_zero(current.every));
              });
            });
            found.pass.plain = found.pass.plain && convert_region<Regions, window_bytes(), false>(
                                                       found.pass, windows, converted, learned);
            return found;
          });
          if (records.pass.plain) [[likely]] {
            const std::ptrdiff_t values = (records.pass.windows_end - windows) / window;
            converted += values;
            chunk_ends += chunks;
            current.skip = static_cast<std::uint32_t>(std::countr_zero(records.ranks));
            learn_slots(learned.slots, values, chunks, records.pass.overflows);
            return taken(records.pass);
          }
          // As in convert_regions: a value longer than four-byte windows, again with eight.
          if (window_as_learned<Regions, false>(learned) <= window) {
            break;
          }
        }
        if constexpr (Regions::kLongWindows) {
          if (learned.long_values || !learned.long_values_rare) {
            const Region pass = pass_as_learned(learned, [&](auto minus_signs) {
              return with_slots_for<Regions, kLongWindowBytes>(
                  learned.every_slots.choice, [&](auto slots) {
                    return pass_over<Regions, slots(), kLongWindowBytes, minus_signs()>(
                        region, chunks, windows, chunk_ends);
                  });
            });
            if (pass.plain) {
              blank_after(pass.windows_end);
              const std::ptrdiff_t longer = convert_long_region<Regions>(pass, windows, converted);
              if (longer >= 0) {
                const std::ptrdiff_t values = (pass.windows_end - windows) / kLongWindowBytes;
                converted += keep_of(converted, values, current);
                chunk_ends += chunks;
                learn_slots(learned.every_slots, values, chunks, pass.overflows);
                learned.long_values = 8 * longer >= values;
                learned.long_values_rare = !learned.long_values;
                return taken(pass);
              }
            }
          }
          learned.long_values = false;
        }
        return {nullptr, 0};
      });
}

}  // namespace
}  // namespace console::converters
