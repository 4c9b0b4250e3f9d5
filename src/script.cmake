# korvane_script: the script engine: opcodes and errors, the
# signature digests and checkers, the interpreter, script verification, the
# verification caches, standard templates and taproot trees. The script byte
# string itself (script/script.cpp) sits in the consensus layer, as every
# transaction output holds one.
file(GLOB KORVANE_SCRIPT_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/script/*.cpp)
list(FILTER KORVANE_SCRIPT_SOURCES EXCLUDE REGEX "/script/script\\.cpp$")
# Signing and descriptors (script/sign*, script/descriptor*) are the
# signing layer's, one above (signing.cmake).
list(FILTER KORVANE_SCRIPT_SOURCES EXCLUDE REGEX "/script/(sign|signingprovider|descriptor|descriptor_[a-z]+)\\.cpp$")
foreach(unit outputtype)
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/${unit}.cpp)
    list(APPEND KORVANE_SCRIPT_SOURCES ${CMAKE_CURRENT_LIST_DIR}/${unit}.cpp)
  endif()
endforeach()

add_library(korvane_script STATIC ${KORVANE_SCRIPT_SOURCES})
target_include_directories(korvane_script PUBLIC ${KORVANE_SRC_DIR})
target_link_libraries(korvane_script PUBLIC korvane_common korvane_keys korvane_consensus korvane_util korvane_crypto secp256k1)

# Tests of this layer: src/test/script/*.cpp, with the curve contexts started.
file(GLOB KORVANE_SCRIPT_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test/script/*.cpp)
if(KORVANE_SCRIPT_TEST_SOURCES)
  korvane_add_test(test_script SOURCES ${KORVANE_SCRIPT_TEST_SOURCES} LIBS korvane_script)
endif()
