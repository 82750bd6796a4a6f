// SPDX-License-Identifier: MIT
// Which converters this processor can run, asked of the processor once.
#include "console/converter.hpp"

#include <array>
#include <cstring>
#include <string_view>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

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

// Whether BMI2's pdep takes a cycle or a few, as on Intel's processors and AMD's from Zen 3 (family
// 19h) on; AMD's and Hygon's earlier ones run it as microcode, for up to hundreds of cycles.
bool has_fast_pdep() {
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  if (__get_cpuid(0, &eax, &ebx, &ecx, &edx) == 0) {
    return true;
  }
  const std::array<unsigned, 3> vendor = {ebx, edx, ecx};
  char name[sizeof vendor];
  std::memcpy(name, vendor.data(), sizeof vendor);
  const std::string_view maker(name, sizeof vendor);
  if (maker != "AuthenticAMD" && maker != "HygonGenuine") {
    return true;
  }
  __get_cpuid(1, &eax, &ebx, &ecx, &edx);
  const unsigned base_family = (eax >> 8U) & 0xfU;
  const unsigned family = base_family + (base_family == 0xf ? (eax >> 20U) & 0xffU : 0);
  return family >= 0x19;
}

constexpr Converter kAvx2{"avx2", avx2::convert};
constexpr Converter kAvx2WithoutDeposit{"avx2_no_pdep", avx2::convert_without_deposit};
constexpr Converter kSse2{"sse2", sse2::convert};
#endif
constexpr Converter kWord{"word", word::convert};

}  // namespace

std::span<const Converter> converters() {
#if defined(__x86_64__)
  // Both AVX2 converters run where either does; the one that suits the processor's pdep first.
  static const std::array<Converter, 4> kAll =
      has_fast_pdep() ? std::array{kAvx2, kAvx2WithoutDeposit, kSse2, kWord}
                      : std::array{kAvx2WithoutDeposit, kAvx2, kSse2, kWord};
  static const std::span<const Converter> kRunnable = std::span(kAll).subspan(has_avx2() ? 0 : 2);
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
