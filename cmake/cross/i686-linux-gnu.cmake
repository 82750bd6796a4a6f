# SPDX-License-Identifier: MIT
# Debian i386: 32-bit, little-endian, without SSE2 in its baseline.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(intstats_triple i686-linux-gnu)
set(intstats_qemu qemu-i386)
set(intstats_debian_architecture i386)
include(${CMAKE_CURRENT_LIST_DIR}/debian.cmake)
