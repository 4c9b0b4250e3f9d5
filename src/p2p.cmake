# korvane_p2p: the peer-to-peer protocol: the peer manager
# (net_processing*.cpp), Bloom filters and the merkle blocks built from
# them, and compact-block reconstruction from the pool (bloom*.cpp,
# merkleblock_filter*.cpp, blockencodings*.cpp). The merkle tree and the
# wire records sit lower, with the data primitives. The peer manager sits
# above the connection manager, the block producer (whose committee
# handlers it calls) and the block filter index (whose filters it serves).
file(GLOB KORVANE_P2P_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/bloom*.cpp
  ${CMAKE_CURRENT_LIST_DIR}/merkleblock_filter*.cpp
  ${CMAKE_CURRENT_LIST_DIR}/blockencodings*.cpp
  ${CMAKE_CURRENT_LIST_DIR}/net_processing*.cpp)

add_library(korvane_p2p STATIC ${KORVANE_P2P_SOURCES})
target_include_directories(korvane_p2p PUBLIC ${KORVANE_SRC_DIR})
target_link_libraries(korvane_p2p PUBLIC korvane_index korvane_production korvane_connman korvane_txrelay korvane_addrman korvane_validation korvane_mempool korvane_script korvane_chainparams korvane_consensus
                      korvane_common korvane_util)

# Tests: src/test/p2p/*.cpp, over a real pool holding the generated chain's
# transactions.
file(GLOB KORVANE_P2P_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test/p2p/*.cpp)
if(KORVANE_P2P_TEST_SOURCES)
  korvane_add_test(test_p2p SOURCES ${KORVANE_P2P_TEST_SOURCES} LIBS korvane_p2p korvane_testchain)
endif()

# The peer manager's tests, one node per process: handler tables driving it
# pass by pass over loopback connections (src/test/peerman/), and the
# end-to-end runs with the connection manager's threads (src/test/peersync/).
file(GLOB KORVANE_PEERMAN_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test/peerman/*.cpp)
if(KORVANE_PEERMAN_TEST_SOURCES)
  korvane_add_test(test_peerman SOURCES ${KORVANE_PEERMAN_TEST_SOURCES} LIBS korvane_p2p korvane_testchain korvane_testnet)
endif()
file(GLOB KORVANE_PEERSYNC_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test/peersync/*.cpp)
if(KORVANE_PEERSYNC_TEST_SOURCES)
  korvane_add_test(test_peersync SOURCES ${KORVANE_PEERSYNC_TEST_SOURCES} LIBS korvane_p2p korvane_testchain korvane_testnet)
endif()
