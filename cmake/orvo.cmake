# Shared build helpers for both builds.

# Third-party libraries. On host they come from Debian's packages; the
# mingw-w64 build uses the same headers (fmt, json), compiles fmt's library
# from them once, and builds GoogleTest from Debian's source package.
if(ORVO_WINDOWS)
  # Programs carry the C++ runtime inside, so orvo.exe runs with no DLL beside
  # it. A program that loads Qt's DLLs shares their runtime DLLs instead (one
  # C++ runtime per process): orvo_deploy_qt() marks it ORVO_SHARED_RUNTIME.
  add_link_options("$<$<AND:$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>,$<NOT:$<BOOL:$<TARGET_PROPERTY:ORVO_SHARED_RUNTIME>>>>:-static;-static-libgcc;-static-libstdc++>")
  # Build folders configured before this policy hold it in the global flags.
  if(CMAKE_EXE_LINKER_FLAGS STREQUAL "-static -static-libgcc -static-libstdc++")
    set(CMAKE_EXE_LINKER_FLAGS "" CACHE STRING "Flags used by the linker." FORCE)
  endif()

  set(ORVO_THIRDPARTY_INCLUDE ${CMAKE_BINARY_DIR}/thirdparty-include)
  file(MAKE_DIRECTORY ${ORVO_THIRDPARTY_INCLUDE})
  foreach(dir fmt nlohmann)
    if(NOT EXISTS ${ORVO_THIRDPARTY_INCLUDE}/${dir})
      file(CREATE_LINK /usr/include/${dir} ${ORVO_THIRDPARTY_INCLUDE}/${dir} SYMBOLIC)
    endif()
  endforeach()
  # fmt's formatting core compiled once, as Debian's library is on host.
  add_library(orvo_fmt STATIC ${PROJECT_SOURCE_DIR}/cmake/fmt_library.cpp)
  target_include_directories(orvo_fmt SYSTEM PUBLIC ${ORVO_THIRDPARTY_INCLUDE})
  add_library(orvo_thirdparty INTERFACE)
  target_include_directories(orvo_thirdparty SYSTEM INTERFACE ${ORVO_THIRDPARTY_INCLUDE})
  target_link_libraries(orvo_thirdparty INTERFACE orvo_fmt)
  target_compile_definitions(orvo_thirdparty INTERFACE
                             UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  set(ORVO_GTEST_LIBS GTest::gtest GTest::gmock)
  if(NOT TARGET GTest::gtest)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gmock ALIAS gmock)
  endif()
else()
  find_package(fmt REQUIRED)
  find_package(nlohmann_json REQUIRED)
  find_package(GTest REQUIRED)
  find_package(Threads REQUIRED)
  find_package(OpenSSL REQUIRED COMPONENTS Crypto)
  if(ORVO_BENCHMARKS)
    find_package(benchmark REQUIRED)
  endif()
  add_library(orvo_thirdparty INTERFACE)
  target_link_libraries(orvo_thirdparty INTERFACE fmt::fmt nlohmann_json::nlohmann_json Threads::Threads)
  set(ORVO_GTEST_LIBS GTest::gtest GTest::gmock)
endif()

