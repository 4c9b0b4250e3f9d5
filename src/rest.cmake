# korvane_rest: the REST interface (rest). Above the RPC framework and the
# node services it reads: the blockchain commands' JSON (rpcchain), the
# node interfaces' transaction lookup and the block indexes.
add_library(korvane_rest STATIC ${CMAKE_CURRENT_LIST_DIR}/rest.cpp)
target_include_directories(korvane_rest PUBLIC ${KORVANE_SRC_DIR})
target_link_libraries(korvane_rest PUBLIC korvane_rpcchain korvane_nodeinterfaces korvane_index korvane_rpc korvane_nodecontext korvane_util)
