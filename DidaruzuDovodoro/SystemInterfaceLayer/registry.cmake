# The registry store and helpers, the skewed clock and MD5.
osil_component(osil_registry
    OSIL_Posix/RegistryDatabase_POSIX.cpp
    OSIL_Posix/RegistryStore_POSIX.cpp
    OSIL_Posix/Registry_POSIX.cpp
    OSIL_Posix/Clock_POSIX.cpp
    OSIL_Posix/Md5.cpp
)
target_link_libraries(osil_registry PUBLIC osil_files osil_text SQLite::SQLite3)

if(BRONTHEIM_BUILD_TESTS)
    brontheim_add_test(registry_test SOURCES tests/registry_test.cpp LIBS osil_registry osil_text)
    brontheim_add_test(md5_test SOURCES tests/md5_test.cpp LIBS osil_registry osil_text brontheim_testsupport)
    brontheim_add_test(clock_test SOURCES tests/clock_test.cpp LIBS osil_registry osil_text)
endif()
