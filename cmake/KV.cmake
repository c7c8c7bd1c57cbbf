# Project-wide helpers: warnings, libraries, tests and benchmarks.
include(GoogleTest)
# The Wine session that the Wine tests of a ctest run share (the fixture wine_session).
include(${CMAKE_CURRENT_LIST_DIR}/WineSession.cmake)

# Windows 7 as the oldest target: the system calls the code uses are there.
add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601 NOMINMAX)

# A test program passes only when it says that it ran to its end with exit code 0, the last line
# its main routine writes (TestProgramEnd.h): CTest would otherwise take the exit code alone, and
# under Wine a program ended from outside (its session stopped under it) exits with code 0. Wine's
# report of a crash fails it whatever the output holds besides (a crash as the program exits,
# after that line, or in a child program that writes to the same output).
set(KV_TEST_PASSED "kv_test: the program ran to its end with exit code 0")
set(KV_TEST_CRASHED "wine: Unhandled")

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

# kv_test(NAME LABEL label SOURCES ... [LIBS ...] [SERIAL] [NOMAIN] [TIMEOUT s] [FIXTURES name]):
# a GoogleTest exe whose cases CTest lists at test time (never at build time: the exe only
# runs under Wine) and runs one by one through the Wine runner, in the session of the fixture
# wine_session. Its main routine (kv_test_main) starts the units before the tests and stops them
# after; a NOMAIN test brings its own.
function(kv_test name)
  cmake_parse_arguments(A "SERIAL;NOMAIN" "LABEL;TIMEOUT;FIXTURES" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  kv_warnings(${name})
  if(A_NOMAIN)
    target_link_libraries(${name} PRIVATE ${A_LIBS} gtest gmock)
  else()
    target_link_libraries(${name} PRIVATE ${A_LIBS} kv_test_main gmock)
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
  # Every case requires the fixture wine_session, and those that a set-up test (add_test ...
  # FIXTURES_SETUP name) provides, and passes only as a program that ran to its end (see
  # KV_TEST_PASSED). A property given to gtest_discover_tests cannot hold a list, so a file that
  # CTest reads after the cases are listed (gtest's file names them in ${name}_TESTS) gives them
  # these properties.
  set(fixtures ${KV_WINE_SESSION_FIXTURE} ${A_FIXTURES})
  set(properties_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
  file(WRITE ${properties_file}
    "if(${name}_TESTS)\n"
    "  set_tests_properties(\${${name}_TESTS} PROPERTIES FIXTURES_REQUIRED \"${fixtures}\"\n"
    "    PASS_REGULAR_EXPRESSION \"${KV_TEST_PASSED}\" FAIL_REGULAR_EXPRESSION \"${KV_TEST_CRASHED}\")\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${properties_file})
endfunction()

# kv_bench(NAME SOURCES ... [LIBS ...]): a benchmark exe run by `make bench`.
function(kv_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  kv_warnings(${name})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  set_property(GLOBAL APPEND PROPERTY KV_BENCHES ${name})
endfunction()

# The form compiler (tools/formc) runs on the build machine: a native build of the class
# library's own form-stream sources with the host's C++ compiler, so making the form resources
# needs no Windows program.
find_program(KV_HOST_CXX NAMES c++ g++ clang++ REQUIRED)
set(KV_FORMC ${CMAKE_BINARY_DIR}/host/formc)
set(kv_formc_sources
  ${CMAKE_SOURCE_DIR}/tools/formc/formc.cpp
  ${CMAKE_SOURCE_DIR}/src/classlib/ClassesFiler.cpp
  ${CMAKE_SOURCE_DIR}/src/classlib/ClassesFormText.cpp)
add_custom_command(OUTPUT ${KV_FORMC}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/host
  COMMAND ${KV_HOST_CXX} -std=c++20 -O2 -Wall -Wextra -Werror -I${CMAKE_SOURCE_DIR}/src/classlib
          ${kv_formc_sources} -o ${KV_FORMC}
  DEPENDS ${kv_formc_sources} ${CMAKE_SOURCE_DIR}/src/classlib/ClassesFiler.h
  COMMENT "Building the native form compiler")
add_custom_target(kv_formc DEPENDS ${KV_FORMC})

# kv_form_resources(TARGET FORMS form.dfm ...): compiles each form text to its binary stream
# and links it into TARGET as an RCDATA resource named after the form's class.
function(kv_form_resources target)
  cmake_parse_arguments(A "" "" "FORMS" ${ARGN})
  foreach(form ${A_FORMS})
    get_filename_component(abs ${form} ABSOLUTE)
    get_filename_component(stem ${form} NAME_WE)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/forms/${target})
    file(MAKE_DIRECTORY ${out})
    add_custom_command(OUTPUT ${out}/${stem}.bin ${out}/${stem}.rc
      COMMAND ${KV_FORMC} ${abs} ${out}/${stem}.bin ${out}/${stem}.rc
      DEPENDS ${abs} ${KV_FORMC} kv_formc
      COMMENT "Compiling form ${stem}")
    set_source_files_properties(${out}/${stem}.rc PROPERTIES GENERATED TRUE OBJECT_DEPENDS ${out}/${stem}.bin)
    target_sources(${target} PRIVATE ${out}/${stem}.rc)
  endforeach()
  add_dependencies(${target} kv_formc)
endfunction()

# The product's skin is made on the build machine as well: tools/skingen, built natively like
# the form compiler, draws every image of the skin, checks the skin files (src/browser/Skin)
# against those images and against what the controls ask for, and writes the whole folder
# "Skin" into the folder of the exes, with a picture of the look (skin-preview.png, not
# shipped) in the build folder. Nothing binary is kept in the source tree.
set(kv_skingen_dir ${CMAKE_SOURCE_DIR}/tools/skingen)
set(kv_skingen_sources
  ${kv_skingen_dir}/skingen.cpp ${kv_skingen_dir}/SkinCanvas.cpp ${kv_skingen_dir}/ImageFiles.cpp
  ${kv_skingen_dir}/SkinArt.cpp ${kv_skingen_dir}/SkinModel.cpp ${kv_skingen_dir}/SkinPreview.cpp)
set(kv_skingen_headers
  ${kv_skingen_dir}/SkinCanvas.h ${kv_skingen_dir}/ImageFiles.h ${kv_skingen_dir}/SkinArt.h
  ${kv_skingen_dir}/SkinModel.h ${kv_skingen_dir}/SkinPreview.h)
set(KV_SKINGEN ${CMAKE_BINARY_DIR}/host/skingen)
add_custom_command(OUTPUT ${KV_SKINGEN}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/host
  COMMAND ${KV_HOST_CXX} -std=c++20 -O2 -Wall -Wextra -Werror ${kv_skingen_sources} -o ${KV_SKINGEN}
  DEPENDS ${kv_skingen_sources} ${kv_skingen_headers}
  COMMENT "Building the native skin generator")

set(KV_SKIN_SOURCE ${CMAKE_SOURCE_DIR}/src/browser/Skin)
set(KV_SKIN_FOLDER ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/Skin)
file(GLOB_RECURSE kv_skin_files CONFIGURE_DEPENDS ${KV_SKIN_SOURCE}/*)
set(kv_skin_stamp ${CMAKE_BINARY_DIR}/host/skin.stamp)
add_custom_command(OUTPUT ${kv_skin_stamp}
  COMMAND ${KV_SKINGEN} ${KV_SKIN_SOURCE} ${KV_SKIN_FOLDER} --preview ${CMAKE_BINARY_DIR}/skin-preview.png
  COMMAND ${CMAKE_COMMAND} -E touch ${kv_skin_stamp}
  DEPENDS ${KV_SKINGEN} ${kv_skin_files}
  COMMENT "Drawing the product skin")
add_custom_target(kv_skin_folder DEPENDS ${kv_skin_stamp})

# kv_place_folder(TARGET MAKER FOLDER NAME): the exe finds FOLDER (made by the target MAKER) as
# the folder NAME beside it: its own copy when it is built into another folder than the other
# exes.
function(kv_place_folder target maker folder name)
  add_dependencies(${target} ${maker})
  get_target_property(dir ${target} RUNTIME_OUTPUT_DIRECTORY)
  if(NOT dir STREQUAL CMAKE_RUNTIME_OUTPUT_DIRECTORY)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy_directory ${folder} $<TARGET_FILE_DIR:${target}>/${name})
  endif()
endfunction()

# kv_skin(TARGET): the exe finds the product skin in the folder "Skin" beside it.
function(kv_skin target)
  kv_place_folder(${target} kv_skin_folder ${KV_SKIN_FOLDER} Skin)
endfunction()

# The product's language files (src/languages/Languages/*.dat) are copied into the folder
# "Languages" beside the exes: the program scans "Languages\*.dat" relative to the current
# directory, which is the program's folder when it is started from there.
set(KV_LANGUAGES_SOURCE ${CMAKE_SOURCE_DIR}/src/languages/Languages)
set(KV_LANGUAGES_FOLDER ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/Languages)
file(GLOB kv_language_files CONFIGURE_DEPENDS ${KV_LANGUAGES_SOURCE}/*.dat)
set(kv_languages_stamp ${CMAKE_BINARY_DIR}/host/languages.stamp)
add_custom_command(OUTPUT ${kv_languages_stamp}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${KV_LANGUAGES_FOLDER}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KV_LANGUAGES_FOLDER}
  COMMAND ${CMAKE_COMMAND} -E copy ${kv_language_files} ${KV_LANGUAGES_FOLDER}
  COMMAND ${CMAKE_COMMAND} -E touch ${kv_languages_stamp}
  DEPENDS ${kv_language_files}
  COMMENT "Copying the language files")
add_custom_target(kv_languages_folder DEPENDS ${kv_languages_stamp})

# kv_languages(TARGET): the exe finds the product's language files in the folder "Languages"
# beside it.
function(kv_languages target)
  kv_place_folder(${target} kv_languages_folder ${KV_LANGUAGES_FOLDER} Languages)
endfunction()
