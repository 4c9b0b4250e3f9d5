# korvane_chainparams: the chain definitions (the chain parameter
# objects, their selection, the genesis builders, the activation overrides,
# the issuance identifiers), the header arithmetic over the block tree (the
# block-tree entry and the active chain with their walks, chain work and
# locators, the proof-of-work targets, the dynamic-federation epochs, the
# version-bits deployments), the block proofs and signet block solutions,
# the peg-in, federation-script and peg-out key rules, blinding, and
# the transaction rules that need no coins: confidential amounts, lock times
# and legacy signature counts, package checks. The proofs and rules are
# checked through the script engine and its caches, so this layer sits above
# it.
# The standardness and fee-rate policy that needs no pool sits here too
# (policy/policy*, policy/feerate*, policy/discount*, policy/packages).
file(GLOB KORVANE_CHAINPARAMS_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/chainparams*.cpp
  ${CMAKE_CURRENT_LIST_DIR}/policy/policy*.cpp
  ${CMAKE_CURRENT_LIST_DIR}/policy/feerate*.cpp
  ${CMAKE_CURRENT_LIST_DIR}/policy/discount*.cpp)
foreach(unit issuance chain pow dynafed versionbits block_proof signet blind blindpsbt fedpegscript pegin_witness pak
             confidential_validation consensus/tx_verify policy/packages)
  list(APPEND KORVANE_CHAINPARAMS_SOURCES ${CMAKE_CURRENT_LIST_DIR}/${unit}.cpp)
endforeach()
list(FILTER KORVANE_CHAINPARAMS_SOURCES EXCLUDE REGEX "/chainparamsbase\\.cpp$")

add_library(korvane_chainparams STATIC ${KORVANE_CHAINPARAMS_SOURCES})
target_include_directories(korvane_chainparams PUBLIC ${KORVANE_SRC_DIR})
target_link_libraries(korvane_chainparams PUBLIC korvane_pos korvane_script korvane_common korvane_bls korvane_keys korvane_consensus korvane_util korvane_crypto)

# Tests of this layer: src/test/chainparams/*.cpp
file(GLOB KORVANE_CHAINPARAMS_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test/chainparams/*.cpp)
if(KORVANE_CHAINPARAMS_TEST_SOURCES)
  korvane_add_test(test_chainparams SOURCES ${KORVANE_CHAINPARAMS_TEST_SOURCES} LIBS korvane_chainparams)
endif()
file(GLOB KORVANE_BLINDING_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test/blinding/*.cpp)
if(KORVANE_BLINDING_TEST_SOURCES)
  korvane_add_test(test_blinding SOURCES ${KORVANE_BLINDING_TEST_SOURCES} LIBS korvane_script korvane_chainparams)
endif()
file(GLOB KORVANE_CHAINRULES_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test/chainrules/*.cpp)
if(KORVANE_CHAINRULES_TEST_SOURCES)
  korvane_add_test(test_chainrules SOURCES ${KORVANE_CHAINRULES_TEST_SOURCES} LIBS korvane_chainparams)
endif()
file(GLOB KORVANE_PEGS_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test/pegs/*.cpp)
if(KORVANE_PEGS_TEST_SOURCES)
  korvane_add_test(test_pegs SOURCES ${KORVANE_PEGS_TEST_SOURCES} LIBS korvane_chainparams)
endif()
