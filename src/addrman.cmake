# korvane_addrman: the node's memory of the network between the network
# connections and the connection manager: the address manager and its file
# "peers.dat", the anchor file, and the ban manager with its ban list
# (addrman*.cpp, addrdb*.cpp, banman*.cpp).
file(GLOB KORVANE_ADDRMAN_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/addrman*.cpp
  ${CMAKE_CURRENT_LIST_DIR}/addrdb*.cpp
  ${CMAKE_CURRENT_LIST_DIR}/banman*.cpp)

add_library(korvane_addrman STATIC ${KORVANE_ADDRMAN_SOURCES})
target_include_directories(korvane_addrman PUBLIC ${KORVANE_SRC_DIR})
if(TARGET korvane_net)
  target_link_libraries(korvane_addrman PUBLIC korvane_net)
endif()
target_link_libraries(korvane_addrman PUBLIC korvane_chainparams korvane_common korvane_consensus korvane_util Boost::headers)

file(GLOB KORVANE_ADDRMAN_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test/addrman/*.cpp)
if(KORVANE_ADDRMAN_TEST_SOURCES)
  korvane_add_test(test_addrman SOURCES ${KORVANE_ADDRMAN_TEST_SOURCES} LIBS korvane_addrman)
endif()

# The reference model of placement regenerates its answers and compares them
# with the recorded file that test_addrman reads.
find_package(Python3 COMPONENTS Interpreter QUIET)
if(KORVANE_BUILD_TESTS AND Python3_Interpreter_FOUND)
  add_test(NAME addrman_placement_model
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/test/addrman/placement_model.py
                   --check ${CMAKE_CURRENT_LIST_DIR}/test/data/addrman/placement_golden.txt)
endif()
