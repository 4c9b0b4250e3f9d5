# korvane_util: the core utilities (the log, the formatter and the rest) and
# the thin OS layer. Sources are picked up by folder; top-level units are
# listed by name and added once they exist.
file(GLOB KORVANE_UTIL_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/util/*.cpp
  ${CMAKE_CURRENT_LIST_DIR}/logging/*.cpp
  ${CMAKE_CURRENT_LIST_DIR}/support/*.cpp
  ${CMAKE_CURRENT_LIST_DIR}/compat/*.cpp
  ${CMAKE_CURRENT_LIST_DIR}/interfaces/handler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/interfaces/init.cpp)
foreach(unit logging random scheduler shutdown timedata fs warnings clientversion tinyformat)
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/${unit}.cpp)
    list(APPEND KORVANE_UTIL_SOURCES ${CMAKE_CURRENT_LIST_DIR}/${unit}.cpp)
  endif()
endforeach()

if(KORVANE_UTIL_SOURCES)
  add_library(korvane_util STATIC ${KORVANE_UTIL_SOURCES})
else()
  add_library(korvane_util INTERFACE)
endif()
get_target_property(_korvane_util_type korvane_util TYPE)
if(_korvane_util_type STREQUAL "INTERFACE_LIBRARY")
  target_include_directories(korvane_util INTERFACE ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(korvane_util INTERFACE Threads::Threads)
else()
  target_include_directories(korvane_util PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(korvane_util PUBLIC Threads::Threads)
  # Source locations in log lines and assertions read "util/thread.cpp",
  # not the absolute path of the build machine, nor the path relative to the
  # build directory that the compiler cache passes.
  file(RELATIVE_PATH _korvane_src_from_build "${CMAKE_BINARY_DIR}" "${CMAKE_CURRENT_LIST_DIR}")
  target_compile_options(korvane_util PUBLIC "-fmacro-prefix-map=${CMAKE_CURRENT_LIST_DIR}/=" "-fmacro-prefix-map=${_korvane_src_from_build}/=")
  # The issue-tracker address that internal-check and corrupt-file messages name.
  set(KORVANE_URL_BUG_REPORTS "https://github.com/korvane/korvane/issues" CACHE STRING
      "Issue-tracker address named by internal-check and corrupt-file messages")
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/clientversion.cpp PROPERTIES
    COMPILE_DEFINITIONS "KORVANE_URL_BUG_REPORTS=\"${KORVANE_URL_BUG_REPORTS}\"")
  if(TARGET korvane_crypto)
    target_link_libraries(korvane_util PUBLIC korvane_crypto)
  endif()
  # URL decoding (util/url.cpp) uses libevent's URI decoder.
  pkg_check_modules(LIBEVENT REQUIRED IMPORTED_TARGET GLOBAL libevent)
  target_link_libraries(korvane_util PUBLIC PkgConfig::LIBEVENT)
endif()

# Tests of this layer: src/test/util/*.cpp
file(GLOB KORVANE_UTIL_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test/util/*.cpp)
# The test programs beside them are built by testprograms.cmake.
list(FILTER KORVANE_UTIL_TEST_SOURCES EXCLUDE REGEX "/test/util/(fake_parent_daemon|fake_relay_daemon|chain_tool(_[a-z]+)?)\\.cpp$")
if(KORVANE_UTIL_TEST_SOURCES)
  korvane_add_test(test_util SOURCES ${KORVANE_UTIL_TEST_SOURCES} LIBS korvane_util)
endif()
