// SPDX-License-Identifier: MIT
// The integer reader alone, in bytes per second, on the value mixes of the workloads, with each
// converter that this processor runs.
#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/inputs.hpp"
#include "console/converters/converter.hpp"
#include "console/input/reader.hpp"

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

// The value mixes of the workloads of bench/run, smaller; with an every of more than 1, the
// first value of each record of that many after the first values of the header, as
// topsubject reads them.
struct Workload {
  const char* name;
  std::string text;
  std::uint32_t every = 1;
  int header = 0;
};

void read_all(benchmark::State& state, const Workload& workload,
              console::converters::Converter converter) {
  const MemoryFile file(workload.text);
  for (auto _ : state) {
    console::IntegerReader reader(file.rewound(), console::IntegerReader::kDefaultBlockBytes, {},
                                  converter);
    std::int64_t sum = 0;
    for (int i = 0; i < workload.header; ++i) {
      sum += reader.next().value;
    }
    reader.keep_first_of(workload.every);
    for (console::ReadResult result = reader.next(); result.is_value(); result = reader.next()) {
      sum += result.value;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}

const std::vector<Workload>& workloads() {
  static const std::vector<Workload> kWorkloads = {
      {"TopsubjectRecords", bench::topsubject_input(1, 1'000'000, 50)},
      {"TopsubjectSubjects", bench::topsubject_input(1, 1'000'000, 50), 4, 5},
      {"TallGrid", bench::grid_input(2, 1'000'000, 3, -100, 100)},
      {"WideGrid", bench::grid_input(3, 10, 400'000, -1'000'000, 1'000'000)},
      {"WideGridOfRandomIntegers", bench::grid_input(5, 10, 200'000, INT32_MIN, INT32_MAX)},
  };
  return kWorkloads;
}

// Each workload with each converter that this processor runs: WideGrid/avx2, WideGrid/sse2, ...
const bool kRegistered = [] {
  for (const Workload& workload : workloads()) {
    for (const console::converters::Converter& converter : console::converters::runnable()) {
      const std::string name = std::string(workload.name) + "/" + std::string(converter.name);
      benchmark::RegisterBenchmark(name.c_str(), [&workload, converter](benchmark::State& state) {
        read_all(state, workload, converter);
      })->Unit(benchmark::kMillisecond);
    }
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
