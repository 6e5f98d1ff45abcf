# Shared build rules: warnings, sanitizers, include root, and the test helper.
include(GoogleTest)
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(GTest REQUIRED)

if(PORTOLAN_ASAN AND PORTOLAN_TSAN)
  message(FATAL_ERROR "PORTOLAN_ASAN and PORTOLAN_TSAN exclude each other")
endif()
if(PORTOLAN_ASAN)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(PORTOLAN_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Tests that must also run under ThreadSanitizer are collected here; scripts/test builds this
# target in a separate sanitizer build and runs the tests labelled "sanitize".
add_custom_target(sanitized_tests)
# Every test program with what it runs (tools, the program): what a sanitizer pass of the whole
# suite builds, without benchmarks.
add_custom_target(test_programs)

function(portolan_defaults target)
  target_compile_features(${target} PUBLIC cxx_std_20)
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  # Clang checks the lock annotations (control/common/thread_annotations.h): data touched outside
  # the lock that guards it does not compile.
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(${target} PRIVATE -Wthread-safety)
  endif()
endfunction()

# portolan_library(name SOURCES ... LIBS ...)
function(portolan_library name)
  cmake_parse_arguments(L "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${L_SOURCES})
  portolan_defaults(${name})
  target_link_libraries(${name} PUBLIC ${L_LIBS})
endfunction()

# portolan_test(name SOURCES ... LIBS ... [GUI] [SANITIZE] [LABELS ...] [TIMEOUT s])
#   GUI: needs an X display (the test run provides Xvfb); labelled "gui".
#   SANITIZE: also built and run in the ThreadSanitizer build; labelled "sanitize".
function(portolan_test name)
  cmake_parse_arguments(T "GUI;SANITIZE" "TIMEOUT" "SOURCES;LIBS;LABELS;PROPERTIES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  add_dependencies(test_programs ${name})
  portolan_defaults(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
  if(PORTOLAN_ASAN)
    target_link_libraries(${name} PRIVATE portolan_lsan_suppressions)
  endif()
  set(labels ${T_LABELS})
  if(T_GUI)
    list(APPEND labels gui)
  endif()
  if(T_SANITIZE)
    list(APPEND labels sanitize)
    add_dependencies(sanitized_tests ${name})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(props TIMEOUT ${T_TIMEOUT} ${T_PROPERTIES})
  if(labels)
    # Test discovery loses list separators, so the labels travel as one "a,b" label; ctest's -L and
    # -LE take regular expressions, so "-L gui" still selects a test labelled "gui,sanitize".
    list(JOIN labels "," joined)
    list(APPEND props LABELS "${joined}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES ${props})
endfunction()

# Adds every direct subfolder of the calling folder that has a CMakeLists.txt, so a new part
# (a platform layer, a tool, a test folder) needs no edit of a shared build file.
function(portolan_add_subfolders)
  file(GLOB entries LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(dir ${entries})
    if(IS_DIRECTORY ${dir} AND EXISTS ${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()
