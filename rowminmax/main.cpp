// SPDX-License-Identifier: MIT
// rowminmax - print each row's minimum and maximum as the row is read, then the table of them,
// then 1.
//
// Input: the row count n, the row width m, then n rows of m Integers. The running minimum
// starts at 51 and the maximum at -51, so a row with no value below 51 reports 51 and a row
// with no value above -51 reports -51.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "console/console.hpp"

int main() {
  console::Console console("rowminmax");

  const std::int32_t out = 1;
  const std::int32_t n = console.read();
  const std::int32_t m = console.read();

  // Cells 0 and 1 hold a row's minimum and maximum. Cell 2 is 0 and never written, so it is not
  // kept: the table phase writes it as the first of its zeros.
  auto maxmin = console.compact_table<2>(n);

  console.read_rows(n, m, [&](const std::size_t i, const auto& row) {
    std::int32_t min = 51;
    std::int32_t max = -51;
    row.each([&](const std::int32_t temp) {
      max = temp > max ? temp : max;
      min = temp < min ? temp : min;
    });
    console.write(min, ' ', max, '\n');
    maxmin.set(i, {min, max});
  });

  // Each table line has m cells, each followed by a blank: cell 0 (the minimum) and cell 1 (the
  // maximum) as the row holds them, then 0 for cell 2 and for every cell past it. Those zeros
  // and the line feed are the same on every line.
  const std::int32_t stored = std::clamp(m, 0, 2);
  const console::Repeated zeros("0 ", std::int64_t{m} - stored, '\n');
  if (stored == 2) {
    maxmin.each([&](const auto& row) { console.write(row[0], ' ', row[1], ' ', zeros); });
  } else if (stored == 1) {
    maxmin.each([&](const auto& row) { console.write(row[0], ' ', zeros); });
  } else {
    maxmin.each([&](const auto&) { console.write(zeros); });
  }

  console.write(out);
  return console.finish();
}
