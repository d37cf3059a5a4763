# Tests of the data streams: the service and the module's phases over a real service directory.
brontheim_add_test(datastream_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/datastream_test.cpp
    LIBS datastream_core brontheim_testsupport
)
