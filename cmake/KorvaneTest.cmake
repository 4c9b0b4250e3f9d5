# korvane_add_test(<name> SOURCES <files...> LIBS <targets...>)
#
# Builds one GoogleTest executable and registers its cases with ctest; the
# executable joins korvane_tested (below) and, above the chain-parameter
# layer, the shared precompiled header (cmake/KorvanePch.cmake).
# Test data is read from KORVANE_TEST_DATA_DIR (src/test/data) and the build
# tree is KORVANE_BUILD_DIR: src/test/util/test_paths.h, included first in
# every test source, names both; their values are compiled only into
# korvane_testpaths, so the other test objects do not depend on the folders.
set(KORVANE_TEST_PATHS_TEMPLATE "${CMAKE_CURRENT_LIST_DIR}/test_paths.cpp.in")

# The test programs' own sources compile at -O0 with line tables only: their
# run time is that of the layers they call, which keep the build type's
# optimization and debug information, while the optimizer over the
# GoogleTest macros makes the test sources most of a build's compile time
# (-O0 -g1 compiles them in two thirds of the time of -O1 -g1, and in a
# little over half of it under the sanitizers); a failure's trace still
# names file and line. A Debug build keeps -O0 -g.
function(korvane_test_compile_options target)
  target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-O0> $<$<NOT:$<CONFIG:Debug>>:-g1>)
endfunction()

function(korvane_add_test name)
  if(NOT KORVANE_BUILD_TESTS)
    return()
  endif()
  if(NOT TARGET korvane_testpaths)
    set(KORVANE_TEST_PATHS_DATA_DIR "${PROJECT_SOURCE_DIR}/src/test/data")
    set(KORVANE_TEST_PATHS_BUILD_DIR "${PROJECT_BINARY_DIR}")
    configure_file("${KORVANE_TEST_PATHS_TEMPLATE}" "${PROJECT_BINARY_DIR}/test_paths.cpp" @ONLY)
    add_library(korvane_testpaths STATIC "${PROJECT_BINARY_DIR}/test_paths.cpp")
    target_include_directories(korvane_testpaths PUBLIC "${PROJECT_SOURCE_DIR}/src")
    # A target with the test programs' precompiled header has this header
    # first in it (KORVANE_PCH_TEST, cmake/KorvanePch.cmake); gcc reads a
    # precompiled header only before any other.
    target_compile_options(korvane_testpaths PUBLIC
      "$<$<NOT:$<BOOL:$<TARGET_PROPERTY:KORVANE_PCH_TEST>>>:SHELL:-include ${PROJECT_SOURCE_DIR}/src/test/util/test_paths.h>")
    # The settings every test process makes before its first test
    # (src/test/process/test_process.cpp): an object library, so that its
    # object is in every test program whether or not a test refers to it.
    add_library(korvane_testprocess OBJECT "${PROJECT_SOURCE_DIR}/src/test/process/test_process.cpp")
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_property(GLOBAL APPEND PROPERTY KORVANE_TEST_TARGETS ${name})
  korvane_tests_run(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} korvane_testpaths korvane_testprocess GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  korvane_test_compile_options(${name})
  gtest_discover_tests(${name}
    WORKING_DIRECTORY "${PROJECT_BINARY_DIR}"
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 600)
endfunction()

# korvane_tests_run(<targets...>)
#
# Names programs that a registered test runs (the test programs themselves,
# the daemon and the tools the functional tests start, the stand-ins). The
# target korvane_tested builds exactly these: everything the tests run and
# nothing else (no benchmark, no program no test starts), so that a build
# made only to run the tests, such as CI's sanitizer build, compiles no more.
# A new layer's test programs join through korvane_add_test; a new program
# that a test starts (korvane-qt, say) calls this next to its add_test.
function(korvane_tests_run)
  if(KORVANE_BUILD_TESTS)
    set_property(GLOBAL APPEND PROPERTY KORVANE_TESTS_RUN ${ARGN})
  endif()
endfunction()

# Makes korvane_tested once every layer is configured (src/CMakeLists.txt).
function(korvane_add_tested_target)
  if(NOT KORVANE_BUILD_TESTS)
    return()
  endif()
  get_property(run GLOBAL PROPERTY KORVANE_TESTS_RUN)
  add_custom_target(korvane_tested)
  foreach(t ${run})
    if(TARGET ${t})
      add_dependencies(korvane_tested ${t})
    endif()
  endforeach()
endfunction()