# Build cost. Most of a build is the compiler reading the same third-party
# headers (the standard library, fmt, nlohmann/json, GoogleTest, Qt) in every
# source file, and a test binary's sources are many small files over the same
# headers. So those headers are precompiled once per build and kind of target
# (libraries, tests), and the sources of each library, test binary and the
# compiled QML compile in batches. (CMake passes -Winvalid-pch with a
# precompiled header, so one the compiler cannot use shows as a warning.)
option(ORVO_PCH "Precompile the third-party headers" ON)
option(ORVO_UNITY "Compile the sources of each library, test binary and the compiled QML in batches (unity build)" ON)
set(ORVO_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per batch of a unity build")

set(ORVO_PCH_HEADERS
  <algorithm> <array> <atomic> <chrono> <cstdint> <cstring> <deque> <filesystem> <functional>
  <map> <memory> <mutex> <optional> <set> <span> <string> <string_view> <thread> <unordered_map>
  <utility> <variant> <vector> <fmt/format.h> <nlohmann/json.hpp>)
set(ORVO_PCH_TEST_HEADERS ${ORVO_PCH_HEADERS} <gtest/gtest.h> <gmock/gmock.h>)

# The precompiled headers' owners: each consumer reuses one of them, so it is
# compiled once. Reuse needs the same compile flags, which every library (and
# every test) of one build shares; macros a consumer adds (Qt's, a program
# path) are not used by these headers, which is what the compiler checks.
# The owners' stub sources are written only when their text changes: a new
# time stamp on every configure would rebuild the headers and all their users.
if(ORVO_PCH AND NOT ORVO_FUZZ)
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/orvo_pch_stub.cpp
       CONTENT "// Owns the shared precompiled header.\n")
  add_library(orvo_pch_lib STATIC ${CMAKE_BINARY_DIR}/orvo_pch_stub.cpp)
  target_link_libraries(orvo_pch_lib PRIVATE orvo_thirdparty)
  target_precompile_headers(orvo_pch_lib PRIVATE ${ORVO_PCH_HEADERS})
  # The tests' owner is a program, position-independent as every test is
  # (a test that links Qt must be, and the header must match its users).
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/orvo_pch_test_stub.cpp
       CONTENT "// Owns the tests' precompiled header.\nint main() { return 0; }\n")
  add_executable(orvo_pch_test EXCLUDE_FROM_ALL ${CMAKE_BINARY_DIR}/orvo_pch_test_stub.cpp)
  set_target_properties(orvo_pch_test PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_link_libraries(orvo_pch_test PRIVATE orvo_thirdparty ${ORVO_GTEST_LIBS})
  target_precompile_headers(orvo_pch_test PRIVATE ${ORVO_PCH_TEST_HEADERS})
endif()

# orvo_use_pch(target lib|test): the target's C++ sources take that shared header.
function(orvo_use_pch target kind)
  if(TARGET orvo_pch_${kind})
    target_precompile_headers(${target} REUSE_FROM orvo_pch_${kind})
  endif()
endfunction()

# orvo_add_library(name SOURCES ... [WIN32_SOURCES ...] [HOST_SOURCES ...] [DEPS ...] [WIN32_LIBS ...])
function(orvo_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;WIN32_SOURCES;HOST_SOURCES;DEPS;WIN32_LIBS;HOST_LIBS" ${ARGN})
  set(srcs ${ARG_SOURCES})
  if(ORVO_WINDOWS)
    list(APPEND srcs ${ARG_WIN32_SOURCES})
  else()
    list(APPEND srcs ${ARG_HOST_SOURCES})
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC orvo_thirdparty ${ARG_DEPS})
  orvo_use_pch(${name} lib)
  if(ORVO_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ORVO_UNITY_BATCH_SIZE})
  endif()
  if(ORVO_WINDOWS)
    target_link_libraries(${name} PUBLIC ${ARG_WIN32_LIBS})
  else()
    target_link_libraries(${name} PUBLIC ${ARG_HOST_LIBS})
  endif()
endfunction()

# A test that links Qt compiles with Qt's -fPIC, which the shared header was
# not made with: it goes without.
function(_orvo_test_pch name)
  get_target_property(links ${name} LINK_LIBRARIES)
  foreach(link IN LISTS links)
    if(link MATCHES "^(orvo_ui|Qt6::.*)$")
      return()
    endif()
  endforeach()
  orvo_use_pch(${name} test)
endfunction()

# orvo_add_test(name SOURCES ... [WIN32_SOURCES ...] [HOST_SOURCES ...] DEPS ... [HOST_DEPS ...]
#               [TIMEOUT s] [WIN32_LAUNCHER program] [OWN_PCH])
# OWN_PCH: the target precompiles headers of its own (or none) in place of
# the shared test header.
# One ctest entry per test binary: a Wine process start is expensive. A
# WIN32_LAUNCHER is a program that runs the Windows binary instead of the
# build's emulator (for example in a Wine prefix of its own).
function(orvo_add_test name)
  cmake_parse_arguments(ARG "OWN_PCH" "TIMEOUT;WIN32_LAUNCHER" "SOURCES;WIN32_SOURCES;HOST_SOURCES;DEPS;HOST_DEPS" ${ARGN})
  set(srcs ${ARG_SOURCES})
  if(ORVO_WINDOWS)
    list(APPEND srcs ${ARG_WIN32_SOURCES})
  else()
    list(APPEND srcs ${ARG_HOST_SOURCES})
  endif()
  if(NOT srcs OR ORVO_FUZZ)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} ${ORVO_GTEST_LIBS} orvo_test_main)
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  if(NOT ARG_OWN_PCH)
    # Once the folder has added what the test links.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL _orvo_test_pch [[${name}]])")
  endif()
  if(ORVO_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ORVO_UNITY_BATCH_SIZE})
  endif()
  if(NOT ORVO_WINDOWS)
    target_link_libraries(${name} PRIVATE ${ARG_HOST_DEPS})
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  if(ORVO_WINDOWS AND ARG_WIN32_LAUNCHER)
    add_test(NAME ${name} COMMAND ${ARG_WIN32_LAUNCHER} $<TARGET_FILE:${name}> --gtest_color=no)
  else()
    add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
