// SPDX-License-Identifier: MIT
// Which converters this processor can run, asked of the processor once.
#include "console/converter.hpp"

#include <array>

namespace console::batch {

namespace {

#if defined(__x86_64__)
// The instructions that convert_avx2.cpp is compiled for: AVX2 for the vectors, POPCNT for the
// count of a chunk's values, and BMI1 and BMI2 for the masks (clearing the lowest bit of one in
// one instruction, shifts by a count in any register), which make that converter about a tenth
// faster than without them. Every processor with AVX2 so far has the other three.
bool has_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("bmi") != 0 &&
         __builtin_cpu_supports("bmi2") != 0 && __builtin_cpu_supports("popcnt") != 0;
}

constexpr Converter kAvx2{"avx2", avx2::convert};
constexpr Converter kSse2{"sse2", sse2::convert};
#endif
constexpr Converter kWord{"word", word::convert};

}  // namespace

std::span<const Converter> converters() {
#if defined(__x86_64__)
  static const std::array<Converter, 3> kAll = {kAvx2, kSse2, kWord};
  static const std::span<const Converter> kRunnable = std::span(kAll).subspan(has_avx2() ? 0 : 1);
  return kRunnable;
#else
  static const std::array<Converter, 1> kAll = {kWord};
  return kAll;
#endif
}

Converter best_converter() {
#if defined(INTSTATS_PORTABLE_ONLY)
  return kWord;
#elif defined(INTSTATS_BASELINE_ONLY) && defined(__x86_64__)
  return kSse2;
#else
  return converters().front();
#endif
}

}  // namespace console::batch
