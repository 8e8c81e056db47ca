# Provides the imported targets fftw3::fftw3 (double precision FFTW 3) and
# fftw3::fftw3f (single precision): the one FFTW that the library, its peers,
# benchmarks and tools all link.
#
# By default that is FFTW built here from Debian's source with every SIMD
# codelet set of the target (scripts/build-fftw, cached outside the tree): static
# libraries, which libzarnix.so links privately. FFTW3_ROOT may name another
# prefix that holds include/fftw3.h, lib/libfftw3.a and lib/libfftw3f.a.
# With ZARNIX_SYSTEM_FFTW=ON the system's shared FFTW is used (pkg-config
# fftw3 and fftw3f), as a distribution builds it.
if(TARGET fftw3::fftw3)
  return()
endif()
option(ZARNIX_SYSTEM_FFTW "Link the system's shared FFTW (pkg-config) instead of building it from Debian's source" OFF)

if(ZARNIX_SYSTEM_FFTW AND NOT FFTW3_ROOT)
  if(CMAKE_CROSSCOMPILING)
    message(FATAL_ERROR "A cross build takes FFTW from -DFFTW3_ROOT=<prefix> or builds it (ZARNIX_SYSTEM_FFTW=OFF).")
  endif()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(FFTW3 REQUIRED IMPORTED_TARGET fftw3)
  pkg_check_modules(FFTW3F REQUIRED IMPORTED_TARGET fftw3f)
  add_library(fftw3::fftw3 ALIAS PkgConfig::FFTW3)
  add_library(fftw3::fftw3f ALIAS PkgConfig::FFTW3F)
  set(ZARNIX_FFTW_STATIC OFF)
  # Which FFTW the build links, for a sweep's meta.json.
  set(ZARNIX_FFTW_PREFIX "system" CACHE INTERNAL "The FFTW this build links: its prefix, or system")
  return()
endif()

if(NOT FFTW3_ROOT)
  if(WIN32)
    set(zarnix_fftw_target mingw)
  elseif(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
    set(zarnix_fftw_target aarch64)
  else()
    set(zarnix_fftw_target linux)
  endif()
  message(STATUS "FFTW: scripts/build-fftw --target ${zarnix_fftw_target}")
  execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/build-fftw --target ${zarnix_fftw_target}
    OUTPUT_VARIABLE zarnix_fftw_prefix OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT zarnix_fftw_prefix)
    message(FATAL_ERROR "scripts/build-fftw --target ${zarnix_fftw_target} failed (${rc}); "
                        "-DZARNIX_SYSTEM_FFTW=ON builds against the system's FFTW instead.")
  endif()
  set(FFTW3_ROOT ${zarnix_fftw_prefix})
endif()
message(STATUS "FFTW: ${FFTW3_ROOT}")
set(ZARNIX_FFTW_PREFIX "${FFTW3_ROOT}" CACHE INTERNAL "The FFTW this build links: its prefix, or system")
if(CMAKE_CROSSCOMPILING)
  list(APPEND CMAKE_FIND_ROOT_PATH ${FFTW3_ROOT})
endif()
find_path(FFTW3_INCLUDE_DIR fftw3.h PATHS ${FFTW3_ROOT}/include NO_DEFAULT_PATH NO_CACHE REQUIRED)
foreach(precision fftw3 fftw3f)
  find_library(zarnix_${precision}_library NAMES lib${precision}.a PATHS ${FFTW3_ROOT}/lib
    NO_DEFAULT_PATH NO_CACHE REQUIRED)
  add_library(fftw3::${precision} STATIC IMPORTED)
  set_target_properties(fftw3::${precision} PROPERTIES
    IMPORTED_LOCATION ${zarnix_${precision}_library}
    INTERFACE_INCLUDE_DIRECTORIES ${FFTW3_INCLUDE_DIR})
  if(NOT WIN32)
    set_property(TARGET fftw3::${precision} APPEND PROPERTY INTERFACE_LINK_LIBRARIES m)
  endif()
endforeach()
set(ZARNIX_FFTW_STATIC ON)
