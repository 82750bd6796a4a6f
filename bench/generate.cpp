// generate - deterministic inputs for the benchmarks, written to standard output.
//
//   generate topsubject SEED RECORDS SUBJECTS   records over SUBJECTS positions; the other
//                                               fields in 0..99999, 1..7 and 0..23
//   generate grid SEED ROWS COLUMNS LOW HIGH    a rowminmax grid of values in LOW..HIGH
//
// The same arguments give the same bytes on every machine: the generator is its own
// (splitmix64), not a standard library distribution whose results vary between libraries.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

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

class Output {
 public:
  Output() = default;
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  Output(Output&&) = delete;
  Output& operator=(Output&&) = delete;
  ~Output() { std::fwrite(text_.data(), 1, text_.size(), stdout); }

  Output& operator<<(std::int64_t value) {
    text_ += std::to_string(value);
    spill();
    return *this;
  }
  Output& operator<<(char c) {
    text_ += c;
    return *this;
  }

 private:
  void spill() {
    if (text_.size() > (1U << 20U)) {
      std::fwrite(text_.data(), 1, text_.size(), stdout);
      text_.clear();
    }
  }
  std::string text_;
};

std::int64_t number(const char* text) { return std::strtoll(text, nullptr, 10); }

int usage() {
  std::fputs("usage: generate topsubject SEED RECORDS SUBJECTS\n"
             "       generate grid SEED ROWS COLUMNS LOW HIGH\n",
             stderr);
  return EXIT_FAILURE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    return usage();
  }
  const std::string_view workload = argv[1];
  SplitMix64 random(static_cast<std::uint64_t>(number(argv[2])));
  Output out;
  if (workload == "topsubject" && argc == 5) {
    const std::int64_t records = number(argv[3]);
    const std::int64_t subjects = number(argv[4]);
    out << records << ' ' << subjects << ' ' << std::int64_t{5} << ' ' << std::int64_t{7} << ' '
        << std::int64_t{24} << '\n';
    for (std::int64_t i = 0; i < records; ++i) {
      out << random.between(0, subjects - 1) << ' ' << random.between(0, 99999) << ' '
          << random.between(1, 7) << ' ' << random.between(0, 23) << '\n';
    }
    return EXIT_SUCCESS;
  }
  if (workload == "grid" && argc == 7) {
    const std::int64_t rows = number(argv[3]);
    const std::int64_t columns = number(argv[4]);
    const std::int64_t low = number(argv[5]);
    const std::int64_t high = number(argv[6]);
    out << rows << ' ' << columns << '\n';
    for (std::int64_t i = 0; i < rows; ++i) {
      for (std::int64_t j = 0; j < columns; ++j) {
        out << random.between(low, high) << (j + 1 == columns ? '\n' : ' ');
      }
    }
    return EXIT_SUCCESS;
  }
  return usage();
}
