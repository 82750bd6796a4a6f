# SPDX-License-Identifier: MIT
# Debian s390x: 64-bit, big-endian.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(intstats_triple s390x-linux-gnu)
set(intstats_qemu qemu-s390x)
set(intstats_debian_architecture s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian.cmake)
