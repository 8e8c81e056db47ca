# Checks that a shared library exports exactly the functions its header
# declares with ZARNIX_API, no more (internal hooks, FFTW, C++ symbols) and no
# fewer:
#   cmake -DNM=<nm> -DLIBRARY=<libzarnix.so> -DHEADER=<zarnix.h> -P check_exports.cmake
#   cmake -DOBJDUMP=<objdump> -DLIBRARY=<zarnix.dll> -DHEADER=<zarnix.h> -P check_exports.cmake
# The ELF library's list is nm -D --defined-only, the DLL's its export table
# (objdump -p).
cmake_minimum_required(VERSION 3.25)
foreach(var LIBRARY HEADER)
  if(NOT ${var})
    message(FATAL_ERROR "check_exports.cmake needs -D${var}=...")
  endif()
endforeach()
if(NOT NM AND NOT OBJDUMP)
  message(FATAL_ERROR "check_exports.cmake needs -DNM=... or -DOBJDUMP=...")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/zarnix_interface.cmake)
zarnix_interface_functions(${HEADER} declared)
list(LENGTH declared n_declared)
if(n_declared EQUAL 0)
  message(FATAL_ERROR "${HEADER} declares no ZARNIX_API function: not the header?")
endif()

# The exported names.
if(NM)
  execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
  set(line_regex "^[0-9a-fA-F]+ [A-Za-z] ([^ ]+)$")
else()
  execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
  # The rows of "[Ordinal/Name Pointer] Table": "[   3] name".
  set(line_regex "^[ \t]*\\[ *[0-9]+\\] ([^ ]+)$")
endif()
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "listing the exports of ${LIBRARY} failed (${rc})")
endif()
string(REPLACE ";" "\\;" dump "${dump}")
string(REPLACE "\n" ";" lines "${dump}")
set(exported "")
foreach(line IN LISTS lines)
  if(line MATCHES "${line_regex}")
    list(APPEND exported "${CMAKE_MATCH_1}")
  endif()
endforeach()

set(extra ${exported})
list(REMOVE_ITEM extra ${declared})
set(missing ${declared})
list(REMOVE_ITEM missing ${exported})
set(failures "")
if(extra)
  list(LENGTH extra n)
  string(JOIN "\n    " shown ${extra})
  list(APPEND failures "exports ${n} symbols that ${HEADER} does not declare:\n    ${shown}")
endif()
if(missing)
  string(JOIN "\n    " shown ${missing})
  list(APPEND failures "does not export what ${HEADER} declares:\n    ${shown}")
endif()
if(failures)
  string(JOIN "\n  " text ${failures})
  message(FATAL_ERROR "${LIBRARY}:\n  ${text}")
endif()
message(STATUS "${LIBRARY} exports exactly the ${n_declared} functions of ${HEADER}")
