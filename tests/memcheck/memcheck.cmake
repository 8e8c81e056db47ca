# Valgrind memcheck over the timing programs of real double signals and the
# C++ peers, through the real library and through the recording one, and
# over the library's tests. A finding
# (invalid access, uninitialised value, definite or indirect leak) fails the
# test. Release builds only: valgrind cannot run AddressSanitizer code, nor
# a cross build's programs.
if(ZARNIX_SANITIZE OR WIN32 OR CMAKE_CROSSCOMPILING)
  return()
endif()
find_program(ZARNIX_VALGRIND valgrind)
if(NOT ZARNIX_VALGRIND)
  message(STATUS "valgrind not found: the memcheck tests are left out")
  return()
endif()

set(zarnix_memcheck_run ${CMAKE_CURRENT_LIST_DIR}/run.sh)
set(zarnix_recording_env
  LD_LIBRARY_PATH=${CMAKE_BINARY_DIR}/tests/recording ZARNIX_RECORD_LOG=/dev/null)

# memcheck.<program>.<name>: the program with `args`, expected to end with
# `status`; words of the form NAME=VALUE before the arguments set the environment.
function(zarnix_memcheck_program program name status)
  add_test(NAME memcheck.${program}.${name}
    COMMAND ${zarnix_memcheck_run} ${ZARNIX_VALGRIND} ${status} ${ARGN})
  set_tests_properties(memcheck.${program}.${name} PROPERTIES LABELS memcheck TIMEOUT 300)
endfunction()

foreach(program IN LISTS zarnix_programs)
  set(exe $<TARGET_FILE:${program}>)
  # The real library: plans built, run and destroyed at small sizes, odd
  # sizes, empty signals and outputs, no timed call, and the usage line.
  zarnix_memcheck_program(${program} real.run 0 -- ${exe} 64 10 3)
  zarnix_memcheck_program(${program} real.odd_sizes 0 -- ${exe} 97 45 2)
  zarnix_memcheck_program(${program} real.empty_signal 0 -- ${exe} 0 10 1)
  zarnix_memcheck_program(${program} real.no_points 0 -- ${exe} 64 0 1)
  zarnix_memcheck_program(${program} real.nrep_0 0 -- ${exe} 64 10 0)
  zarnix_memcheck_program(${program} real.usage 1 -- ${exe})
  # The recording library: a run, each buffer refused in turn, an output
  # too large, and the usage line.
  zarnix_memcheck_program(${program} recording.run 0 ${zarnix_recording_env} -- ${exe} 64 10 3)
  set(buffers 1 2)
  if(program MATCHES "gga")
    list(APPEND buffers 3)
  endif()
  foreach(n IN LISTS buffers)
    zarnix_memcheck_program(${program} recording.refuse_${n} 2
      ${zarnix_recording_env} ZARNIX_RECORD_REFUSE_NTH=${n} -- ${exe} 64 10 1)
  endforeach()
  zarnix_memcheck_program(${program} recording.output_too_large 2
    ${zarnix_recording_env} -- ${exe} 64 2147483647)
  zarnix_memcheck_program(${program} recording.usage 1 ${zarnix_recording_env} -- ${exe} 64)
endforeach()

# The peer programs written in C++, with the real libraries (FFTW, OpenBLAS):
# a run, odd sizes, empty signals and outputs, no timed call, the usage line.
foreach(program peer_chzt_common peer_gga_textbook peer_fft_full peer_dft_matrix)
  if(NOT TARGET ${program})
    continue()
  endif()
  set(exe $<TARGET_FILE:${program}>)
  zarnix_memcheck_program(${program} real.run 0 -- ${exe} 64 10 3)
  zarnix_memcheck_program(${program} real.odd_sizes 0 -- ${exe} 97 45 2)
  zarnix_memcheck_program(${program} real.empty_signal 0 -- ${exe} 0 10 1)
  zarnix_memcheck_program(${program} real.no_points 0 -- ${exe} 64 0 1)
  zarnix_memcheck_program(${program} real.nrep_0 0 -- ${exe} 64 10 0)
  zarnix_memcheck_program(${program} real.usage 1 -- ${exe})
endforeach()

# Every GoogleTest program of this folder, once the folder has defined them
# all. Left out: the program tests (their children are what memcheck would
# need to see, and the entries above cover them) and the limit tests (they
# map huge address ranges on purpose). ZARNIX_MEMCHECK_FILTER_<target> may
# narrow a slow one to a gtest filter. Also left out: the wisdom tests, whose
# own FFTW, run under valgrind, sees a processor without AVX-512 and so
# refuses the wisdom that the programs, run natively, write with the AVX-512
# codelets (the programs' memcheck entries above cover the library). And the
# stack test: thousands of Goertzel calls, each on a thread of its own, past
# ten minutes under valgrind, whose calls the Goertzel tests cover.
set(zarnix_memcheck_skip test_programs test_limits test_wisdom test_stack)
# The chirp Z-transform tests without the 2^20-sample case (about a minute
# under valgrind) and the square case, whose 1e-13 bound valgrind's
# arithmetic misses (1.4e-13 seen), and both transforms' tests without the
# worst-case tables (long signals; their bounds need the reference's long
# double, which valgrind computes in double): all covered natively.
set(ZARNIX_MEMCHECK_FILTER_test_chzt "-*L1048576*:*square_1000*:*WorstCase*")
set(ZARNIX_MEMCHECK_FILTER_test_gga "-*WorstCase*")
function(zarnix_memcheck_library_tests)
  get_property(targets DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(NOT type STREQUAL "EXECUTABLE" OR NOT t MATCHES "^test_" OR t IN_LIST zarnix_memcheck_skip)
      continue()
    endif()
    set(filter "*")
    if(DEFINED ZARNIX_MEMCHECK_FILTER_${t})
      set(filter "${ZARNIX_MEMCHECK_FILTER_${t}}")
    endif()
    add_test(NAME memcheck.${t}
      COMMAND ${zarnix_memcheck_run} ${ZARNIX_VALGRIND} 0 -- $<TARGET_FILE:${t}> --gtest_filter=${filter})
    set_tests_properties(memcheck.${t} PROPERTIES LABELS memcheck TIMEOUT 600)
  endforeach()
endfunction()
cmake_language(DEFER CALL zarnix_memcheck_library_tests)
