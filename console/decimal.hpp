// Formatting an Integer as decimal text: a minus sign for negative values, no leading zeros.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace console {

// The longest text write_decimal produces: a sign and ten digits.
inline constexpr int kLongestDecimal = 11;

namespace detail {

// "00" "01" ... "99": two digits per division by 100 halve the divisions.
inline constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (std::size_t i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

inline constexpr std::array<std::uint32_t, 10> kPowersOfTen = {
    1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};

// From the bit width, a guess at the number of digits that is exact or one too many
// (1233 / 4096 is just above log10(2)); one comparison settles it. Zero counts as one.
inline int digit_count(std::uint32_t magnitude) {
  const std::uint32_t nonzero = magnitude | 1U;
  const auto guess = static_cast<unsigned>(std::bit_width(nonzero) * 1233) >> 12U;
  return static_cast<int>(guess) + 1 - static_cast<int>(nonzero < kPowersOfTen[guess]);
}

}  // namespace detail

// Writes value at out, which has room for kLongestDecimal bytes, and returns the end.
inline char* write_decimal(char* out, std::int32_t value) {
  // Unsigned negation, so that INT32_MIN has a magnitude too.
  auto magnitude = static_cast<std::uint32_t>(value);
  if (value < 0) {
    *out++ = '-';
    magnitude = 0U - magnitude;
  }
  // One and two digits by branches, which the processor predicts: where the next value goes
  // is then known at once, without waiting for the digit count.
  if (magnitude < 10) {
    *out = static_cast<char>('0' + magnitude);
    return out + 1;
  }
  if (magnitude < 100) {
    std::memcpy(out, &detail::kDigitPairs[std::size_t{2} * magnitude], 2);
    return out + 2;
  }
  char* const end = out + detail::digit_count(magnitude);
  char* cursor = end;
  while (magnitude >= 100) {
    cursor -= 2;
    std::memcpy(cursor, &detail::kDigitPairs[std::size_t{2} * (magnitude % 100)], 2);
    magnitude /= 100;
  }
  if (magnitude >= 10) {
    std::memcpy(cursor - 2, &detail::kDigitPairs[std::size_t{2} * magnitude], 2);
  } else {
    cursor[-1] = static_cast<char>('0' + magnitude);
  }
  return end;
}

}  // namespace console
