# korvane_rpcrequest: the JSON-RPC request objects and the RPC cookie files
# (rpc/request), shared by the node, the command-line client and the
# parent-daemon client.
add_library(korvane_rpcrequest STATIC ${CMAKE_CURRENT_LIST_DIR}/rpc/request.cpp)
target_include_directories(korvane_rpcrequest PUBLIC ${KORVANE_SRC_DIR})
target_link_libraries(korvane_rpcrequest PUBLIC korvane_common korvane_univalue korvane_util)
