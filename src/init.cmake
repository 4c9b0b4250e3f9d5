# korvane_init: node start-up and shutdown (init/*.cpp): the option table,
# the parameter passes, platform set-up, the data-directory lock, the
# ordered start-up of every node service, the background threads and
# shutdown, and the wallet's start-up hook (wallet/init.cpp, the only way
# start-up reaches the wallet). The top node layer: the daemon and the
# graphical program link it.
file(GLOB KORVANE_INIT_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/init/*.cpp)
# korvane-qt's init object reaches the wallet command table (above this
# layer): the program compiles it itself.
list(FILTER KORVANE_INIT_SOURCES EXCLUDE REGEX "/init/korvane-qt\\.cpp$")
list(APPEND KORVANE_INIT_SOURCES ${CMAKE_CURRENT_LIST_DIR}/wallet/init.cpp)
add_library(korvane_init STATIC ${KORVANE_INIT_SOURCES})
target_include_directories(korvane_init PUBLIC ${KORVANE_SRC_DIR})
target_link_libraries(korvane_init PUBLIC korvane_rpcrawtx korvane_rpcchain korvane_rpcpos korvane_rpcmining korvane_rpcnet korvane_rest korvane_nodeinterfaces korvane_zmq korvane_wallet korvane_rewardconv korvane_rpc korvane_nodecontext
                      korvane_index korvane_production korvane_anchorstate korvane_p2p korvane_validation korvane_connman
                      korvane_addrman korvane_mempool korvane_supervision korvane_assets korvane_anchor korvane_simplicity korvane_common korvane_util)

# Tests: src/test/init/*.cpp, over real databases in temporary data
# directories, a loopback stand-in of the parent daemon and korvaned itself.
file(GLOB KORVANE_INIT_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test/init/*.cpp)
if(KORVANE_INIT_TEST_SOURCES)
  korvane_add_test(test_init SOURCES ${KORVANE_INIT_TEST_SOURCES} LIBS korvane_init korvane_testchain korvane_testhttp korvane_testrpc)
  # The process tests run the daemon built beside them.
  if(TARGET test_init)
    add_dependencies(test_init korvaned)
  endif()
endif()