endfunction()

# orvo_test_uses_desktop(test...): under Wine every test process shares one
# desktop and its X display: the pointer, low-level hooks, the cursor clip,
# the foreground and top-most windows. Windows tests that use any of them, or
# look at what is on the screen, take turns under this one lock (beside any
# lock of their own).
function(orvo_test_uses_desktop)
  if(NOT ORVO_WINDOWS)
    return()
  endif()
  foreach(test IN LISTS ARGN)
    if(TEST ${test})
      set_property(TEST ${test} APPEND PROPERTY RESOURCE_LOCK orvo_desktop)
    endif()
  endforeach()
endfunction()

# orvo_add_benchmark(name SOURCES ... DEPS ... [OWN_MAIN]): host only. The
# program ends with orvo::bench::run_benchmarks (common/benchmark_main.h):
# non-zero when a benchmark could not run or failed. OWN_MAIN: the sources
# have a main of their own, which calls it.
function(orvo_add_benchmark name)
  cmake_parse_arguments(ARG "OWN_MAIN" "" "SOURCES;DEPS" ${ARGN})
  if(ORVO_WINDOWS OR NOT ORVO_BENCHMARKS OR ORVO_FUZZ)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} orvo_benchmark_main benchmark::benchmark)
  if(NOT ARG_OWN_MAIN)
    target_link_libraries(${name} PRIVATE orvo_benchmark_entry)
  endif()
  set_property(GLOBAL APPEND PROPERTY ORVO_PROGRAMS ${name})
endfunction()

# orvo_add_benchmark_check(name BENCHMARK target [ARGS ...] [UNSET variable...]
#                          EXIT code [EXPECT regex]): a test of the plain host
# build that runs the benchmark program, without the UNSET environment
# variables, and expects its exit code and output. Labelled `benchmarks`:
# `ctest --preset host -L benchmarks` runs them after the programs' build.
function(orvo_add_benchmark_check name)
  cmake_parse_arguments(ARG "" "BENCHMARK;EXIT;EXPECT" "ARGS;UNSET" ${ARGN})
  if(NOT TARGET ${ARG_BENCHMARK})
    return()
  endif()
  set(unset)
  foreach(variable IN LISTS ARG_UNSET)
    list(APPEND unset --unset=${variable})
  endforeach()
  set(expect)
  if(DEFINED ARG_EXPECT)
    set(expect "-DEXPECT=${ARG_EXPECT}")
  endif()
  string(REPLACE ";" "$<SEMICOLON>" args "${ARG_ARGS}")
  add_test(NAME ${name}
           COMMAND ${CMAKE_COMMAND} -E env ${unset}
                   ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${ARG_BENCHMARK}> "-DARGS=${args}" -DEXIT=${ARG_EXIT}
                   ${expect} -P ${PROJECT_SOURCE_DIR}/cmake/expect_exit.cmake)
  set_tests_properties(${name} PROPERTIES LABELS benchmarks TIMEOUT 120)
endfunction()

# orvo_add_programs_target(): `orvo_programs` builds the programs and the
# benchmarks without the tests (the plain host build that CI compiles).
function(orvo_add_programs_target)
  get_property(programs GLOBAL PROPERTY ORVO_PROGRAMS)
  add_custom_target(orvo_programs)
  foreach(program orvo orvo_tray orvo_ui_scenes stream_host_standin ${programs})
    if(TARGET ${program})
      add_dependencies(orvo_programs ${program})
    endif()
  endforeach()
endfunction()
