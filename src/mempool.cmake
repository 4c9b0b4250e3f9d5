# korvane_mempool: the pool of unconfirmed transactions and its fee policy:
# pool entries and indexes, the coins view over the pool, size limits,
# expiry and upkeep after chain changes, the replacement rules and the fee
# estimator (txmempool*.cpp, policy/fees*.cpp, policy/rbf*.cpp). Acceptance
# into the pool reads the chain state and lives with validation; the
# standardness and fee-rate sources sit with the chain rules.
file(GLOB KORVANE_MEMPOOL_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/txmempool*.cpp
  ${CMAKE_CURRENT_LIST_DIR}/policy/fees*.cpp
  ${CMAKE_CURRENT_LIST_DIR}/policy/rbf*.cpp
  ${CMAKE_CURRENT_LIST_DIR}/node/mempool_persist*.cpp)

if(KORVANE_MEMPOOL_SOURCES)
  add_library(korvane_mempool STATIC ${KORVANE_MEMPOOL_SOURCES})
  target_include_directories(korvane_mempool PUBLIC ${KORVANE_SRC_DIR})
  target_link_libraries(korvane_mempool PUBLIC korvane_supervision korvane_txrules korvane_storage korvane_assets korvane_chainparams korvane_consensus
                        korvane_common korvane_util Boost::headers)
endif()

# Tests: src/test/mempool/*.cpp, over a real chain state on the generated chain.
file(GLOB KORVANE_MEMPOOL_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test/mempool/*.cpp)
if(KORVANE_MEMPOOL_SOURCES AND KORVANE_MEMPOOL_TEST_SOURCES)
  korvane_add_test(test_mempool SOURCES ${KORVANE_MEMPOOL_TEST_SOURCES} LIBS korvane_validation korvane_testchain korvane_testhttp)
endif()
