# korvane_rpcmining: the mining and block-production commands (rpc/mining*):
# block templates and submission for both block kinds, mining information,
# fee estimates and prioritisation, test-chain generation, signed-block
# proposals and their compact sketches, proof-of-stake blocks on demand, the
# aggregate-committee flow and the VRF, BLS and MuSig2 commands. Above the
# RPC framework, block production, compact-block reconstruction and the
# connection manager.
file(GLOB KORVANE_RPCMINING_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/rpc/mining*.cpp)
add_library(korvane_rpcmining STATIC ${KORVANE_RPCMINING_SOURCES})
target_include_directories(korvane_rpcmining PUBLIC ${KORVANE_SRC_DIR})
target_link_libraries(korvane_rpcmining PUBLIC korvane_rpcchain korvane_rpc korvane_production korvane_p2p korvane_connman korvane_nodecontext
                      korvane_validation korvane_mempool korvane_assets korvane_signing korvane_pos korvane_bls
                      korvane_chainparams korvane_common korvane_util)

# Tests: src/test/rpc/mining/*.cpp, through the real command table over a
# real chain state (regtest and the proof-of-stake test chain) and pool.
file(GLOB KORVANE_RPCMINING_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test/rpc/mining/*.cpp)
if(KORVANE_RPCMINING_TEST_SOURCES AND TARGET korvane_testrpc)
  korvane_add_test(test_rpcmining SOURCES ${KORVANE_RPCMINING_TEST_SOURCES}
                   LIBS korvane_rpcmining korvane_testrpc korvane_testchain korvane_testhttp)
endif()
