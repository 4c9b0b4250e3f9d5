# korvane_rpcnet: the network and utility commands of the node's command
# table (rpc/net*, rpc/misc*). Above the RPC framework, the connection and
# peer managers, the block indexes and the asset directory, reached through
# the request's node context.
file(GLOB KORVANE_RPCNET_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/rpc/net*.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rpc/misc*.cpp)
add_library(korvane_rpcnet STATIC ${KORVANE_RPCNET_SOURCES})
target_include_directories(korvane_rpcnet PUBLIC ${KORVANE_SRC_DIR})
target_link_libraries(korvane_rpcnet PUBLIC korvane_rpc korvane_index korvane_nodecontext korvane_assets korvane_signing
                      korvane_chainparams korvane_common korvane_univalue korvane_util)

if(KORVANE_BUILD_TESTS)
  file(GLOB KORVANE_RPCNET_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test/rpcnet/*.cpp)
  if(KORVANE_RPCNET_TEST_SOURCES)
    korvane_add_test(test_rpcnet SOURCES ${KORVANE_RPCNET_TEST_SOURCES} LIBS korvane_rpcnet korvane_testrpc korvane_testchain korvane_testnet)
  endif()
endif()
