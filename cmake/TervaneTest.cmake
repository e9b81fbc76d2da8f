# SPDX-License-Identifier: MIT
# tervane_add_test(NAME SOURCES ... LIBS ... [NO_HOST_EXPORTS]): one GoogleTest executable, each
# test a ctest entry. The program exports the studio host's optional services, as `tervane`
# does, unless NO_HOST_EXPORTS makes it a host without them.
find_package(GTest REQUIRED)
include(GoogleTest)
function(tervane_add_test name)
  cmake_parse_arguments(ARG "NO_HOST_EXPORTS" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main tervane_build_options)
  if(NOT ARG_NO_HOST_EXPORTS)
    target_link_libraries(${name} PRIVATE tervane-host-exports)
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_compile_definitions(${name} PRIVATE TERVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                             TERVANE_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests
                       PROPERTIES LABELS ${name} ${ARG_PROPERTIES})
endfunction()
