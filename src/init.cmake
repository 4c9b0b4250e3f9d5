# korvane_init: node start-up and shutdown (init/*.cpp): the option table,
# the parameter passes, platform set-up, the data-directory lock, the
# ordered start-up of every node service, the background threads and
# shutdown. The top node layer: the daemon and the graphical program link it.
file(GLOB KORVANE_INIT_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/init/*.cpp)
add_library(korvane_init STATIC ${KORVANE_INIT_SOURCES})
target_include_directories(korvane_init PUBLIC ${KORVANE_SRC_DIR})
target_link_libraries(korvane_init PUBLIC korvane_rpcrawtx korvane_rest korvane_nodeinterfaces korvane_zmq korvane_rpc korvane_nodecontext
                      korvane_index korvane_production korvane_anchorstate korvane_p2p korvane_validation korvane_connman
                      korvane_addrman korvane_mempool korvane_supervision korvane_assets korvane_anchor korvane_simplicity korvane_common korvane_util)

# Tests: src/test/init/*.cpp.
file(GLOB KORVANE_INIT_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test/init/*.cpp)
if(KORVANE_INIT_TEST_SOURCES)
  korvane_add_test(test_init SOURCES ${KORVANE_INIT_TEST_SOURCES} LIBS korvane_init korvane_testchain korvane_testhttp)
endif()
