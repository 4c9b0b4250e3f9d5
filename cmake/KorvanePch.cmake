# Precompiled headers for the heavy headers most sources share: the standard
# library's common parts, the JSON value type, serialization and streams, the
# transaction and block types, scripts, the block tree and the chain
# parameters (and GoogleTest for the test programs).
#
# One header is compiled per build and per kind of target, not per target:
#   korvane_pch_lib   for the static libraries (compiled position-independent)
#   korvane_pch_test  for the test programs (position-independent executables)
# and every eligible target reuses the one of its kind (REUSE_FROM). gcc
# takes a precompiled header only where the compilation defines every macro
# the header was made with, the same way, and no other macro that the header
# uses; the two providers therefore link only korvane_chainparams (and the
# test libraries), the lowest layer the headers belong to, so that every
# target above it defines a superset. Where gcc still refuses one (a target
# with a flag of its own, such as Qt's -fPIC on an executable), it reads the
# headers as text: such a target builds as before, only without the gain.
#
# Which targets join: korvane_precompile_layers() runs once, after every
# layer file is included (src/CMakeLists.txt), and takes each static or
# object library of the src/ folder, and each test program made by
# korvane_add_test, that links korvane_chainparams directly or through other
# layers. A new layer (src/<layer>.cmake, listed in src/CMakeLists.txt)
# therefore joins by itself once it links a layer at or above
# korvane_chainparams; layers below it stay without, so that none of them
# can use a header of a higher layer without including it (their builds
# would still succeed with a header the precompiled one brought in). To keep
# a target out, set its property KORVANE_NO_PCH to ON.
#
# The compiler cache: ccache keys a source that uses a precompiled header on
# the bytes of the .gch file, which gcc does not write reproducibly; a .gch
# that ccache itself restored is byte for byte the one it stored, so a second
# build (another clone, another folder) hits for the headers and then for
# every source. That needs the sloppiness set on the launcher in the top
# CMakeLists.txt and -fpch-preprocess (added here), and the headers named in
# angle brackets below, so that the generated cmake_pch.hxx holds no folder
# of the clone.
option(KORVANE_PCH "Precompile the heavy shared headers" ON)

set(KORVANE_PCH_HEADERS
  <algorithm> <array> <atomic> <chrono> <cstdint> <functional> <map> <memory> <mutex> <optional> <set>
  <span> <string> <string_view> <thread> <unordered_map> <utility> <vector>
  <univalue.h>
  <serialize.h> <streams.h> <uint256.h> <tinyformat.h>
  <primitives/transaction.h> <primitives/block.h>
  <script/script.h> <script/interpreter.h>
  <chain.h> <chainparams.h>)

# True in <out> when <target> links <dep>, directly or through other targets.
function(_korvane_links_to target dep out)
  set(seen "")
  set(todo ${target})
  while(todo)
    list(POP_FRONT todo t)
    if(t STREQUAL dep)
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
    if(NOT TARGET ${t} OR t IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(type ${t} TYPE)
    set(libs "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(own ${t} LINK_LIBRARIES)
      if(own)
        list(APPEND libs ${own})
      endif()
    endif()
    get_target_property(iface ${t} INTERFACE_LINK_LIBRARIES)
    if(iface)
      list(APPEND libs ${iface})
    endif()
    foreach(l ${libs})
      if(TARGET ${l})
        get_target_property(aliased ${l} ALIASED_TARGET)
        if(aliased)
          set(l ${aliased})
        endif()
        list(APPEND todo ${l})
      endif()
    endforeach()
  endwhile()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

function(korvane_precompile_layers)
  if(NOT KORVANE_PCH OR NOT TARGET korvane_chainparams)
    return()
  endif()
  set(src "${PROJECT_BINARY_DIR}/korvane_pch.cpp")
  if(NOT EXISTS "${src}")
    file(WRITE "${src}" "// The sources of the precompiled-header providers (cmake/KorvanePch.cmake).\n")
  endif()
  add_library(korvane_pch_lib STATIC "${src}")
  target_link_libraries(korvane_pch_lib PRIVATE korvane_chainparams)
  target_precompile_headers(korvane_pch_lib PRIVATE ${KORVANE_PCH_HEADERS})
  target_compile_options(korvane_pch_lib PRIVATE -fpch-preprocess)
  set_target_properties(korvane_pch_lib PROPERTIES EXCLUDE_FROM_ALL ON)

  get_property(tests GLOBAL PROPERTY KORVANE_TEST_TARGETS)
  if(tests)
    # A library, so that nothing waits for a link, compiled as the test
    # executables are (-fPIE, not a library's -fPIC: gcc refuses a
    # precompiled header made with the other).
    add_library(korvane_pch_test STATIC "${src}")
    set_target_properties(korvane_pch_test PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(korvane_pch_test PRIVATE -fPIE)
    target_link_libraries(korvane_pch_test PRIVATE korvane_chainparams korvane_testpaths GTest::gtest Threads::Threads)
    # The test-paths header opens every test source: it opens the
    # precompiled header instead of preceding it.
    target_precompile_headers(korvane_pch_test PRIVATE <test/util/test_paths.h> ${KORVANE_PCH_HEADERS} <gtest/gtest.h>)
    target_compile_options(korvane_pch_test PRIVATE -fpch-preprocess)
    set_target_properties(korvane_pch_test PROPERTIES KORVANE_PCH_TEST ON)
    korvane_test_compile_options(korvane_pch_test)
    set_target_properties(korvane_pch_test PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()

  get_property(targets DIRECTORY "${KORVANE_SRC_DIR}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${targets})
    if(t MATCHES "^korvane_pch_")
      continue()
    endif()
    get_target_property(no_pch ${t} KORVANE_NO_PCH)
    if(no_pch)
      continue()
    endif()
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "STATIC_LIBRARY" OR type STREQUAL "OBJECT_LIBRARY")
      set(provider korvane_pch_lib)
    elseif(type STREQUAL "EXECUTABLE" AND t IN_LIST tests)
      set(provider korvane_pch_test)
    else()
      continue()
    endif()
    _korvane_links_to(${t} korvane_chainparams linked)
    if(linked)
      target_precompile_headers(${t} REUSE_FROM ${provider})
      if(provider STREQUAL "korvane_pch_test")
        set_target_properties(${t} PROPERTIES KORVANE_PCH_TEST ON)
      endif()
      target_compile_options(${t} PRIVATE -fpch-preprocess)
    endif()
  endforeach()
endfunction()
