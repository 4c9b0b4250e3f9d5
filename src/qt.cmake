# The graphical program's shared text layer and widgets (qt/), on Qt 5.15.
#
#   korvane_qtcore  what needs QtCore alone: the display units of the pegged
#                   asset, asset names and amounts, reference-currency
#                   values, date, duration and size texts, network and chain
#                   texts, payment URIs, the CSV writer and the address
#                   book's filter proxy. bench_korvane
#                   links this one.
#   korvane_qt      korvane_qtcore with QtGui and QtWidgets: fonts, the
#                   compiled-in resources (qt/korvane.qrc) and, later, the
#                   widgets and forms (qt/forms/).
#
# Both reach the node only through the landed layers they call.
find_package(Qt5 5.15 REQUIRED COMPONENTS Core Gui Network Widgets)

# The automatic uic and moc step of a target must run again when a source
# or form joins or leaves its folder: its dependency file lists only the
# files of its last run, so an incremental build would compile a new source
# before the ui_<form>.h it includes exists, or link a new Q_OBJECT class
# without its moc code. A changed file list removes the step's stamp, which
# makes the build run it.
function(korvane_autogen_follows_file_list target files)
  string(SHA256 _list_hash "${files}")
  if(NOT "${_list_hash}" STREQUAL "${KORVANE_AUTOGEN_FILES_${target}}")
    file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
    set(KORVANE_AUTOGEN_FILES_${target} "${_list_hash}" CACHE INTERNAL "The sources of ${target} at the last configure")
  endif()
endfunction()

set(KORVANE_QTCORE_SOURCES)
foreach(unit guiassert rudezuunits guiutil chaintexts headersyncestimator assetamounts referencevalues paymenturi csvmodelwriter walleturi
             startuplink addressbookfilter)
  list(APPEND KORVANE_QTCORE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/qt/${unit}.cpp)
endforeach()
add_library(korvane_qtcore STATIC ${KORVANE_QTCORE_SOURCES})
set_target_properties(korvane_qtcore PROPERTIES AUTOMOC ON)
target_include_directories(korvane_qtcore PUBLIC ${KORVANE_SRC_DIR})
target_link_libraries(korvane_qtcore PUBLIC korvane_assets korvane_chainparams korvane_common korvane_consensus korvane_util Qt5::Core)

