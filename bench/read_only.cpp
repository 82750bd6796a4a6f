// SPDX-License-Identifier: MIT
// read_only - reads the input of rowminmax or topsubject as that program reads it, with the
// programs' own console layer, and only sums the values: the part of a program's time that is
// its reading, which no change outside the reader can take away.
//
//   read_only rowminmax    n m, then n rows of m values, a row at a time
//   read_only topsubject   the header o n m t h, then o records of four, the first of each
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "console/console.hpp"

int main(int argc, char** argv) {
  const std::string_view program = argc == 2 ? argv[1] : "";
  if (program != "rowminmax" && program != "topsubject") {
    std::fputs("usage: read_only rowminmax|topsubject\n", stderr);
    return EXIT_FAILURE;
  }
  console::Console console("read_only");
  std::int64_t sum = 0;
  if (program == "rowminmax") {
    const std::int32_t n = console.read();
    const std::int32_t m = console.read();
    console.read_rows(n, m, [&](std::size_t, const auto& row) {
      row.each([&](const std::int32_t value) { sum += value; });
    });
  } else {
    const auto header = console.read<5>();
    console.read_first_of_each<4>(header[0],
                                  [&](std::int32_t, const std::int32_t first) { sum += first; });
  }
  // Written, so that the reading cannot be left out as having no effect.
  console.write(static_cast<std::int32_t>(sum % 1000000), '\n');
  return 0;
}
