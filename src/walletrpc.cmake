# korvane_walletrpc: the wallet's JSON-RPC commands (wallet/rpc/): the command
# table, the request functions every command starts with (which wallet, the
# shared checks, the fee-asset rules) and the commands themselves. Above the
# wallet and the RPC framework; the wallet loader registers the table's rows
# with the node.
file(GLOB KORVANE_WALLETRPC_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/wallet/rpc/*.cpp)
# The reward-conversion commands (wallet/rpc/reward*.cpp) build into the
# reward-conversion library above this one, which hands them to the table.
list(FILTER KORVANE_WALLETRPC_SOURCES EXCLUDE REGEX "/wallet/rpc/reward[^/]*\\.cpp$")
add_library(korvane_walletrpc STATIC ${KORVANE_WALLETRPC_SOURCES})
target_include_directories(korvane_walletrpc PUBLIC ${KORVANE_SRC_DIR})
target_link_libraries(korvane_walletrpc PUBLIC korvane_wallet korvane_rpcpos korvane_rpcrawtx korvane_rpc korvane_anchor korvane_assets korvane_common korvane_univalue korvane_util)

# Tests: src/test/walletrpc/*.cpp, every command called through a command
# table with a "/wallet/<name>" path and the wallet context in the request,
# on real wallet files in temporary directories over an in-process node.
if(KORVANE_BUILD_TESTS)
  file(GLOB KORVANE_WALLETRPC_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test/walletrpc/*.cpp)
  if(KORVANE_WALLETRPC_TEST_SOURCES)
    # The wallet tests' process-wide set-up (signing context, regtest) serves here too.
    korvane_add_test(test_walletrpc SOURCES ${KORVANE_WALLETRPC_TEST_SOURCES} ${CMAKE_CURRENT_LIST_DIR}/test/wallet/main_env.cpp
                     LIBS korvane_walletrpc korvane_nodeinterfaces korvane_rpcmining korvane_validation korvane_testchain
                          korvane_testrpc korvane_testhttp)
  endif()
endif()
