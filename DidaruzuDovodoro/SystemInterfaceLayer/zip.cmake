# ZIP archives (minizip): the reader and the confined extraction of entries.
find_package(PkgConfig REQUIRED)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET GLOBAL minizip)
target_sources(osil_files PRIVATE OSIL_Posix/ZipExtract_POSIX.cpp)
target_link_libraries(osil_files PUBLIC PkgConfig::MINIZIP)

brontheim_add_test(osil_zip_extract_test
    SOURCES tests/zip_extract_test.cpp
    LIBS osil_files osil_text brontheim_testsupport
)
if(BRONTHEIM_BUILD_TESTS)
    target_compile_definitions(osil_zip_extract_test PRIVATE
        ZIP_MAKER="${CMAKE_CURRENT_SOURCE_DIR}/tests/make_zip.py")
endif()

# ZIP archives as files: made from a list of files, listed and unpacked (minizip's both halves).
target_sources(osil_files PRIVATE OSIL_Posix/ZipFile_POSIX.cpp)
brontheim_add_test(osil_zip_file_test
    SOURCES tests/zip_file_test.cpp
    LIBS osil_files osil_text brontheim_testsupport
)
if(BRONTHEIM_BUILD_TESTS)
    target_compile_definitions(osil_zip_file_test PRIVATE
        ZIP_MAKER="${CMAKE_CURRENT_SOURCE_DIR}/tests/make_zip.py")
endif()
