# Test-only programs the functional tests (test/functional/) and
# contrib/run-regtest.sh run: the stand-in parent daemon korvane-fakeparent
# and the chain tool korvane-chaintool (src/test/util/), and the stand-in
# order-book relay korvane-fakerelay.
if(KORVANE_BUILD_TESTS AND TARGET korvane_testhttp AND TARGET korvane_testchain)
  add_executable(korvane-fakeparent ${CMAKE_CURRENT_LIST_DIR}/test/util/fake_parent_daemon.cpp)
  target_link_libraries(korvane-fakeparent PRIVATE korvane_testhttp korvane_keys korvane_consensus korvane_univalue korvane_util Threads::Threads)
  add_executable(korvane-chaintool ${CMAKE_CURRENT_LIST_DIR}/test/util/chain_tool.cpp ${CMAKE_CURRENT_LIST_DIR}/test/util/chain_tool_tx.cpp
                 ${CMAKE_CURRENT_LIST_DIR}/test/util/chain_tool_net.cpp ${CMAKE_CURRENT_LIST_DIR}/test/util/chain_tool_chain.cpp
                 ${CMAKE_CURRENT_LIST_DIR}/test/util/chain_tool_script.cpp)
  target_link_libraries(korvane-chaintool PRIVATE korvane_production korvane_rpc korvane_testchain Threads::Threads)
  set_target_properties(korvane-fakeparent korvane-chaintool PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/bin")
  korvane_tests_run(korvane-fakeparent korvane-chaintool)
endif()
if(KORVANE_BUILD_TESTS AND TARGET korvane_testrelay)
  add_executable(korvane-fakerelay ${CMAKE_CURRENT_LIST_DIR}/test/util/fake_relay_daemon.cpp)
  target_link_libraries(korvane-fakerelay PRIVATE korvane_testrelay korvane_testhttp Threads::Threads)
  set_target_properties(korvane-fakerelay PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/bin")
  korvane_tests_run(korvane-fakerelay)
endif()

# Every test/functional/*.py script is a ctest of its own; 77 means the
# tree cannot run it yet (the script says why).
if(KORVANE_BUILD_TESTS AND TARGET korvane-fakeparent)
  find_program(KORVANE_PYTHON3 python3 REQUIRED)
  file(GLOB KORVANE_FUNCTIONAL_TESTS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/test/functional/*.py)
  # The scripts that run longest, with their seconds on an idle machine:
  # ctest starts the costliest first when it has no timings of its own (a
  # fresh build folder, as in CI), so that none of them is left to run alone
  # at the end. The others cost about 35 s or less. The two wallet scripts
  # last keep a few processors busy while they load (a load shares its work
  # out among threads), so they start before the others of their length.
  set(functional_costs gui_overview=130 wallet_delegation=125 wallet_resubmit_restarts=105 wallet_resubmit_locators=90
      posnet_sync=80 wallet_reward_conversion=70 wallet_damaged_range=64 gui_child_pays_received=60 posnet_liveness=55
      wallet_resend_slow_link=55 wallet_parent_only_cache=50 rpc_supervision=40 wallet_staking=37 wallet_send=32
      posnet_four_nodes=32 wallet_assets=32 wallet_large_reload=27 wallet_load_cycles=25)
  # The scripts whose own work runs side by side (readers that each load a
  # wallet of a million keys), with the processors they keep busy at most:
  # ctest counts that many of its parallel slots for the script while it
  # runs (PROCESSORS), so that the scripts beside it do not share them, and
  # the script starts no more work at a time than those slots, nor than the
  # processors it may run on (KORVANE_TEST_PROCESSORS, read by the harness).
  set(functional_processors wallet_parent_only_cache=4)
  # A graphical script (gui_*) runs korvane-qt on an X display of its own
  # (Xvfb): one ctest per screen size it is looked at in.
  foreach(script ${KORVANE_FUNCTIONAL_TESTS})
    get_filename_component(stem ${script} NAME_WE)
    if(stem MATCHES "^gui_")
      set(runs "${stem}_1366x768@--screen=1366x768" "${stem}_1024x768@--screen=1024x768")
    else()
      set(runs "${stem}@")
    endif()
    foreach(run ${runs})
      string(REPLACE "@" ";" run "${run}")
      list(GET run 0 name)
      list(LENGTH run parts)
      set(extra)
      if(parts GREATER 1)
        list(GET run 1 extra)
      endif()
      add_test(NAME functional_${name} COMMAND ${KORVANE_PYTHON3} ${script} --builddir ${PROJECT_BINARY_DIR} ${extra})
      set_tests_properties(functional_${name} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900 LABELS functional)
      foreach(entry ${functional_costs})
        if(entry MATCHES "^${stem}=([0-9]+)$")
          set_tests_properties(functional_${name} PROPERTIES COST ${CMAKE_MATCH_1})
        endif()
      endforeach()
      foreach(entry ${functional_processors})
        if(entry MATCHES "^${stem}=([0-9]+)$")
          set_tests_properties(functional_${name} PROPERTIES PROCESSORS ${CMAKE_MATCH_1}
                               ENVIRONMENT "KORVANE_TEST_PROCESSORS=${CMAKE_MATCH_1}")
        endif()
      endforeach()
    endforeach()
  endforeach()
endif()
