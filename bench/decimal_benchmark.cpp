// SPDX-License-Identifier: MIT
// Decimal output alone, in values per second: Integers of each text length from 1 to 11
// characters, signs mixed, written one after another as the programs write them.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/inputs.hpp"
#include "console/output/decimal.hpp"

namespace {

// 4096 values whose text is `length` characters long: half of them negative, but none of one
// character (a digit) and all of eleven (a sign and ten digits).
std::vector<std::int32_t> values_of_length(int length) {
  bench::SplitMix64 random(static_cast<std::uint64_t>(length));
  std::vector<std::int32_t> values;
  for (int i = 0; i < 4096; ++i) {
    const bool negative = length == 11 || (length > 1 && i % 2 == 1);
    const int digits = negative ? length - 1 : length;
    std::int64_t low = 1;
    for (int d = 1; d < digits; ++d) {
      low *= 10;
    }
    const std::int64_t high = std::min<std::int64_t>(low * 10 - 1, INT32_MAX);
    const std::int64_t magnitude = digits == 1 ? random.between(0, 9) : random.between(low, high);
    values.push_back(static_cast<std::int32_t>(negative ? -magnitude : magnitude));
  }
  return values;
}

void WriteDecimal(benchmark::State& state) {
  const std::vector<std::int32_t> values = values_of_length(static_cast<int>(state.range(0)));
  std::vector<char> text(values.size() * (console::kLongestDecimal + 1) +
                         console::kDecimalOverwrite + 4096);
  // The text starts half a page away from the values, as addresses within a 4 KiB page: where
  // a length makes both advance four bytes a value, a store near a load at the same place of
  // its page would stall every load, which would time the processor rather than the code.
  const auto page_offset = [](const void* place) {
    return reinterpret_cast<std::uintptr_t>(place) % 4096;
  };
  char* const start =
      text.data() + (page_offset(values.data()) + 6144 - page_offset(text.data())) % 4096;
  for (auto _ : state) {
    char* out = start;
    for (const std::int32_t value : values) {
      out = console::write_decimal(out, value);
      *out++ = ' ';
    }
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}

BENCHMARK(WriteDecimal)->DenseRange(1, 11)->ArgName("characters");

}  // namespace

BENCHMARK_MAIN();
