# The voice-application archive reader: the archive's version, descriptor, resources and scripts,
# plain or enciphered (deciphered with the host's Blowfish and served from memory).
find_package(ZLIB REQUIRED)
add_library(taskrunner_archive OBJECT
    Archive/ScriptModuleName.cpp
    Archive/ScriptArchiveCipher.cpp
    Archive/InMemoryZipModuleArchive.cpp
    Archive/VadArchiveReader.cpp
)
target_link_libraries(taskrunner_archive PUBLIC taskrunner_headers host_blowfish PkgConfig::MINIZIP ZLIB::ZLIB)
set_property(GLOBAL APPEND PROPERTY TASKRUNNER_PARTS taskrunner_archive)
