# Sanitizer builds: BRONTHEIM_SANITIZE=address,undefined (or thread) instruments everything built
# here; BRONTHEIM_FUZZ=ON (clang only) adds libFuzzer coverage and builds the fuzz targets as
# libFuzzer programs. ./test.sh --sanitize makes one tree of each.
set(BRONTHEIM_SANITIZE "" CACHE STRING "Sanitizers for the whole build (address,undefined or thread); empty for none")
option(BRONTHEIM_FUZZ "Build the fuzz targets with libFuzzer (needs clang)" OFF)

if(BRONTHEIM_SANITIZE)
    add_compile_options(-fsanitize=${BRONTHEIM_SANITIZE} -fno-omit-frame-pointer)
    add_link_options(-fsanitize=${BRONTHEIM_SANITIZE})
    if(BRONTHEIM_SANITIZE MATCHES "undefined")
        # A UBSan finding ends the program, so the test fails.
        add_compile_options(-fno-sanitize-recover=undefined)
    endif()
endif()

if(BRONTHEIM_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "BRONTHEIM_FUZZ needs clang (-DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang)")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link)
    # clang 14 over libstdc++ 12 lacks the builtin of <source_location>: the fuzz targets'
    # stand-in header, for every library the targets link.
    include_directories(BEFORE ${PROJECT_SOURCE_DIR}/testing/fuzz/compat)
endif()
