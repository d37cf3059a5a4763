# File and folder functions and the platform directories.
osil_component(osil_files
    OSIL_Posix/FileSystem_POSIX.cpp
    OSIL_Posix/IncomingFile_POSIX.cpp
    OSIL_Posix/PlatformDirectories_POSIX.cpp
    OSIL_Posix/PrivateTempFolder_POSIX.cpp
    OSIL_Posix/SecretFile_POSIX.cpp
)
target_link_libraries(osil_files PUBLIC osil_text)

# Restarting the host program through the restart utility beside it.
osil_component(osil_restart OSIL_Posix/HostRestart_POSIX.cpp)
target_link_libraries(osil_restart PUBLIC osil_process osil_files osil_text)

brontheim_add_test(osil_string_test
    SOURCES tests/string_test.cpp
    LIBS osil_text
)
brontheim_add_test(osil_files_test
    SOURCES tests/filesystem_test.cpp tests/incoming_file_test.cpp tests/directories_test.cpp tests/private_temp_folder_test.cpp
    LIBS osil_files osil_text brontheim_testsupport
)
brontheim_add_test(osil_data_root_test
    SOURCES tests/data_root_test.cpp
    LIBS osil_files osil_registry osil_process osil_sync osil_text
)
