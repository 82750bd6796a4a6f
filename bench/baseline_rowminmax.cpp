// SPDX-License-Identifier: MIT
// The plainest iostream rowminmax, the benchmarks' baseline: formatted extraction per value,
// std::endl per line. Cells past the third are written as 0, as rowminmax writes them.
#include <iostream>
#include <vector>

int main() {
  int out = 1;
  int n = 0;
  int m = 0;
  std::cin >> n >> m;
  std::vector<std::vector<int>> maxmin(n, std::vector<int>(3));
  for (int i = 0; i < n; i++) {
    int min = 51;
    int max = -51;
    for (int j = 0; j < m; j++) {
      int temp = 0;
      std::cin >> temp;
      if (temp > max) {
        max = temp;
      }
      if (temp < min) {
        min = temp;
      }
    }
    std::cout << min << " " << max << std::endl;
    maxmin[i][0] = min;
    maxmin[i][1] = max;
  }
  for (int i = 0; i < n; i++) {
    for (int j = 0; j < m; j++) {
      std::cout << (j < 3 ? maxmin[i][j] : 0) << " ";
    }
    std::cout << std::endl;
  }
  std::cout << out;
  return 0;
}
