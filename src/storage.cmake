# korvane_storage: subsystem 11's chain storage (the coins views and cache,
# the coin and block-tree databases, the numbered flat files, the block
# manager with its block and undo files and pruning, and the coins
# snapshot file).
set(KORVANE_STORAGE_SOURCES)
foreach(unit coins txdb flatfile node/blockstorage node/utxo_snapshot node/flush_points)
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/${unit}.cpp)
    list(APPEND KORVANE_STORAGE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/${unit}.cpp)
  endif()
endforeach()

add_library(korvane_storage STATIC ${KORVANE_STORAGE_SOURCES})
target_include_directories(korvane_storage PUBLIC ${KORVANE_SRC_DIR})
target_link_libraries(korvane_storage PUBLIC korvane_dbwrapper korvane_chainparams korvane_consensus korvane_common korvane_util)

# Tests of this layer: src/test/storage/*.cpp, real LevelDB in temporary
# directories; recorded on-disk forms in src/test/data/storage/.
file(GLOB KORVANE_STORAGE_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test/storage/*.cpp)
if(KORVANE_STORAGE_TEST_SOURCES)
  korvane_add_test(test_storage SOURCES ${KORVANE_STORAGE_TEST_SOURCES} LIBS korvane_storage)
  target_compile_definitions(test_storage PRIVATE KORVANE_STORAGE_TEST_DATA="${CMAKE_CURRENT_LIST_DIR}/test/data/storage")
endif()
