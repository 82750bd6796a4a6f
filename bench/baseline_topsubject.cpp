// SPDX-License-Identifier: MIT
// The plainest iostream topsubject, the benchmarks' baseline: formatted extraction per value
// and a copy of the table for the search.
#include <iostream>
#include <vector>

static int returnVecMax(std::vector<int> a) {
  int max = a[0];
  int index = 0;
  for (int i = 1; i < static_cast<int>(a.size()); i++) {
    if (a[i] > max) {
      max = a[i];
      index = i;
    }
  }
  return index;
}

int main() {
  int o = 0;
  int n = 0;
  int m = 0;
  int t = 0;
  int h = 0;
  std::cin >> o >> n >> m >> t >> h;
  std::vector<int> tantargyElofordulas(n);
  for (int i = 0; i < o; i++) {
    int ts = 0;
    int tts = 0;
    int nap = 0;
    int ora = 0;
    std::cin >> ts >> tts >> nap >> ora;
    tantargyElofordulas[ts]++;
  }
  std::cout << returnVecMax(tantargyElofordulas) + 1;
  return 0;
}
