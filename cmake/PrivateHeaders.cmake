# Headers that only some files may include, judged by the file an include resolves to, so no
# spelling ("../multi_port_app.h", "control/main/./main_steps.h", <...>) walks around the rule:
# - the main window's roles (control/main/close/, orchestration/, table/) see the controller only
#   through their contexts: none includes its header or the test access to it, and only the table
#   commands include their own folder;
# - the test access to the controller (control/main/main_steps.h) gives its private part to
#   whoever includes it: only tests/ may.
# Usable in script mode too (cmake -DROOT=<tree> -P cmake/PrivateHeaders.cmake), as its test does.

# The file an include line names, as the compiler finds it: beside the including file, else from
# the tree's root (the one include folder). Empty when neither exists.
function(portolan_resolve_include root source line out)
  string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"].*" "\\1" name "${line}")
  get_filename_component(dir "${source}" DIRECTORY)
  foreach(base "${dir}" "${root}")
    get_filename_component(path "${name}" ABSOLUTE BASE_DIR "${base}")
    if(EXISTS "${path}" AND NOT IS_DIRECTORY "${path}")
      file(REAL_PATH "${path}" path)
      set(${out} "${path}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

function(portolan_check_private_headers root)
  file(REAL_PATH "${root}" root)
  set(controller "${root}/control/main/multi_port_app.h")
  set(steps "${root}/control/main/main_steps.h")
  set(table_dir "${root}/control/main/table/")
  set(problems "")
  set(sources "")
  set(depends CONFIGURE_DEPENDS)
  if(CMAKE_SCRIPT_MODE_FILE)
    set(depends "")
  endif()
  foreach(folder core platform app bridge device comports control ui program tools bench fuzz tests)
    file(GLOB_RECURSE found ${depends}
      "${root}/${folder}/*.h" "${root}/${folder}/*.hpp" "${root}/${folder}/*.cpp"
      "${root}/${folder}/*.cc" "${root}/${folder}/*.inc")
    list(APPEND sources ${found})
  endforeach()
  foreach(source ${sources})
    file(RELATIVE_PATH rel "${root}" "${source}")
    set(role "")
    if(rel MATCHES "^control/main/(close|orchestration|table)/")
      set(role "${CMAKE_MATCH_1}")
    endif()
    # Only an include that names one of the guarded files can resolve to it.
    file(STRINGS "${source}" includes REGEX
      "^[ \t]*#[ \t]*include[ \t]*[<\"].*(multi_port_app\\.h|main_steps\\.h|table/)")
    foreach(line ${includes})
      portolan_resolve_include("${root}" "${source}" "${line}" target)
      if(target STREQUAL "")
        continue()
      endif()
      if(target STREQUAL steps AND NOT rel MATCHES "^tests/")
        string(APPEND problems "\n  ${rel} includes the controller's test access (${line})")
      elseif(role AND target STREQUAL controller)
        string(APPEND problems "\n  ${rel}, a role of the main window, includes ${line}")
      elseif(role AND NOT role STREQUAL "table" AND target MATCHES "^${table_dir}")
        string(APPEND problems "\n  ${rel}, a role of the main window, includes ${line}")
      endif()
    endforeach()
  endforeach()
  if(problems)
    message(FATAL_ERROR "Includes of headers private to the main window's controller:${problems}")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED ROOT)
  cmake_minimum_required(VERSION 3.25)
  portolan_check_private_headers("${ROOT}")
endif()
