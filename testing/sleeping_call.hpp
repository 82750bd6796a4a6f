// SPDX-License-Identifier: MIT
// What /proc shows of a task that the tests wait for (a child process, or a thread of the test
// itself): its state, and the system call that it sleeps in. System call numbers differ between
// architectures, and under qemu-user the calls are the host's, so a call is told by its first
// two arguments as /proc writes them (in hex: 0x3).
#pragma once

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace sleeping_call {

// The state of the task whose folder is task ("/proc/PID", "/proc/self/task/TID"): 'S' while
// it sleeps in a system call; '?' where /proc does not tell.
inline char state_of(const std::string& task) {
  // After the name, which ends at the last ')'.
  std::ifstream stat_file(task + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(stat_file)),
                         std::istreambuf_iterator<char>());
  const std::size_t name_end = stat.rfind(") ");
  return name_end == std::string::npos || name_end + 2 >= stat.size() ? '?' : stat[name_end + 2];
}

// Whether the task sleeps in a system call that is_the_call(first, second) tells by its first
// two arguments; false while it runs or has ended, nullopt where /proc shows no system call.
template <class IsTheCall>
std::optional<bool> sleeps_in(const std::string& task, IsTheCall is_the_call) {
  const char state = state_of(task);
  if (state == '?') {
    return std::nullopt;
  }
  if (state != 'S') {
    return false;
  }
  std::ifstream syscall_file(task + "/syscall");
  std::string number;
  std::string first;
  std::string second;
  if (!(syscall_file >> number)) {
    return std::nullopt;
  }
  return number != "running" && (syscall_file >> first >> second) && is_the_call(first, second);
}

}  // namespace sleeping_call
