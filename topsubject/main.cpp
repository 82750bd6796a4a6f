// SPDX-License-Identifier: MIT
// topsubject - print the position, counted from 1, of the subject that the most records name.
//
// Input: the header o n m t h, then o records ts tts nap ora. Only o, n and the first field of
// each record, the subject position counted from 0, take part; the rest are read and ignored.
#include <cstdint>

#include "console/console.hpp"
#include "topsubject/topsubject.hpp"

// A record: the subject position, then three fields that are read, checked as every value is,
// and ignored.
struct Record {
  std::int32_t ts;
  console::Ignored tts;
  console::Ignored nap;
  console::Ignored ora;
};

int main() {
  console::Console console("topsubject");

  const std::int32_t o = console.read();
  const std::int32_t n = console.read();
  [[maybe_unused]] const std::int32_t m = console.read();
  [[maybe_unused]] const std::int32_t t = console.read();
  [[maybe_unused]] const std::int32_t h = console.read();

  auto tantargyElofordulas = console.table<std::int32_t>(n, console::Writes::some_rows);
  if (n == 0) {
    console.fail("the table size n is 0: there is no subject to report");
  }

  console.read_records<Record>(o, [&](const std::int32_t i, const Record& record) {
    const std::int32_t ts = record.ts;
    // 0 <= ts < n in one comparison: a negative ts is, as unsigned, above every n. The count is
    // found by the same unsigned place, so that the check and the count share one register.
    const auto place = static_cast<std::uint32_t>(ts);
    if (place >= static_cast<std::uint32_t>(n)) {
      console.fail(console::Message()
                   << "record " << i + 1 << ": subject " << ts << " is outside 0.." << n - 1);
    }
    ++tantargyElofordulas[place];
  });

  console.write(returnVecMax(tantargyElofordulas) + 1);
  return 0;
}
