# Checks that no symbol is defined (weak ones included) in the objects of two
# instruction sets: an inline function or template compiled with -mavx2 or
# -mavx512f in one object and for the baseline in another is one symbol to
# the linker, which keeps either copy, so code for AVX-512 could run where
# only the baseline is allowed. An object's set is the suffix of its source
# (_avx2, _avx512); every other object is the baseline's.
#   cmake -DNM=<nm> -DOBJECTS="<obj>|<obj>|..." -P check_isa_symbols.cmake
cmake_minimum_required(VERSION 3.25)
foreach(var NM OBJECTS)
  if(NOT ${var})
    message(FATAL_ERROR "check_isa_symbols.cmake needs -D${var}=...")
  endif()
endforeach()
string(REPLACE "|" ";" objects "${OBJECTS}")
list(REMOVE_ITEM objects "")

set(isa_objects 0)
foreach(object IN LISTS objects)
  get_filename_component(name "${object}" NAME)
  if(name MATCHES "_avx512[_.]")
    set(set avx512)
  elseif(name MATCHES "_avx2[_.]")
    set(set avx2)
  else()
    set(set baseline)
  endif()
  if(NOT set STREQUAL "baseline")
    math(EXPR isa_objects "${isa_objects} + 1")
  endif()
  execute_process(COMMAND ${NM} --defined-only ${object} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} --defined-only ${object} failed (${rc})")
  endif()
  # Global and weak definitions: upper-case types, and u (unique global).
  string(REGEX MATCHALL "[^\n]* [A-Zu] [^\n]*" lines "${dump}")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^.* [A-Zu] " "" symbol "${line}")
    # DW.ref.__gxx_personality_v0 (any DW.ref.*) is data, not code: a weak
    # word holding the address of the C++ exception personality routine,
    # the same in every object whatever its set (instrumented builds emit it
    # in most objects).
    if(symbol MATCHES "^DW\\.ref\\.")
      continue()
    endif()
    string(MAKE_C_IDENTIFIER "${symbol}" key)
    if(NOT DEFINED sets_of_${key})
      set(sets_of_${key} "")
      set(name_of_${key} "${symbol}")
      set(where_${key} "")
      list(APPEND keys ${key})
    endif()
    if(NOT set IN_LIST sets_of_${key})
      list(APPEND sets_of_${key} ${set})
    endif()
    list(APPEND where_${key} ${name})
  endforeach()
endforeach()
if(isa_objects EQUAL 0)
  message(FATAL_ERROR "no object of an instruction set among ${OBJECTS}")
endif()

set(clashes "")
foreach(key IN LISTS keys)
  list(LENGTH sets_of_${key} n)
  if(n GREATER 1)
    list(JOIN where_${key} ", " in)
    string(APPEND clashes "\n  ${name_of_${key}}: ${in}")
  endif()
endforeach()
if(clashes)
  message(FATAL_ERROR "symbols defined in the objects of two instruction sets:${clashes}")
endif()
list(LENGTH objects n)
message(STATUS "no symbol defined for two instruction sets, over ${n} objects")
