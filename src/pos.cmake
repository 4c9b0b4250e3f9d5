# korvane_pos: the proof-of-stake consensus that needs no chain
# storage: settings and committee arithmetic, staking and record templates,
# the stake registry, seat sortition and leader slots, payout draw, block
# challenges and proofs, configured stakers and static checkpoints (pos/),
# and the committee's signature primitives (vrf, musig). Chain parameters fill
# its settings, so it sits below korvane_chainparams.
file(GLOB KORVANE_POS_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/pos/*.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vrf*.cpp
  ${CMAKE_CURRENT_LIST_DIR}/musig*.cpp)

add_library(korvane_pos STATIC ${KORVANE_POS_SOURCES})
target_include_directories(korvane_pos PUBLIC ${KORVANE_SRC_DIR})
target_link_libraries(korvane_pos PUBLIC korvane_script korvane_bls korvane_keys korvane_consensus secp256k1
                      korvane_util korvane_crypto)

# Tests of this layer: src/test/pos/*.cpp
file(GLOB KORVANE_POS_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test/pos/*.cpp)
if(KORVANE_POS_TEST_SOURCES)
  korvane_add_test(test_pos SOURCES ${KORVANE_POS_TEST_SOURCES} LIBS korvane_pos)
endif()

# The reference model of the draws and the sortition regenerates its golden
# answers and compares them with the recorded file.
find_package(Python3 COMPONENTS Interpreter QUIET)
if(KORVANE_BUILD_TESTS AND Python3_Interpreter_FOUND)
  add_test(NAME pos_sortition_model
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/test/pos/sortition_model.py
                   --check ${CMAKE_CURRENT_LIST_DIR}/test/data/pos/sortition_golden.txt)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/test/pos/vrf_ct/vrf_checks.cmake OPTIONAL)
