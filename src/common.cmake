# korvane_common: configuration (the argument manager, the settings store and
# file, the configuration file, data directories, base chain parameters,
# deployment names and the common start-up of logging and of the signing
# and verification contexts).
file(GLOB KORVANE_COMMON_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/common/*.cpp)
foreach(unit chainparamsbase deploymentinfo)
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/${unit}.cpp)
    list(APPEND KORVANE_COMMON_SOURCES ${CMAKE_CURRENT_LIST_DIR}/${unit}.cpp)
  endif()
endforeach()

add_library(korvane_common STATIC ${KORVANE_COMMON_SOURCES})
target_include_directories(korvane_common PUBLIC ${CMAKE_CURRENT_LIST_DIR})
foreach(lib korvane_keys korvane_univalue korvane_util korvane_crypto)
  if(TARGET ${lib})
    target_link_libraries(korvane_common PUBLIC ${lib})
  endif()
endforeach()

# Tests of this layer: src/test/common/*.cpp
file(GLOB KORVANE_COMMON_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test/common/*.cpp)
if(KORVANE_COMMON_TEST_SOURCES)
  korvane_add_test(test_common SOURCES ${KORVANE_COMMON_TEST_SOURCES} LIBS korvane_common)
endif()

# The start-up tests open the process-wide log, which the tests above read
# while it still buffers: they run as a program of their own.
file(GLOB KORVANE_COMMON_INIT_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test/common/init/*.cpp)
if(KORVANE_COMMON_INIT_TEST_SOURCES)
  korvane_add_test(test_common_init SOURCES ${KORVANE_COMMON_INIT_TEST_SOURCES} LIBS korvane_common)
endif()
