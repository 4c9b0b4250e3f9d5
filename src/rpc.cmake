# korvane_rpc: the HTTP server and the RPC framework. The command table and
# the server's own commands (rpc/server*), command descriptions, help and
# examples (rpc/util), the HTTP server and its work queue (httpserver),
# JSON-RPC over HTTP (httprpc), the text and JSON forms of amounts, scripts
# and transactions (core_*). REST has its own library (rest.cmake). Above the node context, which
# the handlers reach through the request's context.
file(GLOB KORVANE_RPC_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/rpc/server*.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rpc/util*.cpp
  ${CMAKE_CURRENT_LIST_DIR}/httpserver*.cpp
  ${CMAKE_CURRENT_LIST_DIR}/httprpc*.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core_*.cpp)
pkg_check_modules(LIBEVENT_PTHREADS REQUIRED IMPORTED_TARGET libevent_pthreads)
add_library(korvane_rpc STATIC ${KORVANE_RPC_SOURCES})
target_include_directories(korvane_rpc PUBLIC ${KORVANE_SRC_DIR})
target_link_libraries(korvane_rpc PUBLIC korvane_nodecontext korvane_net korvane_rpcrequest korvane_assets korvane_signing korvane_script korvane_chainparams
                      korvane_common korvane_univalue korvane_util PkgConfig::LIBEVENT PkgConfig::LIBEVENT_PTHREADS)

# korvane_rpcclient: the client-side conversion of typed words into JSON
# parameters (rpc/client), for korvane-cli and the GUI console only.
file(GLOB KORVANE_RPCCLIENT_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/rpc/client*.cpp)
if(KORVANE_RPCCLIENT_SOURCES)
  add_library(korvane_rpcclient STATIC ${KORVANE_RPCCLIENT_SOURCES})
  target_include_directories(korvane_rpcclient PUBLIC ${KORVANE_SRC_DIR})
  target_link_libraries(korvane_rpcclient PUBLIC korvane_univalue korvane_util)
endif()

# Test-only helpers for the command issues: a node context the test fills
# and calls through the table or over HTTP (src/test/util/rpc/), a raw
# socket client (src/test/util/http/raw_http_client).
if(KORVANE_BUILD_TESTS)
  file(GLOB KORVANE_TESTRPC_SOURCES CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_LIST_DIR}/test/util/rpc/*.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test/util/http/raw_http_client.cpp)
  if(KORVANE_TESTRPC_SOURCES)
    add_library(korvane_testrpc STATIC ${KORVANE_TESTRPC_SOURCES})
    target_include_directories(korvane_testrpc PUBLIC ${KORVANE_SRC_DIR})
    target_link_libraries(korvane_testrpc PUBLIC korvane_rest korvane_rpc korvane_httpclient)
  endif()
  file(GLOB KORVANE_RPC_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test/rpc/*.cpp)
  if(KORVANE_RPC_TEST_SOURCES)
    set(_rpc_test_libs korvane_rpc korvane_testrpc korvane_testchain)
    if(TARGET korvane_rpcclient)
      list(APPEND _rpc_test_libs korvane_rpcclient)
    endif()
    korvane_add_test(test_rpc SOURCES ${KORVANE_RPC_TEST_SOURCES} LIBS ${_rpc_test_libs})
  endif()
endif()
