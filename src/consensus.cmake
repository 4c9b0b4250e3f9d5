# korvane_consensus: serialization and data primitives (streams, the
# transaction and block types, merkle roots, 256-bit arithmetic, compressed
# coins, network address forms, partially signed maps).
# korvane_dbwrapper: the typed LevelDB access, kept apart so the consensus
# layer does not link the database.
file(GLOB KORVANE_CONSENSUS_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/primitives/*.cpp
  ${CMAKE_CURRENT_LIST_DIR}/primitives/rudezu/*.cpp
  ${CMAKE_CURRENT_LIST_DIR}/consensus/*.cpp)
foreach(unit streams hash arith_uint256 compressor undo merkleblock pegins netaddress protocol addrman_body
             script/script)
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/${unit}.cpp)
    list(APPEND KORVANE_CONSENSUS_SOURCES ${CMAKE_CURRENT_LIST_DIR}/${unit}.cpp)
  endif()
endforeach()

# The transaction rules over coins and the block tree belong to the rule layer.
list(FILTER KORVANE_CONSENSUS_SOURCES EXCLUDE REGEX "/consensus/tx_(verify|inputs)\\.cpp$")

add_library(korvane_consensus STATIC ${KORVANE_CONSENSUS_SOURCES})
target_include_directories(korvane_consensus PUBLIC ${KORVANE_SRC_DIR})
target_link_libraries(korvane_consensus PUBLIC korvane_util korvane_crypto)
if(TARGET secp256k1)
  target_link_libraries(korvane_consensus PUBLIC secp256k1)
  target_compile_definitions(korvane_consensus PUBLIC KORVANE_HAVE_SECP256K1=1)
endif()

find_path(KORVANE_LEVELDB_INCLUDE_DIR leveldb/db.h)
find_library(KORVANE_LEVELDB_LIBRARY leveldb)
if(NOT KORVANE_LEVELDB_INCLUDE_DIR OR NOT KORVANE_LEVELDB_LIBRARY)
  message(FATAL_ERROR "LevelDB (libleveldb-dev) is required: the node keeps its block index and coin set in it")
endif()
if(KORVANE_LEVELDB_INCLUDE_DIR AND KORVANE_LEVELDB_LIBRARY AND EXISTS ${CMAKE_CURRENT_LIST_DIR}/dbwrapper.cpp)
  add_library(korvane_dbwrapper STATIC ${CMAKE_CURRENT_LIST_DIR}/dbwrapper.cpp)
  target_include_directories(korvane_dbwrapper PUBLIC ${KORVANE_SRC_DIR} ${KORVANE_LEVELDB_INCLUDE_DIR})
  target_link_libraries(korvane_dbwrapper PUBLIC korvane_consensus korvane_util ${KORVANE_LEVELDB_LIBRARY})
  find_library(KORVANE_LEVELDB_MEMENV_LIBRARY memenv)
  if(KORVANE_LEVELDB_MEMENV_LIBRARY)
    target_link_libraries(korvane_dbwrapper PUBLIC ${KORVANE_LEVELDB_MEMENV_LIBRARY})
    target_compile_definitions(korvane_dbwrapper PUBLIC KORVANE_HAVE_LEVELDB_MEMENV=1)
  endif()
endif()

# Tests of this layer: src/test/primitives/*.cpp (and the database tests when
# the database target exists).
file(GLOB KORVANE_CONSENSUS_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test/primitives/*.cpp)
if(KORVANE_CONSENSUS_TEST_SOURCES)
  korvane_add_test(test_consensus SOURCES ${KORVANE_CONSENSUS_TEST_SOURCES} LIBS korvane_consensus)
endif()
file(GLOB KORVANE_DBWRAPPER_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test/dbwrapper/*.cpp)
if(TARGET korvane_dbwrapper AND KORVANE_DBWRAPPER_TEST_SOURCES)
  korvane_add_test(test_dbwrapper SOURCES ${KORVANE_DBWRAPPER_TEST_SOURCES} LIBS korvane_dbwrapper)
endif()

# The partially signed transaction maps (psbt.h) are header-only; they need
# the public-key type of the keys layer, so their tests link that layer.
file(GLOB KORVANE_PSBT_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test/psbt/*.cpp)
if(KORVANE_PSBT_TEST_SOURCES AND EXISTS ${CMAKE_CURRENT_LIST_DIR}/keys.cmake AND EXISTS ${CMAKE_CURRENT_LIST_DIR}/pubkey.cpp)
  korvane_add_test(test_psbt SOURCES ${KORVANE_PSBT_TEST_SOURCES} LIBS korvane_keys korvane_consensus)
endif()
file(GLOB KORVANE_PROTOCOL_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test/protocol/*.cpp)
if(KORVANE_PROTOCOL_TEST_SOURCES AND EXISTS ${CMAKE_CURRENT_LIST_DIR}/keys.cmake AND EXISTS ${CMAKE_CURRENT_LIST_DIR}/pubkey.cpp)
  korvane_add_test(test_protocol SOURCES ${KORVANE_PROTOCOL_TEST_SOURCES} LIBS korvane_keys korvane_consensus)
endif()
