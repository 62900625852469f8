# Tests and test tools of the Windows build only.

# Starts a program on pipes made on the Windows side (see its header); it
# lands beside pentad.exe, where the end-to-end tests look for it.
add_executable(pentad_launch tests/windows/pentad_launch.cpp)
target_link_libraries(pentad_launch PRIVATE ws2_32)
target_link_options(pentad_launch PRIVATE -static)
