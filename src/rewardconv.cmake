# korvane_rewardconv: reward conversion. Sells a wallet's matured staking
# rewards: the KrvDEX order-book relay client and its offers, the covenant
# fill plan, the settings and journal files, the conversion gates, the pass
# and its scheduler (wallet/rewardconv/), and the reward commands
# (wallet/rpc/reward*.cpp, handed to the wallet's command table at
# start-up). Above the wallet, its commands' shared readers (the staking-reward list, covenant scripts) and the HTTP
# client; node start-up links it to start the scheduler.
file(GLOB KORVANE_REWARDCONV_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/wallet/rewardconv/*.cpp
     ${CMAKE_CURRENT_LIST_DIR}/wallet/rpc/reward*.cpp)
add_library(korvane_rewardconv STATIC ${KORVANE_REWARDCONV_SOURCES})
target_include_directories(korvane_rewardconv PUBLIC ${KORVANE_SRC_DIR})
target_link_libraries(korvane_rewardconv PUBLIC korvane_walletrpc korvane_wallet korvane_httpclient korvane_net korvane_assets korvane_univalue korvane_util)

# Tests: src/test/rewardconv/*.cpp on real wallet files in temporary
# directories, with the relay double on 127.0.0.1.
if(KORVANE_BUILD_TESTS)
  # The relay double with its maker (also korvane-fakerelay, testprograms.cmake).
  add_library(korvane_testrelay STATIC ${CMAKE_CURRENT_LIST_DIR}/test/util/http/fake_relay.cpp)
  target_include_directories(korvane_testrelay PUBLIC ${KORVANE_SRC_DIR})
  target_link_libraries(korvane_testrelay PUBLIC korvane_testnet korvane_keys korvane_consensus korvane_univalue korvane_util)
  file(GLOB KORVANE_REWARDCONV_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test/rewardconv/*.cpp)
  if(KORVANE_REWARDCONV_TEST_SOURCES)
    korvane_add_test(test_rewardconv SOURCES ${KORVANE_REWARDCONV_TEST_SOURCES} ${CMAKE_CURRENT_LIST_DIR}/test/wallet/main_env.cpp
                     LIBS korvane_rewardconv korvane_nodeinterfaces korvane_rpcmining korvane_validation korvane_testchain korvane_testhttp
                          korvane_testrelay)
  endif()
endif()
