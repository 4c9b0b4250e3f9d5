# korvane_rpcrawtx: the raw-transaction commands (rpc/rawtransaction*):
# decoding a client's hex, the fee ceiling and the broadcast through the
# node's interfaces. Above the RPC framework and the node interfaces.
file(GLOB KORVANE_RPCRAWTX_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/rpc/rawtransaction*.cpp)
add_library(korvane_rpcrawtx STATIC ${KORVANE_RPCRAWTX_SOURCES})
target_include_directories(korvane_rpcrawtx PUBLIC ${KORVANE_SRC_DIR})
target_link_libraries(korvane_rpcrawtx PUBLIC korvane_nodeinterfaces korvane_index korvane_rpc korvane_psbtanalysis korvane_mempool korvane_common korvane_univalue korvane_util)

# Tests: src/test/rpcrawtx/*.cpp, through the command table over a real
# chain state, mempool and event bus in a temporary data directory.
if(KORVANE_BUILD_TESTS)
  file(GLOB KORVANE_RPCRAWTX_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test/rpcrawtx/*.cpp)
  if(KORVANE_RPCRAWTX_TEST_SOURCES)
    korvane_add_test(test_rpcrawtx SOURCES ${KORVANE_RPCRAWTX_TEST_SOURCES} LIBS korvane_rpcrawtx korvane_testrpc korvane_testchain)
  endif()
endif()
