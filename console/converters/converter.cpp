// SPDX-License-Identifier: MIT
// Which converters this processor can run, asked of the processor once.
#include "console/converters/converter.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace console::converters {

namespace {

#if defined(__x86_64__)
// Whether BMI2's pdep takes a cycle or a few, as on Intel's processors and AMD's from Zen 3 (family
// 19h) on; AMD's and Hygon's earlier ones run it as microcode, for up to hundreds of cycles.
bool has_fast_pdep(const Processor& processor) {
  return !(processor.vendor == "AuthenticAMD" || processor.vendor == "HygonGenuine") ||
         processor.family >= 0x19;
}

Processor read_this_processor() {
  Processor processor;
  __builtin_cpu_init();
#define INTSTATS_SUPPORTS(compiler, kernel) __builtin_cpu_supports(#compiler) != 0,
  processor.avx2_features = {INTSTATS_AVX2_FEATURES(INTSTATS_SUPPORTS)};
  processor.avx512_features = {INTSTATS_AVX512_FEATURES(INTSTATS_SUPPORTS)};
#undef INTSTATS_SUPPORTS
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  if (__get_cpuid(0, &eax, &ebx, &ecx, &edx) != 0) {
    static char vendor[12];
    const std::array<unsigned, 3> words = {ebx, edx, ecx};
    std::memcpy(vendor, words.data(), sizeof vendor);
    processor.vendor = std::string_view(vendor, sizeof vendor);
    __get_cpuid(1, &eax, &ebx, &ecx, &edx);
    const unsigned base_family = (eax >> 8U) & 0xfU;
    processor.family = base_family + (base_family == 0xf ? (eax >> 20U) & 0xffU : 0);
  }
  return processor;
}

constexpr Converter kAvx2{
    "avx2",        avx2::convert,     avx2::separator_mask, avx2::count_newlines,
    avx2::min_max, avx2::rows_min_max};
constexpr Converter kAvx2WithoutDeposit{"avx2_no_pdep",       avx2::convert_without_deposit,
                                        avx2::separator_mask, avx2::count_newlines,
                                        avx2::min_max,        avx2::rows_min_max};
constexpr Converter kAvx512{
    "avx512",        avx512::convert,     avx512::separator_mask, avx512::count_newlines,
    avx512::min_max, avx512::rows_min_max};
constexpr Converter kSse2{
    "sse2",        sse2::convert,     sse2::separator_mask, sse2::count_newlines,
    sse2::min_max, sse2::rows_min_max};
#endif
constexpr Converter kWord{
    "word",        word::convert,     word::separator_mask, word::count_newlines,
    word::min_max, word::rows_min_max};

}  // namespace

#if defined(__x86_64__)
const Processor& this_processor() {
  static const Processor kThisProcessor = read_this_processor();
  return kThisProcessor;
}

// Both AVX2 converters run where either does, and the avx512 one, where it runs, first: it uses
// pdep as the avx2 one does, so not where pdep is slow (no such processor has AVX-512).
std::span<const Converter> converters_for(const Processor& processor) {
  static constexpr std::array kAvx512First = {kAvx512, kAvx2, kAvx2WithoutDeposit, kSse2, kWord};
  static constexpr std::array kFastPdep = {kAvx2, kAvx2WithoutDeposit, kSse2, kWord};
  static constexpr std::array kSlowPdep = {kAvx2WithoutDeposit, kAvx2, kSse2, kWord};
  static constexpr std::array kBaseline = {kSse2, kWord};
  const auto all = [](const auto& features) {
    return std::ranges::all_of(features, [](bool has) { return has; });
  };
  if (!all(processor.avx2_features)) {
    return kBaseline;
  }
  if (!has_fast_pdep(processor)) {
    return kSlowPdep;
  }
  return all(processor.avx512_features) ? std::span<const Converter>(kAvx512First) : kFastPdep;
}
#endif

std::span<const Converter> runnable() {
#if defined(__x86_64__)
  return converters_for(this_processor());
#else
  static constexpr std::array kAll = {kWord};
  return kAll;
#endif
}

Converter best_converter() {
#if defined(INTSTATS_PORTABLE_ONLY)
  return kWord;
#elif defined(INTSTATS_BASELINE_ONLY) && defined(__x86_64__)
  return kSse2;
#else
  return runnable().front();
#endif
}

}  // namespace console::converters
