# korvane_rpcchain: the blockchain commands (rpc/blockchain*, rpc/mempool):
# the chain, block, header, mempool and unspent-output queries, chain
# control, the waits and the snapshot dump, and the block, header and
# mempool JSON that REST shares. Above the RPC framework, the indexes and
# the chain state.
file(GLOB KORVANE_RPCCHAIN_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/rpc/blockchain*.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rpc/mempool*.cpp)
add_library(korvane_rpcchain STATIC ${KORVANE_RPCCHAIN_SOURCES})
target_include_directories(korvane_rpcchain PUBLIC ${KORVANE_SRC_DIR})
target_link_libraries(korvane_rpcchain PUBLIC korvane_rpc korvane_index korvane_anchorstate korvane_nodecontext korvane_validation
                      korvane_mempool korvane_util)

# Tests live with the RPC framework's (src/test/rpc/blockchain_*), in
# test_rpc: REST, which links this library, is tested there too.
