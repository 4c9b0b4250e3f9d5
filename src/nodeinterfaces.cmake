# korvane_nodeinterfaces: how the node meets what drives it: the node and
# chain interface objects with their notification proxy and RPC handlers
# (node/interfaces*.cpp), transaction broadcast and lookup
# (node/transaction*.cpp) and the headless UI handlers (noui.cpp). Above
# production (staker keys) and validation; below start-up.
file(GLOB KORVANE_NODEINTERFACES_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/node/interfaces*.cpp
  ${CMAKE_CURRENT_LIST_DIR}/node/transaction*.cpp
  ${CMAKE_CURRENT_LIST_DIR}/noui.cpp)

add_library(korvane_nodeinterfaces STATIC ${KORVANE_NODEINTERFACES_SOURCES})
target_include_directories(korvane_nodeinterfaces PUBLIC ${KORVANE_SRC_DIR})
target_link_libraries(korvane_nodeinterfaces PUBLIC korvane_rpc korvane_nodecontext korvane_index korvane_production korvane_anchorstate korvane_validation korvane_mempool
                      korvane_assets korvane_common korvane_util)

# Tests: src/test/interfaces/*.cpp, over a real chain state, mempool and event
# bus in a temporary data directory.
file(GLOB KORVANE_NODEINTERFACES_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test/interfaces/*.cpp)
if(KORVANE_NODEINTERFACES_TEST_SOURCES)
  korvane_add_test(test_nodeinterfaces SOURCES ${KORVANE_NODEINTERFACES_TEST_SOURCES}
                   LIBS korvane_nodeinterfaces korvane_testchain korvane_testhttp)
endif()
