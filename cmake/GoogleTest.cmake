# GoogleTest for the unit tests: an installed package first (Debian's
# libgtest-dev, or whatever a packager's system has); otherwise built from
# Debian's sources (package googletest) with the same compiler as the
# program, which is how the cross builds get their own copy: an installed
# package is for the build machine and is not looked for in a cross
# toolchain's root.
find_package(GTest CONFIG QUIET)
if(GTest_FOUND)
  set(pentad_gtest_status "found (installed package)")
  set(PENTAD_GTEST GTest::gtest)
  set(PENTAD_GTEST_MAIN GTest::gtest_main)
else()
  set(GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources, when no installed GoogleTest is found")
  if(NOT EXISTS "${GTEST_SOURCE_DIR}/CMakeLists.txt")
    # Asked for by name, the tests must be built; otherwise a build without
    # GoogleTest is a build of the program alone (make play needs no more).
    if(PENTAD_TESTS)
      message(FATAL_ERROR "The unit tests need GoogleTest: install it (Debian: googletest or libgtest-dev), "
                          "point GTEST_SOURCE_DIR at its sources, or configure with -DPENTAD_TESTS=OFF.")
    endif()
    # include() shares the caller's scope: the status line reads this.
    set(pentad_gtest_status "not found (Debian: googletest)")
    return()
  endif()
  set(pentad_gtest_status "found (built from ${GTEST_SOURCE_DIR})")
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  # GoogleTest's own sources do not build cleanly under -Werror with every
  # compiler; built unoptimised and without debug information, they take a
  # third of the time to compile (three builds on a two-core machine).
  add_subdirectory(${GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  foreach(target gtest gtest_main)
    set_target_properties(${target} PROPERTIES COMPILE_OPTIONS "" COMPILE_WARNING_AS_ERROR OFF)
    target_compile_options(${target} PRIVATE -w -O0 -g0)
  endforeach()
  set(PENTAD_GTEST gtest)
  set(PENTAD_GTEST_MAIN gtest_main)
endif()

file(GLOB PENTAD_UNIT_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/unit/*_test.cpp)
if(NOT WIN32)
  # Tests that need fork, pseudo-terminals, signals, descriptor modes or file modes.
  file(GLOB PENTAD_POSIX_UNIT_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/unit/posix/*_test.cpp)
  list(APPEND PENTAD_UNIT_TEST_SOURCES ${PENTAD_POSIX_UNIT_TEST_SOURCES}
       ${CMAKE_SOURCE_DIR}/tests/unit/support/caller_socket_posix.cpp)
else()
  # Tests of the Windows platform layer: Winsock, pipes, text mode, files.
  # Those of the console keyboard, in console/, need a console as standard
  # input and are a program of their own (cmake/CrossTests.cmake).
  file(GLOB PENTAD_WINDOWS_UNIT_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/unit/windows/*_test.cpp)
  list(APPEND PENTAD_UNIT_TEST_SOURCES ${PENTAD_WINDOWS_UNIT_TEST_SOURCES}
       ${CMAKE_SOURCE_DIR}/tests/unit/support/caller_socket_win32.cpp)
endif()
add_executable(unit_tests ${PENTAD_UNIT_TEST_SOURCES})
target_link_libraries(unit_tests PRIVATE game door ${PENTAD_GTEST} ${PENTAD_GTEST_MAIN})
# The tests are built for speed of building: three targets on two cores.
# Unoptimised, and with GoogleTest's header parsed once, a test file takes
# a third of the time; the library under test keeps the build's own flags.
target_compile_options(unit_tests PRIVATE -O0)
target_precompile_headers(unit_tests PRIVATE <gtest/gtest.h>)
if(PENTAD_STATIC)
  target_link_options(unit_tests PRIVATE -static)
endif()

# The tests of the deadlines at their very second, on a clock the test
# sets: its clock functions (tests/unit/clock/set_clock.cpp) come before the
# platform's archive, so the linker leaves the platform's clock out.
file(GLOB PENTAD_SET_CLOCK_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/unit/clock/*.cpp)
if(WIN32)
  list(APPEND PENTAD_SET_CLOCK_TEST_SOURCES ${CMAKE_SOURCE_DIR}/tests/unit/support/caller_socket_win32.cpp)
else()
  list(APPEND PENTAD_SET_CLOCK_TEST_SOURCES ${CMAKE_SOURCE_DIR}/tests/unit/support/caller_socket_posix.cpp)
endif()
add_executable(set_clock_tests ${PENTAD_SET_CLOCK_TEST_SOURCES})
target_link_libraries(set_clock_tests PRIVATE door ${PENTAD_GTEST} ${PENTAD_GTEST_MAIN})
target_compile_options(set_clock_tests PRIVATE -O0)
if(PENTAD_STATIC)
  target_link_options(set_clock_tests PRIVATE -static)
endif()

include(GoogleTest)
gtest_discover_tests(set_clock_tests
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  DISCOVERY_MODE PRE_TEST
  DISCOVERY_TIMEOUT 120
  PROPERTIES TIMEOUT 60)
# The tests that wait out one of the door's own bounds in real time (the 30
# seconds a stalled caller is given), labelled slow: make check leaves them
# out (ctest -LE slow), make test runs them with the rest.
set(PENTAD_SLOW_UNIT_TESTS
  OutputTest.ACallerWhoTakesNothingIsGivenUpOnceWhateverRoomAppearsLater
  OutputTest.ThePartOfAPieceLeftAfterTheCallerWasGivenUpReachesTheCallerWhoReadsAgain)
string(JOIN ":" pentad_slow_filter ${PENTAD_SLOW_UNIT_TESTS})
foreach(kind quick slow)
  if(kind STREQUAL slow)
    set(filter "${pentad_slow_filter}")
    set(labels LABELS slow)
  else()
    set(filter "-${pentad_slow_filter}")
    set(labels)
  endif()
  gtest_discover_tests(unit_tests
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    TEST_FILTER "${filter}"
    # A test that hangs fails within a minute instead of holding the run:
    # none needs more than a few seconds, even under an emulator, but for
    # the slow ones, which need their bound and a few seconds more.
    PROPERTIES ENVIRONMENT "PENTAD_BINARY=$<TARGET_FILE:pentad>" TIMEOUT 60 ${labels})
endforeach()
