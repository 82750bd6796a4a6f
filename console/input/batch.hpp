// SPDX-License-Identifier: MIT
// The reader's batch: the values that a converter read at once from a run of plain chunks of the
// block, handed out in order, with where each value read ends and the stride they were read
// for, so that the place just past any of them is known.
#pragma once

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>

#include "console/cache_line.hpp"
#include "console/converters/converter.hpp"

namespace console {

// The values of a batch that are still to be handed out, in order: what the reader's next()
// takes one at a time, and a way of reading takes a run at a time (IntegerReader::batch).
class ValuesAtHand {
 public:
  [[nodiscard]] bool has_next() const { return next_ != end_; }
  std::int32_t take_next() {
    assert(has_next());
    return *next_++;
  }

  // How many values the batch holds: take gives up to that many.
  [[nodiscard]] std::size_t at_hand() const { return static_cast<std::size_t>(end_ - next_); }

  // The next count values, when the batch holds that many; otherwise nullptr, and nothing
  // is taken.
  const std::int32_t* take(std::size_t count) {
    if (at_hand() >= count) [[likely]] {
      const std::int32_t* const taken = next_;
      next_ += count;
      return taken;
    }
    return nullptr;
  }

  // As many of the next count values as the batch holds, which may be none.
  std::span<const std::int32_t> take_up_to(std::size_t count) {
    const std::size_t taken = std::min(count, at_hand());
    next_ += taken;
    return {next_ - taken, taken};
  }

 protected:
  const std::int32_t* next_ = nullptr;  // the next value to hand out
  const std::int32_t* end_ = nullptr;   // past the last one
};

// The batch itself: made by a converter, and left with where reading goes on from.
class ValueBatch : public ValuesAtHand {
 public:
  // Converts what converter takes of [place, end) for stride, which it moves on, into the
  // batch, replacing what the batch held; where it stopped, and the line feeds it counted.
  // capacity: the most bytes that the block holds.
  converters::Conversion fill(converters::Converter converter, const char* place, const char* end,
                              converters::Stride& stride, std::size_t capacity) {
    assert(stride.every >= 1 && stride.skip < stride.every && "a stride keeps one value of every");
    if (!values_) {
      // Every value and its separator take two bytes at least, and up to seven values past the
      // last one converted may be written (see ConvertFunction for the ends of the chunks), and
      // read, as RowsMinMaxFunction reads past the last row.
      values_ = cache_line_array<std::int32_t>(capacity / 2 + 8);
      chunk_ends_ =
          cache_line_array<converters::ChunkEnds>(capacity / 48 + 1 + converters::kRegionChunks);
      // Zeroed once: a converter may read the bytes past the windows it wrote, and none of them
      // is then left unset.
      windows_ = zeroed_cache_line_array<char>(converters::kWindowRoomBytes);
      scratch_.windows = windows_.get();
      separators_ = cache_line_array<std::uint64_t>(converters::kSeparatorsRoom);
      scratch_.separators = separators_.get();
    }
    std::int32_t* converted = values_.get();
    converters::ChunkEnds* chunk_ends = chunk_ends_.get();
    stride_ = stride;
    const converters::Conversion conversion =
        converter.convert(place, end, converted, chunk_ends, stride, scratch_);
    next_ = values_.get();
    end_ = converted;
    chunk_ends_end_ = chunk_ends;
    assert(static_cast<std::size_t>(chunk_ends_end_ - chunk_ends_.get()) <
           static_cast<std::size_t>(end - place) / 48 + 2);
    return conversion;
  }

  // Whether the batch holds values, handed out or not.
  [[nodiscard]] bool started() const { return end_ != values_.get(); }

  // Where reading goes on from, and the values to drop there before the next one kept, once the
  // batch is left: just past the last value handed out, with the rest of its record still to
  // drop. The reader hands out the first value of a batch as soon as it is made, so a batch
  // that holds values has handed out one at least.
  struct Resume {
    const char* place;
    std::uint32_t skip;
  };
  [[nodiscard]] Resume resume() const {
    const auto handed = static_cast<std::size_t>(next_ - values_.get());
    assert(handed != 0 && "a batch is left only once it has handed out a value");
    // The k-th value kept is the one read after the first skip, and every after that.
    return {end_of_read(stride_.skip + (handed - 1) * stride_.every + 1), stride_.every - 1};
  }

  // Drops what the batch holds.
  void clear() { next_ = end_ = values_.get(); }

 private:
  // Just past the count-th value that the conversion read, which it read.
  [[nodiscard]] const char* end_of_read(std::size_t count) const {
    for (const converters::ChunkEnds* chunk = chunk_ends_.get();; ++chunk) {
      assert(chunk != chunk_ends_end_);
      const auto in_chunk = static_cast<std::size_t>(std::popcount(chunk->ends));
      if (count <= in_chunk) {
        std::uint64_t ends = chunk->ends;
        for (; count > 1; --count) {
          ends &= ends - 1;
        }
        return chunk->chunk + std::countr_zero(ends);
      }
      count -= in_chunk;
    }
  }

  // Made at the first conversion, on cache lines: a batch on the heap's own alignment, 16 bytes
  // past a line, made the programs take 1 to 2 % more time.
  CacheLineArray<std::int32_t> values_;
  CacheLineArray<converters::ChunkEnds> chunk_ends_;
  CacheLineArray<char> windows_;                           // the converter's room
  CacheLineArray<std::uint64_t> separators_;               // its room for a region's separators
  converters::Scratch scratch_;                            // what the converter keeps
  const converters::ChunkEnds* chunk_ends_end_ = nullptr;  // past the ends of the last chunk
  converters::Stride stride_;                              // the stride it began with
};

}  // namespace console
