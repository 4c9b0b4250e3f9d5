# The five programs. Each links the libraries that exist in the tree; the
# GUI joins when the qt/ layer lands.
set(KORVANE_PROGRAM_LIBS)
foreach(lib korvane_common korvane_keys korvane_consensus korvane_univalue korvane_bls secp256k1 korvane_util korvane_crypto)
  if(TARGET ${lib})
    list(APPEND KORVANE_PROGRAM_LIBS ${lib})
  endif()
endforeach()

foreach(prog korvaned korvane-cli korvane-tx korvane-wallet)
  add_executable(${prog} ${CMAKE_CURRENT_LIST_DIR}/${prog}.cpp)
  target_include_directories(${prog} PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(${prog} PRIVATE ${KORVANE_PROGRAM_LIBS} Threads::Threads)
  set_target_properties(${prog} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/bin")
endforeach()
target_link_libraries(korvane-tx PRIVATE korvane_txedit)
target_link_libraries(korvane-cli PRIVATE korvane_cli)
# The wallet tool opens wallet files through the wallet layer, without a node.
target_link_libraries(korvane-wallet PRIVATE korvane_wallet)
# The daemon runs the whole node.
target_link_libraries(korvaned PRIVATE korvane_init korvane_walletrpc)

# The graphical program: the node, the wallet layers and the window in one
# process. Its init object (init/korvane-qt.cpp) is compiled here, beside
# the entry point.
if(TARGET korvane_qt)
  add_executable(korvane-qt ${CMAKE_CURRENT_LIST_DIR}/korvane-qt.cpp ${CMAKE_CURRENT_LIST_DIR}/init/korvane-qt.cpp)
  target_include_directories(korvane-qt PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(korvane-qt PRIVATE korvane_qt korvane_init korvane_walletrpc korvane_wallet ${KORVANE_PROGRAM_LIBS} Threads::Threads)
  set_target_properties(korvane-qt PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/bin")
  # The functional GUI scripts (test/functional/gui_*.py) start it.
  if(KORVANE_BUILD_TESTS)
    korvane_tests_run(korvane-qt)
  endif()
endif()

if(KORVANE_BUILD_TESTS)
  korvane_tests_run(korvaned korvane-cli korvane-tx korvane-wallet)
  # -version prints the version line and exits 0; the wallet tool prints it
  # too but, having no command, ends with status 1, so its test reads the
  # output instead.
  foreach(prog korvaned korvane-cli korvane-tx)
    add_test(NAME ${prog}_version COMMAND ${prog} -version)
    set_tests_properties(${prog}_version PROPERTIES
      PASS_REGULAR_EXPRESSION "^Korvane Raze [^\n]*version v[0-9]+\\.[0-9]+\\.[0-9]+\n")
  endforeach()
  add_test(NAME korvane-wallet_version COMMAND korvane-wallet -version)
  set_tests_properties(korvane-wallet_version PROPERTIES
    PASS_REGULAR_EXPRESSION "^Korvane Raze korvane-wallet version v[0-9]+\\.[0-9]+\\.[0-9]+\n")
  # -help lists the registered options in the help layout.
  add_test(NAME korvaned_help COMMAND korvaned -help)
  set_tests_properties(korvaned_help PROPERTIES
    PASS_REGULAR_EXPRESSION "Usage:  korvaned \\[options\\]                     Start Korvane Raze\n\nOptions:\n\n  -\\?\n       Print this help message and exit\n\n.*Chain selection options:\n\n  -acceptdiscountct\n.*  -chain=<chain>\n       Use the chain <chain>")
  add_test(NAME korvaned_bad_option COMMAND korvaned -nosuchoption)
  set_tests_properties(korvaned_bad_option PROPERTIES
    PASS_REGULAR_EXPRESSION "Error: Error parsing command line arguments: Invalid parameter -nosuchoption\n")
  add_test(NAME korvaned_missing_datadir COMMAND korvaned -datadir=${PROJECT_BINARY_DIR}/no_such_datadir)
  set_tests_properties(korvaned_missing_datadir PROPERTIES
    PASS_REGULAR_EXPRESSION "Error: Specified data directory \"[^\"]*no_such_datadir\" does not exist.")
  add_test(NAME korvaned_chain_conflict COMMAND korvaned -datadir=${PROJECT_BINARY_DIR} -regtest -testnet)
  set_tests_properties(korvaned_chain_conflict PROPERTIES
    PASS_REGULAR_EXPRESSION "Error: Invalid combination of -regtest, -signet, -testnet and -chain. Can use at most one.")
  # -daemon is refused after the configuration is read, before the data
  # directory is locked or the settings file written.
  set(_korvaned_dd ${PROJECT_BINARY_DIR}/korvaned_test_datadir)
  add_test(NAME korvaned_datadir_setup COMMAND ${CMAKE_COMMAND} -E rm -rf ${_korvaned_dd})
  add_test(NAME korvaned_datadir_mkdir COMMAND ${CMAKE_COMMAND} -E make_directory ${_korvaned_dd})
  add_test(NAME korvaned_daemon_refused COMMAND korvaned -datadir=${_korvaned_dd} -regtest -daemon -printtoconsole=0)
  set_tests_properties(korvaned_datadir_setup PROPERTIES FIXTURES_SETUP korvaned_dd_clean)
  set_tests_properties(korvaned_datadir_mkdir PROPERTIES FIXTURES_SETUP korvaned_dd FIXTURES_REQUIRED korvaned_dd_clean)
  set_tests_properties(korvaned_daemon_refused PROPERTIES FIXTURES_REQUIRED korvaned_dd
    PASS_REGULAR_EXPRESSION "Error: -daemon is not supported on this operating system")
endif()
