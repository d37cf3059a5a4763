# The registry store and helpers, the skewed clock, MD5 and export lookup.
osil_component(osil_registry
    OSIL_Posix/RegistryStore_POSIX.cpp
    OSIL_Posix/Registry_POSIX.cpp
    OSIL_Posix/Clock_POSIX.cpp
    OSIL_Posix/Md5.cpp
    OSIL_Posix/DynamicLibrary_POSIX.cpp
)
target_link_libraries(osil_registry PUBLIC osil_text SQLite::SQLite3 ${CMAKE_DL_LIBS})

if(BRONTHEIM_BUILD_TESTS)
    # A tiny library with a named export and an export by ordinal, for the lookup tests.
    add_library(osil_registry_test_plugin MODULE tests/registry_test_plugin.cpp)
    set_target_properties(osil_registry_test_plugin PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)

    brontheim_add_test(registry_test SOURCES tests/registry_test.cpp LIBS osil_registry osil_text)
    add_dependencies(registry_test osil_registry_test_plugin)
    target_compile_definitions(registry_test PRIVATE
        REGISTRY_TEST_PLUGIN="$<TARGET_FILE:osil_registry_test_plugin>")
    brontheim_add_test(md5_test SOURCES tests/md5_test.cpp LIBS osil_registry osil_text)
    brontheim_add_test(clock_test SOURCES tests/clock_test.cpp LIBS osil_registry osil_text)
endif()
