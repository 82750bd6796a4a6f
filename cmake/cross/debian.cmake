# SPDX-License-Identifier: MIT
# A build for another Debian architecture, with Debian's cross compiler for it and its tests run
# under Debian's qemu-user, named explicitly (no binfmt handler is needed or registered). The
# toolchain file of the target sets intstats_triple, intstats_qemu and CMAKE_SYSTEM_PROCESSOR,
# then includes this file.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${intstats_triple}-gcc)
set(CMAKE_CXX_COMPILER ${intstats_triple}-g++)

# The target's libraries and headers are Debian's cross packages under /usr/TRIPLE; programs
# that the build runs itself (none but the emulator) come from the machine.
set(CMAKE_FIND_ROOT_PATH /usr/${intstats_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# How CTest, test discovery and the tests' child processes start a program of the target: the
# emulator, told where the target's dynamic loader and libraries are.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/${intstats_qemu} -L /usr/${intstats_triple})
