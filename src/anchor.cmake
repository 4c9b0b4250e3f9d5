# korvane_anchor: parent-chain anchoring, starting with the
# node's one channel to the parent-chain daemon, its JSON-RPC client
# (mainchainrpc) over libevent's HTTP client.
file(GLOB KORVANE_ANCHOR_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/mainchainrpc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/anchor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/anchor_choice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/anchor_escape.cpp
  ${CMAKE_CURRENT_LIST_DIR}/anchor_checkpoints.cpp)

add_library(korvane_anchor STATIC ${KORVANE_ANCHOR_SOURCES})
target_include_directories(korvane_anchor PUBLIC ${KORVANE_SRC_DIR})
target_link_libraries(korvane_anchor PUBLIC korvane_chainparams korvane_rpcrequest korvane_httpclient korvane_common korvane_univalue korvane_util)

# Tests: src/test/anchor/*.cpp against a parent-daemon stand-in on 127.0.0.1.
file(GLOB KORVANE_ANCHOR_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test/anchor/*.cpp)
if(KORVANE_ANCHOR_TEST_SOURCES)
  korvane_add_test(test_anchor SOURCES ${KORVANE_ANCHOR_TEST_SOURCES} LIBS korvane_anchor korvane_testhttp)
endif()
