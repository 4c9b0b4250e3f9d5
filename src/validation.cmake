# korvane_validation: block validation and the chain state's services above
# chain storage and the transaction rules: validation results, header and
# block checks, the chain state, input script checks and their queue, and
# the validation event bus (validation*.cpp, checkqueue*.cpp), and the
# coin-set statistics walk, whose cursor is made under the chain-state lock
# (node/coinstats.cpp).
file(GLOB KORVANE_VALIDATION_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/validation*.cpp
  ${CMAKE_CURRENT_LIST_DIR}/checkqueue*.cpp
  ${CMAKE_CURRENT_LIST_DIR}/node/coinstats.cpp)

add_library(korvane_validation STATIC ${KORVANE_VALIDATION_SOURCES})
target_include_directories(korvane_validation PUBLIC ${KORVANE_SRC_DIR})
target_link_libraries(korvane_validation PUBLIC korvane_anchor korvane_posupkeep korvane_txrules korvane_assets korvane_storage
                      korvane_chainparams korvane_script korvane_common korvane_util)
foreach(lib korvane_mempool korvane_supervision)
  if(TARGET ${lib})
    target_link_libraries(korvane_validation PUBLIC ${lib})
  endif()
endforeach()

# Tests: src/test/validation/*.cpp, with a real scheduler thread.
file(GLOB KORVANE_VALIDATION_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test/validation/*.cpp)
if(KORVANE_VALIDATION_TEST_SOURCES)
  korvane_add_test(test_validation SOURCES ${KORVANE_VALIDATION_TEST_SOURCES} LIBS korvane_validation korvane_testchain korvane_testhttp)
endif()
