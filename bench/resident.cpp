// SPDX-License-Identifier: MIT
// resident - holds files in memory while a benchmark times the programs that read them.
//
//   resident FILE...
//
// Maps each file and locks its pages (mlock), then writes one line to standard output, how
// many bytes of the files were in memory before, as mincore sees them, and the bytes of the
// files, all of which are then ("141000000 of 141000000 bytes were in memory, all are held"),
// and waits until its standard input ends; the pages stay locked until then. Without it, the
// system's memory reclaim may put part of a large input out of the page cache between two
// runs, and a run then reads from the disk. Where a file cannot be locked (the limit on locked
// memory, RLIMIT_MEMLOCK, is too low), it says so on standard error and exits with status 1.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The bytes of the mapping at data, of size bytes, whose pages are in memory; the size where
// mincore cannot tell.
std::uint64_t resident_bytes(void* data, std::size_t size) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> pages((size + page - 1) / page);
  if (::mincore(data, size, pages.data()) != 0) {
    return size;
  }
  std::uint64_t resident = 0;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if ((pages[i] & 1U) != 0) {
      resident += i + 1 == pages.size() ? size - i * page : page;
    }
  }
  return resident;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t total = 0;
  std::uint64_t resident = 0;
  for (int i = 1; i < argc; ++i) {
    const int fd = ::open(argv[i], O_RDONLY | O_CLOEXEC);
    struct stat status = {};
    if (fd < 0 || ::fstat(fd, &status) != 0) {
      std::fprintf(stderr, "resident: %s: %s\n", argv[i], std::strerror(errno));
      return EXIT_FAILURE;
    }
    const auto size = static_cast<std::size_t>(status.st_size);
    if (size == 0) {
      ::close(fd);
      continue;
    }
    void* const data = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (data != MAP_FAILED) {
      resident += resident_bytes(data, size);
    }
    if (data == MAP_FAILED || ::mlock(data, size) != 0) {
      std::fprintf(stderr, "resident: %s: cannot be held in memory: %s\n", argv[i],
                   std::strerror(errno));
      return EXIT_FAILURE;
    }
    total += size;
  }
  std::printf("%llu of %llu bytes were in memory, all are held\n",
              static_cast<unsigned long long>(resident), static_cast<unsigned long long>(total));
  std::fflush(stdout);
  // Until standard input ends: the pages are unlocked when the process goes.
  for (;;) {
    char byte = 0;
    const ssize_t got = ::read(STDIN_FILENO, &byte, 1);
    if (got == 0 || (got < 0 && errno != EINTR)) {
      return EXIT_SUCCESS;
    }
  }
}
