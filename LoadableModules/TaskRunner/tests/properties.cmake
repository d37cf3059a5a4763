# The config.xml reader (python3's expat as the second opinion on syntax errors) and the typed
# task configuration values.
brontheim_add_test(taskrunner_properties_test
    SOURCES
        tests/properties_reader_test.cpp
        tests/properties_config_values_test.cpp
    LIBS taskrunner_properties brontheim_testsupport
)
target_compile_definitions(taskrunner_properties_test PRIVATE
    TASKPKG_SCRIPT="${PROJECT_SOURCE_DIR}/testing/taskpkg/taskpkg.py")
