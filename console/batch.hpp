// SPDX-License-Identifier: MIT
// The reader's batch: the values that a converter read at once from a run of plain chunks of the
// block, handed out in order, and where in the block they came from, so that the place just
// past any of them can be found again.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "console/bytes.hpp"
#include "console/converter.hpp"

namespace console {

class ValueBatch {
 public:
  // Where a conversion stopped, and just past the last value it read (null where it read
  // none); a stride may read values and keep none.
  struct Filled {
    const char* stop;
    const char* values_end;
  };

  // Converts what converter takes of [place, end) for stride, which it moves on, into the
  // batch, replacing what the batch held. capacity: the most values the block can hold.
  Filled fill(batch::Converter converter, const char* place, const char* end, batch::Stride& stride,
              std::size_t capacity) {
    if (!values_) {
      // Up to seven values past the last one converted may be written.
      values_ = std::make_unique_for_overwrite<std::int32_t[]>(capacity + 8);
      // Zeroed once: a converter may read the words past the windows it wrote, and none of them
      // is then left unset.
      windows_ = std::make_unique<std::uint64_t[]>(batch::kWindowRoom);
      scratch_.windows = windows_.get();
    }
    std::int32_t* converted = values_.get();
    from_ = place;
    skip_at_start_ = stride.skip;
    const char* const stop = converter.convert(place, end, converted, stride, scratch_);
    next_ = values_.get();
    end_ = converted;
    // The converter stops at a separator or at the start of a value, so the last value that
    // it read ends at the last byte before its stop that is not a separator, if that is after
    // place.
    const char* last = stop;
    while (last != place && bytes::is_space(last[-1])) {
      --last;
    }
    values_end_ = last != place ? last : nullptr;
    assert(started() ? values_end_ != nullptr : true);
    return {stop, values_end_};
  }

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

  // Whether the batch holds values, handed out or not.
  [[nodiscard]] bool started() const { return end_ != values_.get(); }

  // How many values have been handed out.
  [[nodiscard]] std::size_t handed() const {
    return static_cast<std::size_t>(next_ - values_.get());
  }

  // The values to drop before the first one kept, where the batch began.
  [[nodiscard]] std::uint32_t skip_at_start() const { return skip_at_start_; }

  // How many values the converter read, kept or not, up to the last one handed out, for a
  // stride of every; 0 when none has been handed out.
  [[nodiscard]] std::size_t read_to_last_handed(std::uint32_t every) const {
    const std::size_t count = handed();
    return count == 0 ? 0 : skip_at_start_ + (count - 1) * every + 1;
  }

  // Where the batch's conversion began.
  [[nodiscard]] const char* from() const { return from_; }

  // Just past the last value that the converter read.
  [[nodiscard]] const char* values_end() const {
    assert(started());
    return values_end_;
  }

  // The place just past the count-th value that the converter read, found by counting the
  // values from where it began, which happens at most once or twice a run.
  [[nodiscard]] const char* end_of_value(std::size_t count) const {
    assert(count != 0 && started());
    bool in_value = false;  // the byte before the batch is a separator
    for (const char* place = from_;; ++place) {
      if (!bytes::is_space(*place)) {
        in_value = true;
      } else if (in_value) {
        if (--count == 0) {
          return place;
        }
        in_value = false;
      }
    }
  }

  // Drops what the batch holds.
  void clear() { next_ = end_ = values_.get(); }

 private:
  std::unique_ptr<std::int32_t[]> values_;    // made at the first conversion
  std::unique_ptr<std::uint64_t[]> windows_;  // the converter's room, made with values_
  batch::Scratch scratch_;                    // what the converter keeps
  const std::int32_t* next_ = nullptr;        // the next value to hand out
  const std::int32_t* end_ = nullptr;         // past the last one
  const char* from_ = nullptr;                // where the conversion began
  const char* values_end_ = nullptr;          // just past the last value it read
  std::uint32_t skip_at_start_ = 0;           // the stride's skip where it began
};

}  // namespace console
