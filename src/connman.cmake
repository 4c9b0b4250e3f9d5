# korvane_connman: the connection manager above the address and ban
# managers: its lifecycle and threads, the socket loop, the message handler,
# inbound acceptance and eviction, outbound connections and added nodes
# (net_connman.cpp, net_sockets.cpp, net_msghand.cpp, net_inbound.cpp,
# net_eviction.cpp, net_outbound.cpp, net_openconn.cpp, net_dnsseed.cpp,
# net_addrcache.cpp).
add_library(korvane_connman STATIC
  ${CMAKE_CURRENT_LIST_DIR}/net_connman.cpp
  ${CMAKE_CURRENT_LIST_DIR}/net_sockets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/net_msghand.cpp
  ${CMAKE_CURRENT_LIST_DIR}/net_inbound.cpp
  ${CMAKE_CURRENT_LIST_DIR}/net_eviction.cpp
  ${CMAKE_CURRENT_LIST_DIR}/net_outbound.cpp
  ${CMAKE_CURRENT_LIST_DIR}/net_openconn.cpp
  ${CMAKE_CURRENT_LIST_DIR}/net_dnsseed.cpp
  ${CMAKE_CURRENT_LIST_DIR}/net_addrcache.cpp)
target_include_directories(korvane_connman PUBLIC ${KORVANE_SRC_DIR})
target_link_libraries(korvane_connman PUBLIC korvane_addrman korvane_net korvane_common korvane_util Threads::Threads)

# The listening half of the manager (net.cpp) sits in korvane_net; its tests
# construct the whole object.
if(TARGET test_net)
  target_link_libraries(test_net PRIVATE korvane_connman)
endif()

file(GLOB KORVANE_CONNMAN_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test/connman/*.cpp)
if(KORVANE_CONNMAN_TEST_SOURCES)
  korvane_add_test(test_connman SOURCES ${KORVANE_CONNMAN_TEST_SOURCES} LIBS korvane_connman korvane_testnet)
endif()
