# Cross build for 32-bit ARM Linux (armhf) with Debian's cross compiler.
# The program is linked statically, so one file runs on any 32-bit ARM Linux
# and qemu-arm needs no library path; qemu-arm also runs the tests, because
# binfmt is not mounted on every build machine.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)

# Debian's multiarch libraries for armhf (libtinfo from libncurses-dev:armhf).
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# GCC notes at every std::vector<double> that GCC 7.1 changed how ARM passes
# it; nothing here links against code built that long ago.
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm)
set(PENTAD_STATIC ON CACHE BOOL "Link the program and the tests statically")
