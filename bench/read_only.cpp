// SPDX-License-Identifier: MIT
// read_only - reads the input of rowminmax or topsubject with the programs' own console layer, as
// the program reads it, every value converted and checked, and only sums what it gets: the part
// of a program's time that is its reading, which no change outside the reader can take away.
//
//   read_only rowminmax    n m, then n rows of m values, each run of rows read together as
//                          their least and greatest values, from 51 and -51
//   read_only topsubject   the header o n m t h, then o records ts tts nap ora, by ts
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "console/console.hpp"
#include "topsubject/topsubject.hpp"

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
    console.read_rows_min_max(n, m, {.min = 51, .max = -51},
                              [&](std::size_t, const console::RowsMinMax& rows) {
                                for (std::size_t k = 0; k < rows.count; ++k) {
                                  sum += std::int64_t{rows.mins[k]} + rows.maxes[k];
                                }
                              });
  } else {
    // The header one value at a time, then the records by their first field, as topsubject.
    const std::int32_t o = console.read();
    for (int field = 0; field < 4; ++field) {
      sum += console.read();
    }
    console.read_record_runs<Record>(o, [&](const console::RecordsRun& run) {
      for (const std::int32_t ts : run.fields) {
        sum += ts;
      }
    });
  }
  // Written, so that the reading cannot be left out as having no effect.
  console.write(static_cast<std::int32_t>(sum % 1000000), '\n');
  return 0;
}
