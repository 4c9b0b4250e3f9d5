# korvane_assets: asset services: the asset directory of
# labels and display metadata and the fee whitelist (assets/), and the data
# of supervised assets (supervision), the registry fetcher and the
# reference-price feed (assetregistry, referenceprices) over plain HTTP.
file(GLOB KORVANE_ASSETS_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/assets/*.cpp ${CMAKE_CURRENT_LIST_DIR}/supervision.cpp
     ${CMAKE_CURRENT_LIST_DIR}/assetregistry.cpp ${CMAKE_CURRENT_LIST_DIR}/referenceprices.cpp)

add_library(korvane_assets STATIC ${KORVANE_ASSETS_SOURCES})
target_include_directories(korvane_assets PUBLIC ${KORVANE_SRC_DIR})
target_link_libraries(korvane_assets PUBLIC korvane_httpclient korvane_univalue korvane_chainparams korvane_pos korvane_keys korvane_consensus korvane_util)

# Tests: src/test/assets/*.cpp
file(GLOB KORVANE_ASSETS_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test/assets/*.cpp)
if(KORVANE_ASSETS_TEST_SOURCES)
  korvane_add_test(test_assets SOURCES ${KORVANE_ASSETS_TEST_SOURCES} LIBS korvane_assets korvane_testhttp)
endif()
