# korvane_txedit: the offline raw transaction editor behind korvane-tx: its
# command language, JSON registers, signing command and program frame
# (tx_edit*). Above the transaction text forms of the RPC framework, the coins
# view and signing.
add_library(korvane_txedit STATIC
  ${CMAKE_CURRENT_LIST_DIR}/tx_edit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tx_edit_registers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tx_edit_main.cpp)
target_include_directories(korvane_txedit PUBLIC ${KORVANE_SRC_DIR})
target_link_libraries(korvane_txedit PUBLIC korvane_rpc korvane_storage korvane_signing korvane_script korvane_chainparams
                      korvane_keys korvane_common korvane_consensus korvane_univalue korvane_util)

if(KORVANE_BUILD_TESTS)
  file(GLOB KORVANE_TXEDIT_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test/txedit/*.cpp)
  if(KORVANE_TXEDIT_TEST_SOURCES)
    korvane_add_test(test_txedit SOURCES ${KORVANE_TXEDIT_TEST_SOURCES} LIBS korvane_txedit)
    add_dependencies(test_txedit korvane-tx)
  endif()
endif()
