# Each case is one file with one include in a fresh tree; the check runs on that tree and must
# refuse exactly the cases marked so.
cmake_minimum_required(VERSION 3.25)

set(cases
  # file | include line | refused
  "control/main/close/a.cpp|#include \"control/main/multi_port_app.h\"|yes"
  "control/main/close/a.cpp|#include \"../multi_port_app.h\"|yes"
  "control/main/orchestration/a.cpp|#include <control/main/./multi_port_app.h>|yes"
  "control/main/table/a.h|#include \"../../main/multi_port_app.h\"|yes"
  "control/main/orchestration/a.cpp|#include \"../table/t.h\"|yes"
  "control/main/table/a.cpp|#include \"control/main/table/t.h\"|no"
  "ui/a.cpp|#include \"control/main/main_steps.h\"|yes"
  "program/a.cpp|#include \"control/main/../main/main_steps.h\"|yes"
  "control/main/a.h|#include \"main_steps.h\"|yes"
  "tests/control/a.cpp|#include \"control/main/main_steps.h\"|no"
  "control/main/a.cpp|#include \"control/main/multi_port_app.h\"|no"
  "program/a.cpp|#include \"control/main/multi_port_app.h\"|no")

set(failures "")
set(index 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 file)
  list(GET parts 1 line)
  list(GET parts 2 refused)
  math(EXPR index "${index} + 1")
  set(tree "${WORK}/${index}")
  file(REMOVE_RECURSE "${tree}")
  foreach(header control/main/multi_port_app.h control/main/main_steps.h control/main/table/t.h)
    file(WRITE "${tree}/${header}" "#pragma once\n")
  endforeach()
  file(WRITE "${tree}/${file}" "${line}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${tree} -P ${CHECK}
    RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE error)
  if(refused STREQUAL "yes" AND result EQUAL 0)
    string(APPEND failures "\n  not refused: ${file}: ${line}")
  elseif(refused STREQUAL "no" AND NOT result EQUAL 0)
    string(APPEND failures "\n  refused: ${file}: ${line}\n${error}")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "The include rules judged wrongly:${failures}")
endif()
