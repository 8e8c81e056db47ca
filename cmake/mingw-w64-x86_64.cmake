# Cross build for 64-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-x86-64),
# the programs and tests run here under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZARNIX_MINGW_TRIPLE x86_64-w64-mingw32)
# The posix thread model, whose libstdc++ has std::thread and std::mutex.
set(CMAKE_C_COMPILER ${ZARNIX_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZARNIX_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZARNIX_MINGW_TRIPLE}-windres)

# Target headers and libraries come from the MinGW tree (and FFTW's prefix,
# which FindFFTW3.cmake adds); host programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${ZARNIX_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# MinGW's GCC does not realign the stack for 32- and 64-byte vectors, so an
# aligned move of an AVX spill slot can fault; the assembler makes every such
# move unaligned, which costs nothing on aligned data.
set(CMAKE_C_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
set(CMAKE_CXX_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
# No libgcc, libstdc++ or winpthread DLLs beside the programs: the GCC
# runtime goes into each image; only system and C runtime DLLs are imported.
# -static makes the driver take libwinpthread.a for the -lpthread that it adds
# itself after libstdc++ (system DLLs still come through their import libraries).
set(ZARNIX_MINGW_STATIC_RUNTIME "-static-libgcc -static-libstdc++ -static")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${ZARNIX_MINGW_STATIC_RUNTIME}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${ZARNIX_MINGW_STATIC_RUNTIME}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${ZARNIX_MINGW_STATIC_RUNTIME}")

# Windows programs run under Wine in a prefix of the build's own, with Wine's
# debug output off and no prompts to install Mono or Gecko. The emulator is
# one script, not a command with arguments: gtest_discover_tests in CMake
# 3.25 runs a list-valued emulator as a single path.
find_program(ZARNIX_WINE NAMES wine wine64 PATHS /usr/lib/wine)
get_property(zarnix_in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
if(ZARNIX_WINE AND NOT zarnix_in_try_compile)
  set(ZARNIX_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix" CACHE PATH "Wine prefix for the tests")
  file(WRITE "${CMAKE_BINARY_DIR}/wine-run"
    "#!/bin/sh\n"
    "# Runs a Windows program under Wine in this build's own prefix.\n"
    "export WINEPREFIX='${ZARNIX_WINEPREFIX}' WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='\n"
    "exec '${ZARNIX_WINE}' \"$@\"\n")
  file(CHMOD "${CMAKE_BINARY_DIR}/wine-run"
    PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_BINARY_DIR}/wine-run")
endif()
