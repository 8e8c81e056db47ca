# Runs a copy of a Windows program in a folder of its own, first without
# zarnix.dll (it must not start: non-zero status, nothing on standard output),
# then with zarnix.dll copied beside it (it must start and print its line, so
# that the first failure is the missing DLL and nothing else).
#   cmake -DEMULATOR=<wine-run> -DPROGRAM=<exe> -DLIBRARY=<zarnix.dll> -DWORK_DIR=<dir>
#         -DARGS=<a,b,c> -DEXPECTED_OUTPUT=<regex of the one line> -P check_missing_dll.cmake
cmake_minimum_required(VERSION 3.25)
foreach(var EMULATOR PROGRAM LIBRARY WORK_DIR EXPECTED_OUTPUT)
  if(NOT ${var})
    message(FATAL_ERROR "check_missing_dll.cmake needs -D${var}=...")
  endif()
endforeach()

string(REPLACE "," ";" ARGS "${ARGS}")
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
file(COPY ${PROGRAM} DESTINATION ${WORK_DIR})
get_filename_component(name ${PROGRAM} NAME)

execute_process(COMMAND ${EMULATOR} ${WORK_DIR}/${name} ${ARGS}
  WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc EQUAL 0 OR NOT out STREQUAL "")
  message(FATAL_ERROR "${name} without zarnix.dll: status ${rc}, standard output [${out}], "
                      "expected a non-zero status and no output")
endif()
message(STATUS "${name} without zarnix.dll: status ${rc}, no standard output")

file(COPY ${LIBRARY} DESTINATION ${WORK_DIR})
execute_process(COMMAND ${EMULATOR} ${WORK_DIR}/${name} ${ARGS}
  WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
# One line, CR LF or LF ended.
string(REGEX REPLACE "\r?\n$" "" line "${out}")
if(NOT rc EQUAL 0 OR NOT line MATCHES "^${EXPECTED_OUTPUT}$")
  message(FATAL_ERROR "${name} with zarnix.dll: status ${rc}, standard output [${out}], "
                      "standard error [${err}], expected status 0 and output matching ${EXPECTED_OUTPUT}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
