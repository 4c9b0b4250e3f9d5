# korvane_psbtanalysis: the node-side analysis of partially signed
# transactions (node/psbt). It sizes the finished transaction with its
# signature-operation cost over a coins cache, so it sits above the
# transaction rules and chain storage; the container itself stays in
# korvane_signing.
add_library(korvane_psbtanalysis STATIC ${CMAKE_CURRENT_LIST_DIR}/node/psbt.cpp)
target_include_directories(korvane_psbtanalysis PUBLIC ${KORVANE_SRC_DIR})
target_link_libraries(korvane_psbtanalysis PUBLIC korvane_txrules korvane_storage korvane_signing korvane_chainparams korvane_common)

# Tests of the analysis and of the roles end to end: src/test/psbt/analysis/*.cpp
file(GLOB KORVANE_PSBTANALYSIS_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test/psbt/analysis/*.cpp)
if(KORVANE_PSBTANALYSIS_TEST_SOURCES)
  korvane_add_test(test_psbtanalysis SOURCES ${KORVANE_PSBTANALYSIS_TEST_SOURCES} LIBS korvane_psbtanalysis)
endif()
