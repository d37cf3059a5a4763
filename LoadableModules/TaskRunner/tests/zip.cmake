brontheim_add_test(taskrunner_zip_test
    SOURCES tests/zip_in_memory_test.cpp
    LIBS taskrunner_core brontheim_testsupport
)
target_compile_definitions(taskrunner_zip_test PRIVATE
    ZIP_MAKER="${PROJECT_SOURCE_DIR}/DidaruzuDovodoro/SystemInterfaceLayer/tests/make_zip.py")
