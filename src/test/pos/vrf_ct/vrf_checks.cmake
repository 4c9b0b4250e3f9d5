# Checks of the staker VRF outside the unit tests:
# - vrf_constant_time: VRF proving under valgrind memcheck with the secret
#   marked undefined, built against the checking copy of the curve library
#   (secp256k1_ctcheck) like secp256k1_constant_time; plainly without valgrind.
# - vrf_reference_model: reruns the Python reference model and compares its
#   output with the known answers the unit tests read (skipped without python3).
if(KORVANE_BUILD_TESTS)
  add_executable(ct_vrf ${CMAKE_CURRENT_LIST_DIR}/ct_vrf.cpp ${KORVANE_SRC_DIR}/vrf_curve.cpp)
  target_include_directories(ct_vrf PRIVATE ${KORVANE_SRC_DIR})
  if(TARGET secp256k1_ctcheck)
    target_compile_definitions(ct_vrf PRIVATE KORVANE_HAVE_VALGRIND=1 KORVANE_VRF_CTCHECK=1)
    target_link_libraries(ct_vrf PRIVATE secp256k1_ctcheck korvane_util korvane_crypto)
  else()
    target_link_libraries(ct_vrf PRIVATE secp256k1 korvane_util korvane_crypto)
  endif()
  find_program(KORVANE_VALGRIND_FOR_VRF valgrind)
  # valgrind cannot run a sanitizer build: there the check only runs plainly.
  if(KORVANE_VALGRIND_FOR_VRF AND TARGET secp256k1_ctcheck AND NOT KORVANE_SANITIZE)
    add_test(NAME vrf_constant_time
      COMMAND ${KORVANE_VALGRIND_FOR_VRF} --error-exitcode=42 --track-origins=yes $<TARGET_FILE:ct_vrf>)
  else()
    add_test(NAME vrf_constant_time COMMAND ct_vrf)
  endif()
  set_tests_properties(vrf_constant_time PROPERTIES TIMEOUT 300)
  # The sanitizer runs leave the constant-time check to the normal build
  # (.ci/run, contrib/run-tests.sh): korvane_tested builds it only there.
  if(NOT KORVANE_SANITIZE)
    korvane_tests_run(ct_vrf)
  endif()

  find_program(KORVANE_PYTHON3_FOR_VRF python3)
  if(KORVANE_PYTHON3_FOR_VRF)
    add_test(NAME vrf_reference_model
      COMMAND ${KORVANE_PYTHON3_FOR_VRF} ${KORVANE_SRC_DIR}/test/data/vrf/vrf_model.py check
              ${KORVANE_SRC_DIR}/test/data/vrf/vrf_known_answers.txt)
    set_tests_properties(vrf_reference_model PROPERTIES TIMEOUT 300)
  endif()
endif()
