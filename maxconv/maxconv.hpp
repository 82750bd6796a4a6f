// SPDX-License-Identifier: MIT
// The two computations of maxconv: the largest value of a list and the value of a binary numeral.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>

// The largest value of a; an empty list, which has none, gives the smallest Integer.
inline std::int32_t returnVecMax(std::span<const std::int32_t> a) {
  if (a.empty()) {
    return std::numeric_limits<std::int32_t>::min();
  }
  std::int32_t out = a[0];
  for (std::size_t i = 1; i < a.size(); ++i) {
    if (out < a[i]) {
      out = a[i];
    }
  }
  return out;
}

// The value of a as a binary numeral, most significant digit first. Every byte other than '1'
// is a zero digit that keeps its place. The sum is kept in unsigned 32-bit arithmetic: 31
// ones give the largest Integer, and the weights of the digits before the last 32 wrap to 0.
inline std::int32_t convert(std::string_view a) {
  std::uint32_t out = 0;
  std::uint32_t counter = 1;
  for (std::size_t i = a.size(); i-- > 0;) {
    if (a[i] == '1') {
      out += counter;
    }
    counter <<= 1U;
  }
  return static_cast<std::int32_t>(out);
}
