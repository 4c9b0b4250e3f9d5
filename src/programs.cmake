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

if(KORVANE_BUILD_TESTS)
  foreach(prog korvaned korvane-cli korvane-tx korvane-wallet)
    add_test(NAME ${prog}_version COMMAND ${prog} -version)
  endforeach()
endif()
