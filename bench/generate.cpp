// SPDX-License-Identifier: MIT
// generate - deterministic inputs for the benchmarks, written to standard output.
//
//   generate topsubject SEED RECORDS SUBJECTS [LOW HIGH]
//                                               records over SUBJECTS positions, the ignored
//                                               fields in LOW..HIGH where those are given
//   generate grid SEED ROWS COLUMNS LOW HIGH    a rowminmax grid of values in LOW..HIGH
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bench/inputs.hpp"

namespace {

std::int64_t number(const char* text) { return std::strtoll(text, nullptr, 10); }

}  // namespace

int main(int argc, char** argv) {
  const std::string_view workload = argc > 1 ? argv[1] : "";
  std::string text;
  if (workload == "topsubject" && (argc == 5 || argc == 7)) {
    text = bench::topsubject_input(std::strtoull(argv[2], nullptr, 10), number(argv[3]),
                                   number(argv[4]), argc == 7 ? number(argv[5]) : 0,
                                   argc == 7 ? number(argv[6]) : -1);
  } else if (workload == "grid" && argc == 7) {
    text = bench::grid_input(std::strtoull(argv[2], nullptr, 10), number(argv[3]), number(argv[4]),
                             number(argv[5]), number(argv[6]));
  } else {
    std::fputs(
        "usage: generate topsubject SEED RECORDS SUBJECTS [LOW HIGH]\n"
        "       generate grid SEED ROWS COLUMNS LOW HIGH\n",
        stderr);
    return EXIT_FAILURE;
  }
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    std::perror("generate");
    return EXIT_FAILURE;
  }
  return EXIT_SUCCESS;
}
