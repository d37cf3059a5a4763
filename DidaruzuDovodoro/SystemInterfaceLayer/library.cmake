# Dynamic libraries: loading by the Windows name rules, export lookup, unloading.
target_sources(osil_files PRIVATE OSIL_Posix/DynamicLibrary_POSIX.cpp)
target_link_libraries(osil_files PUBLIC ${CMAKE_DL_LIBS})

if(BRONTHEIM_BUILD_TESTS)
    # A tiny library with a named export and an export by ordinal.
    add_library(osil_dynamic_library_test_plugin MODULE tests/dynamic_library_test_plugin.cpp)
    set_target_properties(osil_dynamic_library_test_plugin PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)

    brontheim_add_test(osil_dynamic_library_test SOURCES tests/dynamic_library_test.cpp LIBS osil_files osil_text)
    add_dependencies(osil_dynamic_library_test osil_dynamic_library_test_plugin)
    target_compile_definitions(osil_dynamic_library_test PRIVATE
        TEST_PLUGIN="$<TARGET_FILE:osil_dynamic_library_test_plugin>")
endif()
