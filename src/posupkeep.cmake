# korvane_posupkeep: the proof-of-stake work that needs chain storage:
# applying connected and disconnected blocks to the stake registry from
# their undo data, and rebuilding the registry from the coin database at
# start-up (pos/upkeep/).
file(GLOB KORVANE_POSUPKEEP_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/pos/upkeep/*.cpp)

add_library(korvane_posupkeep STATIC ${KORVANE_POSUPKEEP_SOURCES})
target_include_directories(korvane_posupkeep PUBLIC ${KORVANE_SRC_DIR})
target_link_libraries(korvane_posupkeep PUBLIC korvane_storage korvane_pos korvane_chainparams korvane_consensus korvane_util)

# Tests of this layer: src/test/posupkeep/*.cpp, with a real coin database.
file(GLOB KORVANE_POSUPKEEP_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test/posupkeep/*.cpp)
if(KORVANE_POSUPKEEP_TEST_SOURCES)
  korvane_add_test(test_posupkeep SOURCES ${KORVANE_POSUPKEEP_TEST_SOURCES} LIBS korvane_posupkeep)
endif()
