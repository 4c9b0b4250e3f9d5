# korvane_signing: the signing road: the signing providers, the
# signature creators, signature production for every template with its
# wrappings, reading signatures back from inputs, transaction signing, and
# the partially signed records' operations that reach the signer, and the
# descriptor key expressions with their cache.
set(KORVANE_SIGNING_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/script/signingprovider.cpp
  ${CMAKE_CURRENT_LIST_DIR}/script/sign.cpp
  ${CMAKE_CURRENT_LIST_DIR}/script/descriptor_cache.cpp
  ${CMAKE_CURRENT_LIST_DIR}/script/descriptor_keys.cpp
  ${CMAKE_CURRENT_LIST_DIR}/script/descriptor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/psbt_records.cpp
  ${CMAKE_CURRENT_LIST_DIR}/psbt.cpp
  ${CMAKE_CURRENT_LIST_DIR}/psbt_sign.cpp
  ${CMAKE_CURRENT_LIST_DIR}/psbt_combine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/psbt_blinder.cpp)

add_library(korvane_signing STATIC ${KORVANE_SIGNING_SOURCES})
target_include_directories(korvane_signing PUBLIC ${KORVANE_SRC_DIR})
target_link_libraries(korvane_signing PUBLIC korvane_script korvane_chainparams korvane_keys korvane_consensus korvane_common)

# Tests of this layer: src/test/signing/*.cpp, with the curve contexts started.
file(GLOB KORVANE_SIGNING_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test/signing/*.cpp)
if(KORVANE_SIGNING_TEST_SOURCES)
  korvane_add_test(test_signing SOURCES ${KORVANE_SIGNING_TEST_SOURCES} LIBS korvane_signing)
endif()
