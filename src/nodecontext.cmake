# korvane_nodecontext: the node context (node/context), the owner of every
# long-lived node service. Above every layer whose services it owns; the
# RPC framework and start-up build on it.
add_library(korvane_nodecontext STATIC ${CMAKE_CURRENT_LIST_DIR}/node/context.cpp)
target_include_directories(korvane_nodecontext PUBLIC ${KORVANE_SRC_DIR})
target_link_libraries(korvane_nodecontext PUBLIC korvane_connman korvane_addrman korvane_production korvane_validation korvane_mempool korvane_util)
