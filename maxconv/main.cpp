// SPDX-License-Identifier: MIT
// maxconv - print the largest value of a fixed list, then the value of a fixed binary numeral.
#include <cstdint>
#include <vector>

#include "console/console.hpp"
#include "maxconv/maxconv.hpp"

int main() {
  console::Console console("maxconv");

  const std::vector<std::int32_t> test = {2, 6, -7, 1, 0, 1, 4};
  console.write(returnVecMax(test), '\n');
  console.write(convert("0101101"));

  return 0;
}
