# korvane_txrelay: the transaction-relay bookkeeping the peer layer keeps
# beside the pool: the orphan pool and the transaction request tracker
# (txorphanage*.cpp, txrequest*.cpp).
file(GLOB KORVANE_TXRELAY_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/txorphanage*.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txrequest*.cpp)

if(KORVANE_TXRELAY_SOURCES)
  add_library(korvane_txrelay STATIC ${KORVANE_TXRELAY_SOURCES})
  target_include_directories(korvane_txrelay PUBLIC ${KORVANE_SRC_DIR})
  target_link_libraries(korvane_txrelay PUBLIC korvane_consensus korvane_common korvane_util Boost::headers)

  file(GLOB KORVANE_TXRELAY_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test/txrelay/*.cpp)
  if(KORVANE_TXRELAY_TEST_SOURCES)
    korvane_add_test(test_txrelay SOURCES ${KORVANE_TXRELAY_TEST_SOURCES} LIBS korvane_txrelay)
  endif()
endif()
