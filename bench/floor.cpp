// SPDX-License-Identifier: MIT
// floor - reads every byte of standard input in the programs' block size and sums them: the
// least work any program that looks at all of its input can do.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <vector>

int main() {
  std::vector<unsigned char> block(std::size_t{64} * 1024);
  std::uint64_t sum = 0;
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, block.data(), block.size());
    if (got <= 0) {
      break;
    }
    for (ssize_t i = 0; i < got; ++i) {
      sum += block[static_cast<std::size_t>(i)];
    }
  }
  std::printf("%llu\n", static_cast<unsigned long long>(sum));
  return 0;
}
