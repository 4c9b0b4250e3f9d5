# korvane_rpcnet: the network command file (rpc/net.cpp): the node's
# networking state and traffic over the connection manager, the local
# address table and the proxy table. Above the RPC framework and the node
# context.
add_library(korvane_rpcnet STATIC ${CMAKE_CURRENT_LIST_DIR}/rpc/net.cpp)
target_include_directories(korvane_rpcnet PUBLIC ${KORVANE_SRC_DIR})
target_link_libraries(korvane_rpcnet PUBLIC korvane_rpc korvane_nodecontext korvane_connman korvane_validation korvane_mempool
                      korvane_common korvane_util)

# Tests: src/test/rpcnet/*.cpp, through the command table with a real
# connection manager listening on 127.0.0.1.
file(GLOB KORVANE_RPCNET_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test/rpcnet/*.cpp)
if(KORVANE_RPCNET_TEST_SOURCES)
  korvane_add_test(test_rpcnet SOURCES ${KORVANE_RPCNET_TEST_SOURCES} LIBS korvane_rpcnet korvane_testrpc)
endif()
