# Cross build for 64-bit ARM Linux with Debian's cross compiler
# (g++-aarch64-linux-gnu); the programs and tests run here under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(ZARNIX_AARCH64_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${ZARNIX_AARCH64_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${ZARNIX_AARCH64_TRIPLE}-g++)

# Target headers and libraries come from Debian's cross tree (and FFTW's
# prefix, which FindFFTW3.cmake adds); host programs from the host.
set(ZARNIX_AARCH64_SYSROOT /usr/${ZARNIX_AARCH64_TRIPLE})
set(CMAKE_FIND_ROOT_PATH ${ZARNIX_AARCH64_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config reads the target's .pc files only (Debian's multiarch folders for
# arm64), never the host's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${ZARNIX_AARCH64_TRIPLE}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# The programs run under qemu-aarch64 with the cross tree as the root of the
# target's loader and libraries, so no binfmt registration is needed. The
# emulator is one script, not a command with arguments: gtest_discover_tests
# in CMake 3.25 runs a list-valued emulator as a single path; the tests that
# start programs themselves take it as their launcher.
find_program(ZARNIX_QEMU_AARCH64 NAMES qemu-aarch64 qemu-aarch64-static)
get_property(zarnix_in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
if(ZARNIX_QEMU_AARCH64 AND NOT zarnix_in_try_compile)
  file(WRITE "${CMAKE_BINARY_DIR}/qemu-run"
    "#!/bin/sh\n"
    "# Runs an aarch64 program under qemu-user, its loader and libraries from the cross tree.\n"
    "exec '${ZARNIX_QEMU_AARCH64}' -L '${ZARNIX_AARCH64_SYSROOT}' \"$@\"\n")
  file(CHMOD "${CMAKE_BINARY_DIR}/qemu-run"
    PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_BINARY_DIR}/qemu-run")
endif()
