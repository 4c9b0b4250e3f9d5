# korvane_testchain (test-only): the generated regtest chain that storage,
# validation and benchmark code replays (src/test/util/chain/). It signs with
# the signing layer and checks its own blocks with the validation layer.
file(GLOB KORVANE_TESTCHAIN_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test/util/chain/*.cpp)
if(KORVANE_TESTCHAIN_SOURCES AND (KORVANE_BUILD_TESTS OR KORVANE_BUILD_BENCH))
  add_library(korvane_testchain STATIC ${KORVANE_TESTCHAIN_SOURCES})
  target_include_directories(korvane_testchain PUBLIC ${KORVANE_SRC_DIR})
  target_link_libraries(korvane_testchain PUBLIC korvane_validation korvane_signing)

  file(GLOB KORVANE_TESTCHAIN_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test/testchain/*.cpp)
  if(KORVANE_TESTCHAIN_TEST_SOURCES)
    korvane_add_test(test_testchain SOURCES ${KORVANE_TESTCHAIN_TEST_SOURCES} LIBS korvane_testchain)
  endif()
endif()
