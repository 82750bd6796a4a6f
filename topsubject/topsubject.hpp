// SPDX-License-Identifier: MIT
// What topsubject reads and what it looks for: its records, and where the largest count
// stands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "console/input/values.hpp"

// A record: the subject position, then three fields that are read, checked as every value is,
// and ignored.
struct Record {
  std::int32_t ts;
  console::Ignored tts;
  console::Ignored nap;
  console::Ignored ora;
};

// The position, counted from 0, of the first largest value of a, which holds at least one
// value: a later equal value does not replace it, so the lowest position wins.
inline std::int32_t returnVecMax(std::span<const std::int32_t> a) {
  std::int32_t max = a[0];
  std::size_t index = 0;
  for (std::size_t i = 1; i < a.size(); ++i) {
    if (a[i] > max) {
      max = a[i];
      index = i;
    }
  }
  return static_cast<std::int32_t>(index);
}
