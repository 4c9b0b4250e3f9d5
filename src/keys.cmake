# korvane_keys: keys, BIP32 extended keys and the address and key text
# forms (Base58Check, Bech32/Bech32m, Blech32/Blech32m). Units are listed by
# name and added once they exist.
# The key units need the curve library; the codecs do not.
set(KORVANE_KEYS_SOURCES)
set(_korvane_keys_units base58 bech32 blech32)
if(TARGET secp256k1)
  list(APPEND _korvane_keys_units key pubkey key_io)
endif()
foreach(unit ${_korvane_keys_units})
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/${unit}.cpp)
    list(APPEND KORVANE_KEYS_SOURCES ${CMAKE_CURRENT_LIST_DIR}/${unit}.cpp)
  endif()
endforeach()

add_library(korvane_keys STATIC ${KORVANE_KEYS_SOURCES})
target_include_directories(korvane_keys PUBLIC ${KORVANE_SRC_DIR})
target_link_libraries(korvane_keys PUBLIC korvane_crypto)
foreach(lib korvane_consensus korvane_util secp256k1)
  if(TARGET ${lib})
    target_link_libraries(korvane_keys PUBLIC ${lib})
  endif()
endforeach()
if(TARGET secp256k1)
  target_compile_definitions(korvane_keys PUBLIC KORVANE_HAVE_SECP256K1=1)
endif()

# Tests of this layer: src/test/keys/*.cpp
file(GLOB KORVANE_KEYS_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test/keys/*.cpp)
if(NOT TARGET secp256k1)
  list(FILTER KORVANE_KEYS_TEST_SOURCES INCLUDE REGEX "/(base58|bech32)_tests\\.cpp$")
endif()
if(KORVANE_KEYS_TEST_SOURCES)
  korvane_add_test(test_keys SOURCES ${KORVANE_KEYS_TEST_SOURCES} LIBS korvane_keys)
endif()
