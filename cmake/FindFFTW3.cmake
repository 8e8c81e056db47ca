# Provides the imported targets fftw3::fftw3 (double precision FFTW 3) and
# fftw3::fftw3f (single precision).
# FFTW3_ROOT may name a prefix that holds include/fftw3.h and lib/libfftw3.a
# (a cross build); otherwise pkg-config is asked.
if(TARGET fftw3::fftw3)
  return()
endif()
if(CMAKE_CROSSCOMPILING AND NOT FFTW3_ROOT)
  message(FATAL_ERROR "A cross build takes FFTW from -DFFTW3_ROOT=<prefix>; "
                      "for Windows, scripts/build-fftw-mingw builds one and prints its prefix.")
endif()
if(FFTW3_ROOT)
  find_path(FFTW3_INCLUDE_DIR fftw3.h PATHS ${FFTW3_ROOT}/include NO_DEFAULT_PATH REQUIRED)
  find_library(FFTW3_LIBRARY NAMES libfftw3.a fftw3 PATHS ${FFTW3_ROOT}/lib NO_DEFAULT_PATH REQUIRED)
  find_library(FFTW3F_LIBRARY NAMES libfftw3f.a fftw3f PATHS ${FFTW3_ROOT}/lib NO_DEFAULT_PATH REQUIRED)
  add_library(fftw3::fftw3 UNKNOWN IMPORTED)
  set_target_properties(fftw3::fftw3 PROPERTIES
    IMPORTED_LOCATION ${FFTW3_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${FFTW3_INCLUDE_DIR})
  add_library(fftw3::fftw3f UNKNOWN IMPORTED)
  set_target_properties(fftw3::fftw3f PROPERTIES
    IMPORTED_LOCATION ${FFTW3F_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${FFTW3_INCLUDE_DIR})
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(FFTW3 REQUIRED IMPORTED_TARGET fftw3)
  add_library(fftw3::fftw3 ALIAS PkgConfig::FFTW3)
  pkg_check_modules(FFTW3F REQUIRED IMPORTED_TARGET fftw3f)
  add_library(fftw3::fftw3f ALIAS PkgConfig::FFTW3F)
endif()
