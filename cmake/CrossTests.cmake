# Tests and test tools of the cross builds: what the released programs
# need, and the Windows program's exports and launcher.

# Debian's python3 runs the test scripts, not whichever one is first on PATH.
set(PENTAD_PYTHON /usr/bin/python3 CACHE FILEPATH "The Python that runs the test scripts")

# A statically linked program runs on its target with nothing installed:
# read from its headers with the toolchain's objdump.
if(PENTAD_STATIC)
  add_test(NAME Release.ProgramNeedsNothingBeyondTheSystem
    COMMAND ${PENTAD_PYTHON} ${CMAKE_SOURCE_DIR}/tests/release/standalone_test.py
            ${CMAKE_OBJDUMP} $<TARGET_FILE:pentad>)
endif()

if(WIN32)
  # Starts a program on pipes made on the Windows side (see its header); it
  # lands beside pentad.exe, where the end-to-end tests look for it.
  add_executable(pentad_launch tests/tools/pentad_launch.cpp)
  target_link_libraries(pentad_launch PRIVATE ws2_32)
  target_link_options(pentad_launch PRIVATE -static)

  # Writes the codes of the keys typed at its console, for the test of the
  # console keyboard.
  add_executable(key_codes tests/tools/key_codes.cpp)
  target_link_libraries(key_codes PRIVATE door)
  target_link_options(key_codes PRIVATE -static)

  # The console keyboard's tests need a console as standard input: they run
  # with a pseudo-terminal, which Wine turns into one.
  add_executable(console_tests tests/unit/windows/console/console_keys_test.cpp)
  target_link_libraries(console_tests PRIVATE door gtest gtest_main)
  target_link_options(console_tests PRIVATE -static)
  set_target_properties(console_tests PROPERTIES CROSSCOMPILING_EMULATOR
    "${PENTAD_PYTHON};${CMAKE_SOURCE_DIR}/tests/unit/windows/console/at_console.py;${CMAKE_CROSSCOMPILING_EMULATOR}")
  gtest_discover_tests(console_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 60)

  add_test(NAME WindowsExports.SeventeenEntryPointsByStdcallName
    COMMAND ${PENTAD_PYTHON} ${CMAKE_SOURCE_DIR}/tests/unit/windows/exports_test.py
            ${CMAKE_OBJDUMP} $<TARGET_FILE:pentad>)
endif()
