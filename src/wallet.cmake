# korvane_wallet: the wallet. Its core: the wallet object with its
# transactions, ownership, key managers, confidential output data, flags,
# spends, address book, balances, mempool submission and the loaded-wallet
# list, reaching the node only through interfaces::Chain. Its storage: the
# records and the one batch they are written through, the loader, the store
# interface with format detection and the wallet-directory listing, and the
# SQLite and Berkeley DB stores. It links only layers below it (descriptors
# and signing, asset services, proof-of-stake scripts, chain parameters,
# keys, serialization, utilities) and the two database libraries; no node
# library links it.
file(GLOB KORVANE_WALLET_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/wallet/*.cpp)
# The start-up hook belongs to node start-up (init.cmake): it reaches the
# node context.
list(REMOVE_ITEM KORVANE_WALLET_SOURCES ${CMAKE_CURRENT_LIST_DIR}/wallet/init.cpp)

# SQLite 3 and Berkeley DB 5.3 (C++ interface) are required: no build without
# them (contrib/install-deps.sh installs both).
find_package(SQLite3 REQUIRED)
find_path(KORVANE_BDB_INCLUDE_DIR db_cxx.h PATH_SUFFIXES db5.3 REQUIRED)
find_library(KORVANE_BDB_CXX_LIBRARY NAMES db_cxx-5.3 db_cxx REQUIRED)

add_library(korvane_wallet STATIC ${KORVANE_WALLET_SOURCES})
target_include_directories(korvane_wallet PUBLIC ${KORVANE_SRC_DIR})
target_include_directories(korvane_wallet SYSTEM PUBLIC ${KORVANE_BDB_INCLUDE_DIR})
target_link_libraries(korvane_wallet PUBLIC korvane_signing korvane_mempool korvane_assets korvane_pos korvane_chainparams
  korvane_keys korvane_consensus korvane_common korvane_util SQLite::SQLite3 ${KORVANE_BDB_CXX_LIBRARY})
# The address describers use the RPC layer's destination descriptions.
target_link_libraries(korvane_wallet PUBLIC korvane_rpc)

# Tests of this layer: src/test/wallet/*.cpp on real files in temporary
# directories; test-only helpers for the later wallet layers in
# src/test/util/wallet/.
file(GLOB KORVANE_WALLET_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test/wallet/*.cpp)
if(KORVANE_WALLET_TEST_SOURCES)
  korvane_add_test(test_wallet SOURCES ${KORVANE_WALLET_TEST_SOURCES} LIBS korvane_wallet)
endif()

# Wallet code against a running node's components (chain state, pool): linked
# into this test only, never into korvane_wallet.
file(GLOB KORVANE_WALLET_NODE_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test/wallet/node/*.cpp)
if(KORVANE_WALLET_NODE_TEST_SOURCES AND KORVANE_BUILD_TESTS)
  # It shares the storage tests' process-wide set-up (signing context, regtest).
  korvane_add_test(test_wallet_node SOURCES ${KORVANE_WALLET_NODE_TEST_SOURCES} ${CMAKE_CURRENT_LIST_DIR}/test/wallet/main_env.cpp
                   LIBS korvane_wallet korvane_nodeinterfaces korvane_rpcmining korvane_validation korvane_testchain korvane_testhttp)
endif()
