# korvane_supervision: supervised assets over the coin set: the supervision
# rules of spends and issuances, the registry rebuilt from the unspent
# outputs and kept through connected and disconnected blocks, and the
# private submission queue (supervision_*.cpp). The script forms and the
# hooks the input checks call sit below, in korvane_assets.
file(GLOB KORVANE_SUPERVISION_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/supervision_*.cpp)

if(KORVANE_SUPERVISION_SOURCES)
  add_library(korvane_supervision STATIC ${KORVANE_SUPERVISION_SOURCES})
  target_include_directories(korvane_supervision PUBLIC ${KORVANE_SRC_DIR})
  target_link_libraries(korvane_supervision PUBLIC korvane_txrules korvane_storage korvane_assets korvane_chainparams
                        korvane_consensus korvane_common korvane_util)

  file(GLOB KORVANE_SUPERVISION_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test/supervision/*.cpp)
  if(KORVANE_SUPERVISION_TEST_SOURCES)
    korvane_add_test(test_supervision SOURCES ${KORVANE_SUPERVISION_TEST_SOURCES} LIBS korvane_supervision)
  endif()
endif()
