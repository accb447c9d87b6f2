cmake_minimum_required(VERSION 3.25)
# Fails unless PROGRAM carries what Explorer, Task Manager and Windows's
# start of the process read from it: an icon, a version resource of VERSION
# (numbers and text), and a manifest that runs it as the user who started it.
#   cmake -DWINDRES=... -DPROGRAM=... -DVERSION=1.2.3 -P check-resources.cmake
execute_process(COMMAND ${WINDRES} -i ${PROGRAM} -J coff -O rc OUTPUT_VARIABLE resources RESULT_VARIABLE rc
  ERROR_VARIABLE errors)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "windres could not read the resources of ${PROGRAM}: ${errors}")
endif()
string(REGEX MATCHALL "[0-9]+" numbers "${VERSION}")
list(APPEND numbers 0 0 0)
list(SUBLIST numbers 0 3 numbers)
list(JOIN numbers ", " joined)
set(expected
  "1 14 /\\* RT_GROUP_ICON \\*/"
  "FILEVERSION ${joined}, 0\n"
  "PRODUCTVERSION ${joined}, 0\n"
  "VALUE \"FileVersion\", \"${VERSION}\"\n"
  "VALUE \"ProductVersion\", \"${VERSION}\"\n"
  "1 24 /\\* RT_MANIFEST \\*/"
  "requestedExecutionLevel level=\"\"asInvoker\"\"")
foreach(pattern IN LISTS expected)
  if(NOT resources MATCHES "${pattern}")
    message(FATAL_ERROR "${PROGRAM}'s resources lack ${pattern}")
  endif()
  message(STATUS "found ${pattern}")
endforeach()
