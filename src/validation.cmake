# korvane_validation: block validation and the chain state (the header and
# block checks so far). It sits above chain storage, whose block index it
# reads, and the transaction rules.
add_library(korvane_validation STATIC ${CMAKE_CURRENT_LIST_DIR}/validation_checks.cpp)
target_include_directories(korvane_validation PUBLIC ${KORVANE_SRC_DIR})
target_link_libraries(korvane_validation PUBLIC korvane_txrules korvane_storage korvane_chainparams korvane_script korvane_consensus korvane_util)

# Tests of block validation: src/test/validation/*.cpp
file(GLOB KORVANE_VALIDATION_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test/validation/*.cpp)
if(KORVANE_VALIDATION_TEST_SOURCES)
  korvane_add_test(test_validation SOURCES ${KORVANE_VALIDATION_TEST_SOURCES} LIBS korvane_validation)
endif()
