# korvane_cli: korvane-cli's option table, start stages and request cycle
# (cliapp, clirpc) and its summary views (cli_getinfo, cli_netinfo,
# cli_addrinfo), over the landed HTTP client, the client-side parameter table
# and the cookie reader.
add_library(korvane_cli STATIC ${CMAKE_CURRENT_LIST_DIR}/cliapp.cpp ${CMAKE_CURRENT_LIST_DIR}/clirpc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cli_getinfo.cpp ${CMAKE_CURRENT_LIST_DIR}/cli_netinfo.cpp ${CMAKE_CURRENT_LIST_DIR}/cli_addrinfo.cpp)
target_include_directories(korvane_cli PUBLIC ${KORVANE_SRC_DIR})
target_link_libraries(korvane_cli PUBLIC korvane_rpcclient korvane_rpcrequest korvane_httpclient korvane_common
                      korvane_univalue korvane_util PkgConfig::LIBEVENT)

# Tests: src/test/cli/*.cpp, against the node's real HTTP server on
# 127.0.0.1 (RpcHttpTestServer) and a loopback server that answers anything.
if(KORVANE_BUILD_TESTS)
  file(GLOB KORVANE_CLI_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test/cli/*.cpp)
  if(KORVANE_CLI_TEST_SOURCES)
    korvane_add_test(test_cli SOURCES ${KORVANE_CLI_TEST_SOURCES} LIBS korvane_cli korvane_testrpc korvane_testhttp)
  endif()
endif()
