# korvane_storage: chain storage (the coins views and cache,
# the coin and block-tree databases, the numbered flat files, the block
# manager with its block and undo files and pruning, and the coins
# snapshot file).
set(KORVANE_STORAGE_SOURCES)
foreach(unit coins txdb flatfile node/blockstorage node/utxo_snapshot)
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/${unit}.cpp)
    list(APPEND KORVANE_STORAGE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/${unit}.cpp)
  endif()
endforeach()

add_library(korvane_storage STATIC ${KORVANE_STORAGE_SOURCES})
target_include_directories(korvane_storage PUBLIC ${KORVANE_SRC_DIR})
target_link_libraries(korvane_storage PUBLIC korvane_dbwrapper korvane_chainparams korvane_consensus korvane_common korvane_util)
# Under the undefined-behaviour sanitizer the policy code of
# korvane_chainparams refers to the coins view's type information, defined
# here: the two archives then need each other, and a cycle of static
# libraries is repeated on every link line (whatever the order others give).
if(KORVANE_SANITIZE)
  target_link_libraries(korvane_chainparams PUBLIC korvane_storage)
endif()

# Tests of this layer: src/test/storage/*.cpp, real LevelDB in temporary
# directories; recorded on-disk forms in src/test/data/storage/.
file(GLOB KORVANE_STORAGE_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test/storage/*.cpp)
if(KORVANE_STORAGE_TEST_SOURCES)
  korvane_add_test(test_storage SOURCES ${KORVANE_STORAGE_TEST_SOURCES} LIBS korvane_storage)
endif()
