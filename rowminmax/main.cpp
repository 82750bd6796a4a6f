// rowminmax - print each row's minimum and maximum as the row is read, then the table of them,
// then 1.
//
// Input: the row count n, the row width m, then n rows of m Integers. The running minimum
// starts at 51 and the maximum at -51, so a row with no value below 51 reports 51 and a row
// with no value above -51 reports -51.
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

  // Each table line has m cells; those past the third, which a row does not have, are 0.
  for (const auto& row : maxmin) {
    for (std::int32_t j = 0; j < m; ++j) {
      console.write(j < 3 ? row[j] : 0, ' ');
    }
    console.write('\n');
  }

  console.write(out);
  return console.finish();
}
