// SPDX-License-Identifier: MIT
// The integer reader alone, in bytes per second, on the value mixes of the three workloads.
#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "bench/inputs.hpp"
#include "console/reader.hpp"

namespace {

// The input as a file in memory, so that the reader's reads cost what reads of a cached file do.
class MemoryFile {
 public:
  explicit MemoryFile(const std::string& text)
      : fd_(::memfd_create("input", MFD_CLOEXEC)), size_(text.size()) {
    if (fd_ < 0 || ::write(fd_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
      throw std::runtime_error("cannot make the input file");
    }
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  MemoryFile(MemoryFile&&) = delete;
  MemoryFile& operator=(MemoryFile&&) = delete;
  ~MemoryFile() { ::close(fd_); }

  [[nodiscard]] int rewound() const {
    ::lseek(fd_, 0, SEEK_SET);
    return fd_;
  }
  [[nodiscard]] std::size_t size() const { return size_; }

 private:
  int fd_;
  std::size_t size_;
};

void read_all(benchmark::State& state, const std::string& text) {
  const MemoryFile file(text);
  for (auto _ : state) {
    console::IntegerReader reader(file.rewound());
    std::int64_t sum = 0;
    for (console::ReadResult result = reader.next(); result.status == console::ReadStatus::value;
         result = reader.next()) {
      sum += result.value;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}

void TopsubjectRecords(benchmark::State& state) {
  static const std::string text = bench::topsubject_input(1, 1'000'000, 50);
  read_all(state, text);
}

void TallGrid(benchmark::State& state) {
  static const std::string text = bench::grid_input(2, 1'000'000, 3, -100, 100);
  read_all(state, text);
}

void WideGrid(benchmark::State& state) {
  static const std::string text = bench::grid_input(3, 10, 400'000, -1'000'000, 1'000'000);
  read_all(state, text);
}

BENCHMARK(TopsubjectRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(TallGrid)->Unit(benchmark::kMillisecond);
BENCHMARK(WideGrid)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
