# korvane_add_test(<name> SOURCES <files...> LIBS <targets...>)
#
# Builds one GoogleTest executable and registers its cases with ctest.
# Test data is read from KORVANE_TEST_DATA_DIR (src/test/data) and the build
# tree is KORVANE_BUILD_DIR: src/test/util/test_paths.h, included first in
# every test source, names both; their values are compiled only into
# korvane_testpaths, so the other test objects do not depend on the folders.
set(KORVANE_TEST_PATHS_TEMPLATE "${CMAKE_CURRENT_LIST_DIR}/test_paths.cpp.in")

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
    target_compile_options(korvane_testpaths PUBLIC "SHELL:-include ${PROJECT_SOURCE_DIR}/src/test/util/test_paths.h")
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} korvane_testpaths GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  gtest_discover_tests(${name}
    WORKING_DIRECTORY "${PROJECT_BINARY_DIR}"
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 600)
endfunction()
