// rowminmax - print each row's minimum and maximum as the row is read, then the table of them,
// then 1.
//
// Input: the row count n, the row width m, then n rows of m Integers. The running minimum
// starts at 51 and the maximum at -51, so a row with no value below 51 reports 51 and a row
// with no value above -51 reports -51.
#include <algorithm>
#include <array>
#include <cstdint>

#include "console/console.hpp"

int main() {
  console::Console console("rowminmax");

  const std::int32_t out = 1;
  const std::int32_t n = console.read();
  const std::int32_t m = console.read();

  // Cells 0 and 1 hold a row's minimum and maximum; cell 2 stays 0.
  auto maxmin = console.table<std::array<std::int32_t, 3>>(n);

  for (std::int32_t i = 0; i < n; ++i) {
    std::int32_t min = 51;
    std::int32_t max = -51;
    for (std::int32_t j = 0; j < m; ++j) {
      const std::int32_t temp = console.read();
      if (temp > max) {
        max = temp;
      }
      if (temp < min) {
        min = temp;
      }
    }
    console.write(min, ' ', max, '\n');
    maxmin[i][0] = min;
    maxmin[i][1] = max;
  }

  // Each table line has m cells, each followed by a blank. A row has three cells; those past
  // the third are written as 0.
  const std::int32_t stored = std::clamp(m, 0, 3);
  for (const auto& row : maxmin) {
    for (std::int32_t j = 0; j < stored; ++j) {
      console.write(row[j], ' ');
    }
    console.write_repeated("0 ", m - stored);
    console.write('\n');
  }

  console.write(out);
  return console.finish();
}
