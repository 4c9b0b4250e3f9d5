# korvane_httpclient: synchronous HTTP exchanges over libevent's client
# (httpclient) and the plain HTTP fetches of the asset registry and the
# reference-price feed (plainhttp).
add_library(korvane_httpclient STATIC ${CMAKE_CURRENT_LIST_DIR}/httpclient.cpp ${CMAKE_CURRENT_LIST_DIR}/plainhttp.cpp)
target_include_directories(korvane_httpclient PUBLIC ${KORVANE_SRC_DIR})
target_link_libraries(korvane_httpclient PUBLIC korvane_common korvane_util)

# Test-only: a loopback HTTP server standing in for outside services
# (src/test/util/http/), and the tests of this layer (src/test/httpclient/).
if(KORVANE_BUILD_TESTS)
  add_library(korvane_testhttp STATIC ${CMAKE_CURRENT_LIST_DIR}/test/util/http/loopback_http_server.cpp)
  target_include_directories(korvane_testhttp PUBLIC ${KORVANE_SRC_DIR})
  target_link_libraries(korvane_testhttp PUBLIC korvane_univalue korvane_util)
  file(GLOB KORVANE_HTTPCLIENT_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test/httpclient/*.cpp)
  if(KORVANE_HTTPCLIENT_TEST_SOURCES)
    korvane_add_test(test_httpclient SOURCES ${KORVANE_HTTPCLIENT_TEST_SOURCES} LIBS korvane_httpclient korvane_testhttp)
  endif()
endif()
