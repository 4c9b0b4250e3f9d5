# korvane_index: the optional block indexes above validation: the index
# framework, the transaction index, the block filter index with its
# registry, the coin statistics index (index/), the compact block filters
# (blockfilter.cpp) and the coin lookup over the mempool and the chain
# state (node/coin.cpp).
file(GLOB KORVANE_INDEX_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/index/*.cpp)
list(APPEND KORVANE_INDEX_SOURCES ${CMAKE_CURRENT_LIST_DIR}/blockfilter.cpp ${CMAKE_CURRENT_LIST_DIR}/node/coin.cpp)

add_library(korvane_index STATIC ${KORVANE_INDEX_SOURCES})
target_include_directories(korvane_index PUBLIC ${KORVANE_SRC_DIR})
target_link_libraries(korvane_index PUBLIC korvane_validation korvane_mempool korvane_storage korvane_chainparams korvane_consensus
                      korvane_common korvane_util)

# Tests: src/test/index/*.cpp, on real LevelDB, block files and a chain
# state in temporary data directories; vectors in src/test/data/index/.
file(GLOB KORVANE_INDEX_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test/index/*.cpp)
if(KORVANE_INDEX_TEST_SOURCES)
  korvane_add_test(test_index SOURCES ${KORVANE_INDEX_TEST_SOURCES} LIBS korvane_index korvane_testchain korvane_testhttp)
endif()
