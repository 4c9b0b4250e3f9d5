# korvane_simplicity: the Simplicity interpreter: the bit
# stream, program decoding, Merkle roots, type inference (simplicity/) and
# this chain's jet table and environments (simplicity/quillon/).
file(GLOB KORVANE_SIMPLICITY_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/simplicity/*.cpp
  ${CMAKE_CURRENT_LIST_DIR}/simplicity/quillon/*.cpp)

add_library(korvane_simplicity STATIC ${KORVANE_SIMPLICITY_SOURCES})
target_include_directories(korvane_simplicity PUBLIC ${KORVANE_SRC_DIR})
target_link_libraries(korvane_simplicity PUBLIC korvane_script korvane_crypto korvane_util)

# The point multiplication tables are generated from G at build time by a
# small program over the interpreter's own curve arithmetic.
add_executable(korvane_gen_curve_tables ${CMAKE_CURRENT_LIST_DIR}/simplicity/gen/gen_curve_tables.cpp ${CMAKE_CURRENT_LIST_DIR}/simplicity/curve_group.cpp)
target_include_directories(korvane_gen_curve_tables PRIVATE ${KORVANE_SRC_DIR})
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/simplicity_curve_tables.cpp
  COMMAND korvane_gen_curve_tables ${CMAKE_CURRENT_BINARY_DIR}/simplicity_curve_tables.cpp
  DEPENDS korvane_gen_curve_tables VERBATIM)
target_sources(korvane_simplicity PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/simplicity_curve_tables.cpp)

# Tests of this layer: src/test/simplicity/*.cpp
file(GLOB KORVANE_SIMPLICITY_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test/simplicity/*.cpp)
if(KORVANE_SIMPLICITY_TEST_SOURCES)
  korvane_add_test(test_simplicity SOURCES ${KORVANE_SIMPLICITY_TEST_SOURCES} LIBS korvane_simplicity korvane_chainparams secp256k1)
  # Without the shared precompiled header: the test's program writer has a
  # BitWriter of its own, and the header would bring in the one of streams.h.
  if(TARGET test_simplicity)
    set_target_properties(test_simplicity PROPERTIES KORVANE_NO_PCH ON)
  endif()
endif()
