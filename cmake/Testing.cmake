# GoogleTest: the system's on Linux; built from Debian's sources for the Windows builds.
if(WIN32)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # Windows test programs run under Wine; each test program is one launch.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/scripts/wine-run.sh ${FX_WINE_BITS})
  set(FX_WINE_LABEL wine${FX_WINE_BITS})
else()
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

# Where test programs find the built modules, as their platform spells the path (Wine maps Z: to /).
if(WIN32)
  string(REPLACE "/" "\\\\" FX_TEST_MODULE_DIR "Z:${FX_MODULE_DIR}/")
  string(REPLACE "/" "\\\\" FX_TEST_PROBE_MODULE "Z:${CMAKE_BINARY_DIR}/test-modules/probe.ape")
else()
  set(FX_TEST_MODULE_DIR "${FX_MODULE_DIR}/")
  set(FX_TEST_PROBE_MODULE "${CMAKE_BINARY_DIR}/test-modules/probe.ape")
endif()

# fx_add_test(<target> LABEL <tier> SOURCES ... LIBRARIES ...)
# Linux: each test case is its own CTest test. Windows: one CTest test per program (a Wine launch is costly).
function(fx_add_test target)
  cmake_parse_arguments(T "" "LABEL" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${target} ${T_SOURCES})
  target_link_libraries(${target} PRIVATE ${T_LIBRARIES} GTest::gtest_main)
  target_compile_definitions(${target} PRIVATE FX_TEST_MODULE_DIR="${FX_TEST_MODULE_DIR}"
                                               FX_TEST_PROBE_MODULE="${FX_TEST_PROBE_MODULE}")
  if(WIN32)
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES LABELS "${FX_WINE_LABEL};${T_LABEL}" TIMEOUT 900 SKIP_RETURN_CODE 77)
  else()
    gtest_discover_tests(${target} PROPERTIES LABELS ${T_LABEL} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# On Windows all checks go into one program, `windows_checks`, so that each Wine tier is one launch.
# fx_add_windows_checks([DELIVERABLE] SOURCES ... LIBRARIES ... DEPENDS <modules the checks load>
#                       DEFINITIONS <compile definitions> FIXTURES <CTest fixtures the checks need set up>)
# DELIVERABLE: the checks drive the built modules through the host's calls (the contract, each module's
# settings, frames and destruction, the player on clips of its own AVIFile layer, the settings windows opened
# through the host's table). Only these make up the 32-bit program, which runs under emulation; the
# platform-free logic is checked by the 64-bit program, which holds every check.
# RUN_FIRST: the checks run before all others, while no thread of the program has ended yet. Checks that raise
# hardware faults need it: 32-bit Wine under qemu's user emulation, once any thread of the process has ended,
# takes each later fault on that ended thread's signal stack, dispatches it to that thread's handlers and ends the
# process. Test registration runs in the reverse of the link order (MinGW's constructor list), so these sources
# are linked last.
function(fx_add_windows_checks)
  cmake_parse_arguments(W "DELIVERABLE;RUN_FIRST" "" "SOURCES;LIBRARIES;DEPENDS;DEFINITIONS;FIXTURES" ${ARGN})
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86" AND NOT W_DELIVERABLE)
    return()
  endif()
  set(source_list FX_WINDOWS_CHECK_SOURCES)
  if(W_RUN_FIRST)
    set(source_list FX_WINDOWS_CHECK_FIRST_SOURCES)
  endif()
  foreach(source ${W_SOURCES})
    get_filename_component(absolute ${source} ABSOLUTE)
    set_property(GLOBAL APPEND PROPERTY ${source_list} ${absolute})
  endforeach()
  set_property(GLOBAL APPEND PROPERTY FX_WINDOWS_CHECK_LIBRARIES ${W_LIBRARIES})
  set_property(GLOBAL APPEND PROPERTY FX_WINDOWS_CHECK_DEPENDS ${W_DEPENDS})
  set_property(GLOBAL APPEND PROPERTY FX_WINDOWS_CHECK_DEFINITIONS ${W_DEFINITIONS})
  set_property(GLOBAL APPEND PROPERTY FX_WINDOWS_CHECK_FIXTURES ${W_FIXTURES})
endfunction()

function(fx_finish_windows_checks)
  get_property(sources GLOBAL PROPERTY FX_WINDOWS_CHECK_SOURCES)
  get_property(first_sources GLOBAL PROPERTY FX_WINDOWS_CHECK_FIRST_SOURCES)
  list(APPEND sources ${first_sources})
  get_property(libraries GLOBAL PROPERTY FX_WINDOWS_CHECK_LIBRARIES)
  get_property(depends GLOBAL PROPERTY FX_WINDOWS_CHECK_DEPENDS)
  get_property(definitions GLOBAL PROPERTY FX_WINDOWS_CHECK_DEFINITIONS)
  get_property(fixtures GLOBAL PROPERTY FX_WINDOWS_CHECK_FIXTURES)
  if(NOT sources)
    return()
  endif()
  add_executable(windows_checks ${sources})
  target_link_libraries(windows_checks PRIVATE ${libraries} GTest::gtest_main)
  target_compile_definitions(windows_checks PRIVATE FX_TEST_MODULE_DIR="${FX_TEST_MODULE_DIR}"
                                                    FX_TEST_PROBE_MODULE="${FX_TEST_PROBE_MODULE}"
                                                    ${definitions})
  if(depends)
    add_dependencies(windows_checks ${depends})
  endif()
  add_test(NAME windows_checks COMMAND windows_checks)
  # 77: Wine could not be started here at all (scripts/wine-run.sh), which is reported as a skip.
  # Under Wine a program that dies part-way (an access violation, a broken display connection) may still end with
  # status 0: the checks pass only on the test framework's own closing line and no failed check.
  set_tests_properties(windows_checks PROPERTIES LABELS ${FX_WINE_LABEL} TIMEOUT 1200 SKIP_RETURN_CODE 77
                       PASS_REGULAR_EXPRESSION "\\[  PASSED  \\] [0-9]+ test"
                       FAIL_REGULAR_EXPRESSION "\\[  FAILED  \\]")
  if(fixtures)
    set_tests_properties(windows_checks PROPERTIES FIXTURES_REQUIRED "${fixtures}")
  endif()
endfunction()
