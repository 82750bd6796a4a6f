// SPDX-License-Identifier: MIT
// The benchmark inputs, the same bytes on every machine for the same arguments: the random
// numbers are the generator's own (splitmix64), not a standard library distribution, whose
// results differ between libraries.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>

namespace bench {

class SplitMix64 {
 public:
  explicit SplitMix64(std::uint64_t seed) : state_(seed) {}

  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15U);
    z = (z ^ (z >> 30U)) * 0xbf58476d1ce4e5b9U;
    z = (z ^ (z >> 27U)) * 0x94d049bb133111ebU;
    return z ^ (z >> 31U);
  }

  // Uniform in low..high; the bias of the modulo is far below what a benchmark notices.
  std::int64_t between(std::int64_t low, std::int64_t high) {
    const auto span = static_cast<std::uint64_t>(high - low) + 1;
    return low + static_cast<std::int64_t>(next() % span);
  }

 private:
  std::uint64_t state_;
};

inline void append(std::string& text, std::int64_t value, char separator) {
  char digits[24];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  text.append(digits, end);
  text += separator;
}

// The topsubject header and records over `subjects` positions; the other fields lie in
// 0..99999, 1..7 and 0..23, or all three in low..high where those are given.
inline std::string topsubject_input(std::uint64_t seed, std::int64_t records, std::int64_t subjects,
                                    std::int64_t low = 0, std::int64_t high = -1) {
  const bool given = low <= high;
  SplitMix64 random(seed);
  std::string text;
  for (const std::int64_t field : {records, subjects, std::int64_t{5}, std::int64_t{7}}) {
    append(text, field, ' ');
  }
  append(text, 24, '\n');
  for (std::int64_t i = 0; i < records; ++i) {
    append(text, random.between(0, subjects - 1), ' ');
    append(text, given ? random.between(low, high) : random.between(0, 99999), ' ');
    append(text, given ? random.between(low, high) : random.between(1, 7), ' ');
    append(text, given ? random.between(low, high) : random.between(0, 23), '\n');
  }
  return text;
}

// A rowminmax grid of `rows` rows of `columns` values in low..high, a row a line.
inline std::string grid_input(std::uint64_t seed, std::int64_t rows, std::int64_t columns,
                              std::int64_t low, std::int64_t high) {
  SplitMix64 random(seed);
  std::string text;
  append(text, rows, ' ');
  append(text, columns, '\n');
  for (std::int64_t i = 0; i < rows; ++i) {
    for (std::int64_t j = 0; j < columns; ++j) {
      append(text, random.between(low, high), j + 1 == columns ? '\n' : ' ');
    }
  }
  return text;
}

}  // namespace bench
