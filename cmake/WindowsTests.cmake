# Tests and test tools of the Windows build only.

# Starts a program on pipes made on the Windows side (see its header); it
# lands beside pentad.exe, where the end-to-end tests look for it.
add_executable(pentad_launch tests/windows/pentad_launch.cpp)
target_link_libraries(pentad_launch PRIVATE ws2_32)
target_link_options(pentad_launch PRIVATE -static)

# The export table of the program, read with the toolchain's objdump by
# Debian's python3 (not whichever one is first on PATH).
set(PENTAD_PYTHON /usr/bin/python3 CACHE FILEPATH "The Python that runs the test scripts")
add_test(NAME WindowsExports.SeventeenEntryPointsByStdcallName
  COMMAND ${PENTAD_PYTHON} ${CMAKE_SOURCE_DIR}/tests/windows/exports_test.py
          ${CMAKE_OBJDUMP} $<TARGET_FILE:pentad>)
