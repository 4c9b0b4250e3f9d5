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

# Beside the manager: the Tor control client and onion service (torcontrol,
# over libevent with its POSIX-threads support) and port mapping on the
# gateway (mapport, over miniupnpc and libnatpmp). Tests run them against
# loopback doubles of the control port and of both gateways
# (src/test/util/net/).
pkg_check_modules(TORCONTROL_EVENT_PTHREADS REQUIRED IMPORTED_TARGET libevent_pthreads)
pkg_check_modules(MINIUPNPC REQUIRED IMPORTED_TARGET miniupnpc)
find_path(NATPMP_INCLUDE_DIR natpmp.h REQUIRED)
find_library(NATPMP_LIBRARY natpmp REQUIRED)
target_sources(korvane_connman PRIVATE ${CMAKE_CURRENT_LIST_DIR}/torcontrol.cpp ${CMAKE_CURRENT_LIST_DIR}/mapport.cpp)
target_include_directories(korvane_connman PRIVATE ${NATPMP_INCLUDE_DIR})
target_link_libraries(korvane_connman PUBLIC PkgConfig::LIBEVENT PkgConfig::TORCONTROL_EVENT_PTHREADS PkgConfig::MINIUPNPC ${NATPMP_LIBRARY})

foreach(area torcontrol mapport)
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test/${area}/*.cpp)
  if(_sources)
    korvane_add_test(test_${area} SOURCES ${_sources} LIBS korvane_connman korvane_testnet)
  endif()
endforeach()
