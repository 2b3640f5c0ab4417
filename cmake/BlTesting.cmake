# bl_add_gtest(<target> LABEL <unit|gui|box|ppc> SOURCES ... LIBS ... [QT_MAIN] [TIMEOUT s])
# One GoogleTest executable; each of its tests becomes a CTest test carrying the label.
# QT_MAIN links the shared main that creates a QApplication on the offscreen platform.
include(GoogleTest)
find_package(GTest REQUIRED)

function(bl_add_gtest target)
  cmake_parse_arguments(T "QT_MAIN" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL)
    message(FATAL_ERROR "bl_add_gtest(${target}): LABEL is required")
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${target} ${T_SOURCES})
  target_link_libraries(${target} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest)
  # Tests include the shared test headers by path from the source root (tests/support/...).
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  if(T_QT_MAIN)
    target_link_libraries(${target} PRIVATE bl_test_qtmain)
  else()
    target_link_libraries(${target} PRIVATE GTest::gtest_main)
  endif()
  # NO_PRETTY_VALUES: a test's name is its table's case name (or its index), never the value
  # printed as bytes or pointers, so a name copied from a log matches ctest -R.
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    NO_PRETTY_VALUES
    DISCOVERY_TIMEOUT 30
    PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT})
  # The discovery script splits every list it is given in PROPERTIES, so a multi-variable
  # ENVIRONMENT would lose all but its first entry. Set it from a script of our own that ctest
  # includes after the discovered tests.
  set(env "QT_QPA_PLATFORM=offscreen;BL_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  string(APPEND env ";BL_BINARY_DIR=${CMAKE_BINARY_DIR};BL_RUNTIME_DIR=${BL_RUNTIME_DIR}")
  set(env_script ${CMAKE_CURRENT_BINARY_DIR}/${target}_environment.cmake)
  file(WRITE ${env_script}
    "foreach(t IN LISTS ${target}_TESTS)\n"
    "  set_tests_properties(\"\${t}\" PROPERTIES ENVIRONMENT \"${env}\")\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${env_script})
endfunction()
