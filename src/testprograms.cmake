# Test-only programs the functional tests (test/functional/) and
# contrib/run-regtest.sh run: the stand-in parent daemon korvane-fakeparent
# and the chain tool korvane-chaintool (src/test/util/).
if(KORVANE_BUILD_TESTS AND TARGET korvane_testhttp AND TARGET korvane_testchain)
  add_executable(korvane-fakeparent ${CMAKE_CURRENT_LIST_DIR}/test/util/fake_parent_daemon.cpp)
  target_link_libraries(korvane-fakeparent PRIVATE korvane_testhttp korvane_consensus korvane_univalue korvane_util Threads::Threads)
  add_executable(korvane-chaintool ${CMAKE_CURRENT_LIST_DIR}/test/util/chain_tool.cpp)
  target_link_libraries(korvane-chaintool PRIVATE korvane_production korvane_rpc korvane_testchain Threads::Threads)
  set_target_properties(korvane-fakeparent korvane-chaintool PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/bin")
endif()