# Every other source in qt/ is a widget or window of this library; the forms
# in qt/forms/ are compiled by AUTOUIC when a source includes their ui_*.h.
file(GLOB KORVANE_QT_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/qt/*.cpp)
list(REMOVE_ITEM KORVANE_QT_SOURCES ${KORVANE_QTCORE_SOURCES})
file(GLOB KORVANE_QT_FORMS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/qt/forms/*.ui)
list(APPEND KORVANE_QT_SOURCES ${KORVANE_QT_FORMS} ${CMAKE_CURRENT_LIST_DIR}/qt/korvane.qrc)
add_library(korvane_qt STATIC ${KORVANE_QT_SOURCES})
set_target_properties(korvane_qt PROPERTIES AUTOMOC ON AUTOUIC ON AUTORCC ON
                      AUTOUIC_SEARCH_PATHS ${CMAKE_CURRENT_LIST_DIR}/qt/forms)
# The generated form headers (qt/forms/ui_<form>.h) land in the autogen
# folder; the windows that own a form and their tests include them from there.
target_include_directories(korvane_qt PUBLIC ${KORVANE_SRC_DIR} ${CMAKE_CURRENT_BINARY_DIR}/korvane_qt_autogen/include)
korvane_autogen_follows_file_list(korvane_qt "${KORVANE_QT_SOURCES}")
target_link_libraries(korvane_qt PUBLIC korvane_qtcore korvane_script korvane_rpcclient korvane_wallet Qt5::Gui Qt5::Network Qt5::Widgets)
# QR codes of payment requests (qt/qrimagewidget.cpp): Debian's libqrencode.
find_path(QRENCODE_INCLUDE_DIR qrencode.h REQUIRED)
find_library(QRENCODE_LIBRARY qrencode REQUIRED)
target_include_directories(korvane_qt PRIVATE ${QRENCODE_INCLUDE_DIR})
target_link_libraries(korvane_qt PRIVATE ${QRENCODE_LIBRARY})

# The test hook (qt/testhook.cpp) drives widgets through QTest's input.
find_package(Qt5 5.15 REQUIRED COMPONENTS LinguistTools Test)
target_link_libraries(korvane_qt PUBLIC Qt5::Test)

# The locale bundle: every qt/locale/korvane_<locale>.ts compiled by
# lrelease and bundled by rcc as ":/translations/<locale>".
file(GLOB KORVANE_QT_TS_FILES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/qt/locale/korvane_*.ts)
set(_korvane_qm_files)
set(_korvane_qrc_entries)
foreach(_ts ${KORVANE_QT_TS_FILES})
  get_filename_component(_name ${_ts} NAME_WE)
  string(REGEX REPLACE "^korvane_" "" _locale ${_name})
  set(_qm ${CMAKE_CURRENT_BINARY_DIR}/locale/${_name}.qm)
  add_custom_command(OUTPUT ${_qm}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/locale
                     COMMAND Qt5::lrelease -silent ${_ts} -qm ${_qm}
                     DEPENDS ${_ts} VERBATIM)
  list(APPEND _korvane_qm_files ${_qm})
  string(APPEND _korvane_qrc_entries "    <file alias=\"${_locale}\">${_name}.qm</file>\n")
endforeach()
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/locale/korvane_locale.qrc
     CONTENT "<!DOCTYPE RCC><RCC version=\"1.0\">\n<qresource prefix=\"/translations\">\n${_korvane_qrc_entries}</qresource>\n</RCC>\n")
set(_korvane_locale_cpp ${CMAKE_CURRENT_BINARY_DIR}/locale/qrc_korvane_locale.cpp)
add_custom_command(OUTPUT ${_korvane_locale_cpp}
                   COMMAND Qt5::rcc -name korvane_locale -o ${_korvane_locale_cpp} ${CMAKE_CURRENT_BINARY_DIR}/locale/korvane_locale.qrc
                   DEPENDS ${_korvane_qm_files} ${CMAKE_CURRENT_BINARY_DIR}/locale/korvane_locale.qrc VERBATIM)
set_source_files_properties(${_korvane_locale_cpp} PROPERTIES GENERATED ON SKIP_AUTOMOC ON SKIP_AUTOUIC ON)
target_sources(korvane_qt PRIVATE ${_korvane_locale_cpp})

# test_qt: GoogleTest with a main of its own (src/test/qt/main.cpp) that
# starts one QApplication on the offscreen platform with settings of its own;
# one ctest per test case.
file(GLOB KORVANE_QT_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test/qt/*.cpp)
if(KORVANE_BUILD_TESTS AND KORVANE_QT_TEST_SOURCES)
  find_package(Qt5 5.15 REQUIRED COMPONENTS Test)
  add_executable(test_qt ${KORVANE_QT_TEST_SOURCES} ${CMAKE_CURRENT_LIST_DIR}/test/util/chain_tool_script.cpp)
  # The tests' small form owners include the forms' generated headers
  # (qt/forms/ui_<form>.h) as the real owners do.
  set_target_properties(test_qt PROPERTIES AUTOMOC ON AUTOUIC ON
                        AUTOUIC_SEARCH_PATHS ${CMAKE_CURRENT_LIST_DIR}/qt/forms)
  korvane_autogen_follows_file_list(test_qt "${KORVANE_QT_TEST_SOURCES}")
  korvane_tests_run(test_qt)
  korvane_test_compile_options(test_qt)
  # Only the screenshot helper names the build folder: the other objects stay
  # the same from clone to clone for the compiler cache.
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/test/qt/screenshot.cpp PROPERTIES
                              COMPILE_DEFINITIONS KORVANE_QT_SCREENSHOT_DIR="${PROJECT_BINARY_DIR}/qt-screenshots")
  target_link_libraries(test_qt PRIVATE korvane_qt korvane_init korvane_walletrpc korvane_testchain korvane_testhttp korvane_testpaths korvane_testprocess Qt5::Test GTest::gtest GTest::gmock Threads::Threads)
  # The client model's tests connect the in-process node to a korvaned child.
  if(TARGET korvaned)
    add_dependencies(test_qt korvaned)
  endif()
  # The price-server launcher's tests move the helper to a free port each.
  gtest_discover_tests(test_qt
    WORKING_DIRECTORY "${PROJECT_BINARY_DIR}"
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 600)
endif()

# test_qt_startup: korvane-qt's start-up scenarios, each GuiMain in a child
# process of its own with the scenario's arguments (one ctest each; the
# names are the runner's own list).
if(KORVANE_BUILD_TESTS AND TARGET korvane_walletrpc)
  add_executable(test_qt_startup ${CMAKE_CURRENT_LIST_DIR}/test/qt/startup/runner.cpp ${CMAKE_CURRENT_LIST_DIR}/init/korvane-qt.cpp)
  korvane_tests_run(test_qt_startup)
  if(TARGET korvaned)
    add_dependencies(test_qt_startup korvaned)
  endif()
  korvane_test_compile_options(test_qt_startup)
  target_link_libraries(test_qt_startup PRIVATE korvane_qt korvane_init korvane_walletrpc korvane_wallet korvane_testpaths Threads::Threads)
  foreach(_scenario bad_option chain_conflict missing_datadir bad_config settings_abort settings_reset settings_unwritable
                    nosettings help_version help_help help_q help_h help_help-debug intro_cancel quit_twice uiplatform_bogus
                    min_without_tray port_taken second_on_live_dir
                    settings_unwritable_translated min_to_tray stop_under_modal
                    parent_down_waived parent_down_refused
                    settings_abort_array settings_abort_directory datadir_is_file
                    second_on_live_dir_de)
    add_test(NAME qt_startup_${_scenario} COMMAND test_qt_startup ${_scenario})
    set_tests_properties(qt_startup_${_scenario} PROPERTIES TIMEOUT 700)
  endforeach()
endif()
