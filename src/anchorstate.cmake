# korvane_anchorstate: the parts of parent-chain anchoring that read and
# change the chain state: checkpoint finality, parent tip tracking with the
# checkpoint scan, the anchor-recovery hold lookup, finality reconciliation
# and the anchor watcher.
add_library(korvane_anchorstate STATIC
  ${CMAKE_CURRENT_LIST_DIR}/anchor_finality.cpp
  ${CMAKE_CURRENT_LIST_DIR}/anchor_tiptrack.cpp
  ${CMAKE_CURRENT_LIST_DIR}/anchor_recovery.cpp
  ${CMAKE_CURRENT_LIST_DIR}/anchor_reconcile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/anchor_watch.cpp)
target_include_directories(korvane_anchorstate PUBLIC ${KORVANE_SRC_DIR})
target_link_libraries(korvane_anchorstate PUBLIC korvane_validation korvane_anchor)

# Tests: src/test/anchorstate/*.cpp, a parent-daemon stand-in on 127.0.0.1
# against a hand-built block index.
file(GLOB KORVANE_ANCHORSTATE_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test/anchorstate/*.cpp)
if(KORVANE_ANCHORSTATE_TEST_SOURCES)
  korvane_add_test(test_anchorstate SOURCES ${KORVANE_ANCHORSTATE_TEST_SOURCES} LIBS korvane_anchorstate korvane_testhttp)
endif()
