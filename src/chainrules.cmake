# korvane_chainrules: header arithmetic over the block tree (the block-tree
# entry and the active chain with their walks, chain work and locators), the
# proof-of-work targets, the dynamic-federation epochs and the version-bits
# deployments.
set(KORVANE_CHAINRULES_SOURCES)
foreach(unit chain pow dynafed versionbits)
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/${unit}.cpp)
    list(APPEND KORVANE_CHAINRULES_SOURCES ${CMAKE_CURRENT_LIST_DIR}/${unit}.cpp)
  endif()
endforeach()

add_library(korvane_chainrules STATIC ${KORVANE_CHAINRULES_SOURCES})
target_include_directories(korvane_chainrules PUBLIC ${KORVANE_SRC_DIR})
target_link_libraries(korvane_chainrules PUBLIC korvane_common korvane_consensus korvane_util korvane_crypto)

# Tests of this layer: src/test/chainrules/*.cpp
file(GLOB KORVANE_CHAINRULES_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test/chainrules/*.cpp)
if(KORVANE_CHAINRULES_TEST_SOURCES)
  korvane_add_test(test_chainrules SOURCES ${KORVANE_CHAINRULES_TEST_SOURCES} LIBS korvane_chainrules)
endif()
