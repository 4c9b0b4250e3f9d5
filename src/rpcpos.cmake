# korvane_rpcpos: the proof-of-stake, anchoring, sidechain and asset
# commands over RPC: finality and checkpoints, the stake schedule and this
# node's slots, stakers, pools, delegations and payout policies, the staking
# record scripts, producer start, anchor status and parent-call counts,
# sidechain facts, mempool congestion (rpc/pos*, rpc/sidechain*,
# rpc/anchor*, rpc/congestion*), the fee exchange-rate table and fee-asset
# facts (rpc/exchangerates*), supervised assets (rpc/supervision*) and
# enclave-asset accounts (rpc/valmora*). Above the RPC framework and the
# node services the commands read.
file(GLOB KORVANE_RPCPOS_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/rpc/pos*.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rpc/sidechain*.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rpc/anchor*.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rpc/congestion*.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rpc/exchangerates*.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rpc/supervision*.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rpc/valmora*.cpp)
add_library(korvane_rpcpos STATIC ${KORVANE_RPCPOS_SOURCES})
target_include_directories(korvane_rpcpos PUBLIC ${KORVANE_SRC_DIR})
target_link_libraries(korvane_rpcpos PUBLIC korvane_rpc korvane_production korvane_anchorstate korvane_validation
                      korvane_supervision korvane_mempool korvane_assets korvane_anchor korvane_pos korvane_nodecontext
                      korvane_chainparams korvane_common korvane_univalue korvane_util)

# The command tests sit with the other command tests (src/test/rpc/) and
# run in test_rpc, which reaches these commands through the table.
if(TARGET test_rpc)
  target_link_libraries(test_rpc PRIVATE korvane_rpcpos korvane_testhttp)
endif()
