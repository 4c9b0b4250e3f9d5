# korvane_net: network connections below the connection manager: name
# resolution and network names (netbase), the rolling Bloom filter, ban
# entries and their JSON form, the socket wrapper (sock, over compat/socket)
# and socket creation (netconnect), proxies and the SOCKS5 client (netproxy), the V1 framing, message capture,
# permissions, the peer object, local addresses, listening sockets and the
# I2P SAM client. The address values themselves (netaddress) sit in the
# consensus layer beside their byte forms.
set(KORVANE_NET_SOURCES)
foreach(unit netbase rollingbloom banentry sock netconnect netproxy net_transport net_capture
             net_permissions net_node net_local net_listen i2p net)
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/${unit}.cpp)
    list(APPEND KORVANE_NET_SOURCES ${CMAKE_CURRENT_LIST_DIR}/${unit}.cpp)
  endif()
endforeach()

add_library(korvane_net STATIC ${KORVANE_NET_SOURCES})
target_include_directories(korvane_net PUBLIC ${KORVANE_SRC_DIR})
target_link_libraries(korvane_net PUBLIC korvane_chainparams korvane_common korvane_consensus korvane_univalue korvane_util korvane_crypto Threads::Threads)

# Test-only: loopback doubles of the services the network layer talks to (a
# SOCKS5 proxy of scripted bytes, a SAM 3.1 bridge) in src/test/util/net/,
# and the tests of this layer (src/test/net/).
if(KORVANE_BUILD_TESTS)
  file(GLOB KORVANE_TESTNET_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test/util/net/*.cpp)
  if(KORVANE_TESTNET_SOURCES)
    add_library(korvane_testnet STATIC ${KORVANE_TESTNET_SOURCES})
    target_include_directories(korvane_testnet PUBLIC ${KORVANE_SRC_DIR})
    target_link_libraries(korvane_testnet PUBLIC korvane_net)
  endif()
  file(GLOB KORVANE_NET_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test/net/*.cpp)
  if(KORVANE_NET_TEST_SOURCES)
    set(KORVANE_NET_TEST_LIBS korvane_net)
    if(TARGET korvane_testnet)
      list(APPEND KORVANE_NET_TEST_LIBS korvane_testnet)
    endif()
    korvane_add_test(test_net SOURCES ${KORVANE_NET_TEST_SOURCES} LIBS ${KORVANE_NET_TEST_LIBS})
  endif()
endif()
