# korvane_zmq: ZeroMQ publication of block and transaction events: the
# notifiers, their PUB sockets and the notification interface on the
# validation event bus (zmq/*.cpp). Above validation: the raw block
# notifier reads blocks under the chain-state lock.
file(GLOB KORVANE_ZMQ_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/zmq/*.cpp)

pkg_check_modules(LIBZMQ REQUIRED IMPORTED_TARGET GLOBAL libzmq)
add_library(korvane_zmq STATIC ${KORVANE_ZMQ_SOURCES})
target_include_directories(korvane_zmq PUBLIC ${KORVANE_SRC_DIR})
target_link_libraries(korvane_zmq PUBLIC korvane_rpc korvane_validation korvane_common korvane_util PkgConfig::LIBZMQ)

# Tests: src/test/zmq/*.cpp, a C++ subscriber on libzmq's SUB socket against
# the node's publishers over a real chain state.
file(GLOB KORVANE_ZMQ_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test/zmq/*.cpp)
if(KORVANE_ZMQ_TEST_SOURCES)
  korvane_add_test(test_zmq SOURCES ${KORVANE_ZMQ_TEST_SOURCES} LIBS korvane_zmq korvane_testchain korvane_testhttp)
endif()
