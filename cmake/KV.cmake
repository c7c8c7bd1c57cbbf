# Project-wide helpers: warnings, libraries, tests and benchmarks.
include(GoogleTest)

# Windows 7 as the oldest target: the system calls the code uses are there.
add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601 NOMINMAX)

function(kv_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# kv_library(NAME SOURCES ... [LIBS ...]): a static library of the system's own code.
function(kv_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  kv_warnings(${name})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  if(A_LIBS)
    target_link_libraries(${name} PUBLIC ${A_LIBS})
  endif()
endfunction()

# kv_test(NAME LABEL label SOURCES ... [LIBS ...] [SERIAL] [TIMEOUT s]):
# a GoogleTest exe whose cases CTest lists at test time (never at build time: the exe only
# runs under Wine) and runs one by one through the Wine runner.
function(kv_test name)
  cmake_parse_arguments(A "SERIAL;NOMAIN" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  kv_warnings(${name})
  if(A_NOMAIN)
    target_link_libraries(${name} PRIVATE ${A_LIBS} gtest gmock)
  else()
    target_link_libraries(${name} PRIVATE ${A_LIBS} gtest_main gmock)
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  set(props LABELS "${A_LABEL}" TIMEOUT ${A_TIMEOUT})
  if(A_SERIAL)
    # Cases that need the desktop's focus or foreground take it one at a time.
    list(APPEND props RESOURCE_LOCK desktop)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    TEST_PREFIX "${name}." PROPERTIES ${props})
endfunction()

# kv_bench(NAME SOURCES ... [LIBS ...]): a benchmark exe run by `make bench`.
function(kv_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  kv_warnings(${name})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  set_property(GLOBAL APPEND PROPERTY KV_BENCHES ${name})
endfunction()
