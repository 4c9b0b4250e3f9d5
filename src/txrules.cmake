# korvane_txrules: the transaction rules that read the coins a transaction
# spends (input checks, signature-operation costs). They sit above chain
# storage, whose coins views they read; the rules that need no coins live
# in korvane_chainparams below it.
add_library(korvane_txrules STATIC ${CMAKE_CURRENT_LIST_DIR}/consensus/tx_inputs.cpp)
target_include_directories(korvane_txrules PUBLIC ${KORVANE_SRC_DIR})
target_link_libraries(korvane_txrules PUBLIC korvane_storage korvane_chainparams korvane_script korvane_consensus korvane_util)

# Tests of the transaction rules, coin-free and over coins: src/test/consensus/*.cpp
file(GLOB KORVANE_CONSENSUS_RULES_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test/consensus/*.cpp)
if(KORVANE_CONSENSUS_RULES_TEST_SOURCES)
  korvane_add_test(test_consensus_rules SOURCES ${KORVANE_CONSENSUS_RULES_TEST_SOURCES} LIBS korvane_txrules)
endif()
