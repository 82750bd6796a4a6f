// SPDX-License-Identifier: MIT
// topsubject - print the position, counted from 1, of the subject that the most records name.
//
// Input: the header o n m t h, then o records ts tts nap ora. Only o, n and the first field of
// each record, the subject position counted from 0, take part; the rest are read and ignored.
#include <algorithm>
#include <cstdint>

#include "console/console.hpp"
#include "topsubject/topsubject.hpp"

int main() {
  console::Console console("topsubject");

  const std::int32_t o = console.read();
  const std::int32_t n = console.read();
  [[maybe_unused]] const std::int32_t m = console.read();
  [[maybe_unused]] const std::int32_t t = console.read();
  [[maybe_unused]] const std::int32_t h = console.read();

  auto tantargyElofordulas = console.table<console::Table<std::int32_t>>(n);
  if (n == 0) {
    console.fail("the table size n is 0: there is no subject to report");
  }

  // The records come in runs of those read together. Where every subject of a run lies in
  // 0..n-1, as the least and the greatest of them tell, each is counted with no check of its
  // own; else the first one outside stops the program, before any later record is read.
  console.read_record_runs<Record>(o, [&](const console::RecordsRun& run) {
    const console::MinMax extremes = run.extremes();
    if (extremes.min < 0 || extremes.max >= n) {
      const auto outside = std::ranges::find_if(
          run.fields, [n](const std::int32_t ts) { return ts < 0 || ts >= n; });
      const std::int32_t i = run.first + static_cast<std::int32_t>(outside - run.fields.begin());
      console.fail(console::Message()
                   << "record " << i + 1 << ": subject " << *outside << " is outside 0.." << n - 1);
    }
#pragma GCC unroll 4
    for (const std::int32_t ts : run.fields) {
      ++tantargyElofordulas[static_cast<std::uint32_t>(ts)];
    }
  });

  console.write(returnVecMax(tantargyElofordulas) + 1);
  return 0;
}
