# The fuzz targets (fuzz/*_fuzz.cpp), built with clang and libFuzzer when
# PENTAD_FUZZ is on; scripts/fuzz.sh configures such a build and runs them.
# The library and the game are compiled with the build's own flags, which
# for that build carry the coverage instrumentation (-fsanitize=fuzzer-no-link).
option(PENTAD_FUZZ "Build the fuzz targets (clang with libFuzzer)" OFF)
if(PENTAD_FUZZ)
  file(GLOB PENTAD_FUZZ_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*_fuzz.cpp)
  foreach(source ${PENTAD_FUZZ_SOURCES})
    get_filename_component(name ${source} NAME_WE)
    add_executable(${name} ${source})
    target_link_libraries(${name} PRIVATE game door)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  endforeach()
endif()
