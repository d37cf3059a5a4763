brontheim_add_test(taskrunner_zip_test
    SOURCES tests/zip_in_memory_test.cpp
    LIBS taskrunner_core brontheim_testsupport
)
