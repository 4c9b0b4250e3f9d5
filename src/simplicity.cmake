# korvane_simplicity: the Simplicity interpreter (subsystem 9): the bit
# stream, program decoding, Merkle roots, type inference (simplicity/) and
# this chain's jet table and environments (simplicity/quillon/).
file(GLOB KORVANE_SIMPLICITY_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/simplicity/*.cpp
  ${CMAKE_CURRENT_LIST_DIR}/simplicity/quillon/*.cpp)

add_library(korvane_simplicity STATIC ${KORVANE_SIMPLICITY_SOURCES})
target_include_directories(korvane_simplicity PUBLIC ${KORVANE_SRC_DIR})
target_link_libraries(korvane_simplicity PUBLIC korvane_script korvane_crypto korvane_util)

# Tests of this layer: src/test/simplicity/*.cpp
file(GLOB KORVANE_SIMPLICITY_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test/simplicity/*.cpp)
if(KORVANE_SIMPLICITY_TEST_SOURCES)
  korvane_add_test(test_simplicity SOURCES ${KORVANE_SIMPLICITY_TEST_SOURCES} LIBS korvane_simplicity korvane_chainparams)
endif()
