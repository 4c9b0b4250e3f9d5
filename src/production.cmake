# korvane_production: block production. Block templates (node/miner*.cpp:
# selection, header, anchor, coinbase, witness commitment, validity test),
# the node's proof-of-stake producer with its committee gossip
# (pos_producer*.cpp) and run-time control of the producer
# (node/pos_control*.cpp). Above validation and the anchoring state: a
# template asks anchoring for its anchor and validation for its verdict.
file(GLOB KORVANE_PRODUCTION_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/node/miner*.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pos_producer*.cpp
  ${CMAKE_CURRENT_LIST_DIR}/node/pos_control*.cpp)

if(KORVANE_PRODUCTION_SOURCES)
  add_library(korvane_production STATIC ${KORVANE_PRODUCTION_SOURCES})
  target_include_directories(korvane_production PUBLIC ${KORVANE_SRC_DIR})
  target_link_libraries(korvane_production PUBLIC korvane_anchorstate korvane_validation korvane_supervision korvane_mempool
                        korvane_signing korvane_pos korvane_bls korvane_chainparams korvane_common korvane_util)
endif()

# Tests: src/test/production/*.cpp, on the generated proof-of-stake chain over
# a real chain state in a temporary directory.
file(GLOB KORVANE_PRODUCTION_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test/production/*.cpp)
if(KORVANE_PRODUCTION_SOURCES AND KORVANE_PRODUCTION_TEST_SOURCES)
  korvane_add_test(test_production SOURCES ${KORVANE_PRODUCTION_TEST_SOURCES} LIBS korvane_production korvane_testchain korvane_testhttp)
endif()
