# SPDX-License-Identifier: MIT
# Debian arm64: 64-bit, little-endian.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(intstats_triple aarch64-linux-gnu)
set(intstats_qemu qemu-aarch64)
set(intstats_debian_architecture arm64)
include(${CMAKE_CURRENT_LIST_DIR}/debian.cmake)
