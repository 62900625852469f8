# A time limit on every test, so that one that hangs fails in a minute: the
# unit tests get theirs where they are discovered (GoogleTest.cmake), the
# tests added by name before this file here, and one test checks them all.
set(PENTAD_TEST_TIMEOUT 60)
add_test(NAME Build.EveryTestHasATimeLimit
  COMMAND ${PENTAD_PYTHON} ${CMAKE_SOURCE_DIR}/tests/build/timeouts_test.py
          ${CMAKE_CTEST_COMMAND} ${CMAKE_BINARY_DIR} ${PENTAD_TEST_TIMEOUT})
get_property(PENTAD_NAMED_TESTS DIRECTORY PROPERTY TESTS)
set_tests_properties(${PENTAD_NAMED_TESTS} PROPERTIES TIMEOUT ${PENTAD_TEST_TIMEOUT})
