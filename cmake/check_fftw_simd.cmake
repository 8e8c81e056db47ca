# Checks the FFTW built here with FFTW's own test program (under Wine for
# Windows): its planner picks the SIMD codelets (SSE2 to AVX-512, as far as
# the processor has them), and --verify compares each transform with a slow
# reference on random data. The three relative errors per problem must stay
# at rounding level: below TOLERANCE (1e-13 when not given; single precision
# needs about 1e-5).
#   cmake [-DEMULATOR=<wine-run>] -DFFTW_BENCH=<fftw-bench> [-DTOLERANCE=<t>] -P check_fftw_simd.cmake
cmake_minimum_required(VERSION 3.25)
foreach(var FFTW_BENCH)
  if(NOT ${var})
    message(FATAL_ERROR "check_fftw_simd.cmake needs -D${var}=...")
  endif()
endforeach()

# Complex and real, forward and backward, powers of two, mixed radices, a
# prime factor, several transforms at once and two dimensions.
set(problems ocf4096 ocb4096x4 ocf360 icf1000 orf2048 orb1000 ocf9x24 ocf1009)
set(args -v1)
foreach(p IN LISTS problems)
  list(APPEND args --verify ${p})
endforeach()
execute_process(COMMAND ${EMULATOR} ${FFTW_BENCH} ${args}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "fftw-bench: status ${rc}\n${out}\n${err}")
endif()

set(tolerance 1e-13)
if(TOLERANCE)
  set(tolerance ${TOLERANCE})
endif()
foreach(p IN LISTS problems)
  if(NOT out MATCHES "(^|\n)${p} ([-+.e0-9]+) ([-+.e0-9]+) ([-+.e0-9]+)")
    message(FATAL_ERROR "fftw-bench gave no errors for ${p}:\n${out}")
  endif()
  foreach(e ${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_4})
    # CMake compares numbers as doubles, exponent form included.
    if(NOT e LESS tolerance)
      message(FATAL_ERROR "${p}: error ${e} is not below ${tolerance}\n${out}")
    endif()
  endforeach()
endforeach()
message(STATUS "${out}")
