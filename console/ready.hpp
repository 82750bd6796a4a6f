// SPDX-License-Identifier: MIT
// Waiting for a descriptor that was left non-blocking by whoever set it up (a parent process, a
// launcher, a terminal that another program left so): a read or write on it that would wait
// fails with EAGAIN instead, and the programs wait for it to be ready, as they would have
// waited in the call on a blocking one.
#pragma once

#include <poll.h>

#include <cerrno>

namespace console {

// Waits until fd is ready for events (POLLIN or POLLOUT), or is at its end or in error, which
// the call that follows then reports; 0, or the errno of a wait that failed.
inline int wait_until_ready(int fd, short events) {
  pollfd entry{fd, events, 0};
  while (::poll(&entry, 1, -1) < 0) {
    if (errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

}  // namespace console
