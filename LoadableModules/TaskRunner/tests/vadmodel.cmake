brontheim_add_test(taskrunner_vadmodel_test
    SOURCES
        tests/vadmodel_model_test.cpp
        tests/vadmodel_parser_test.cpp
    LIBS taskrunner_core brontheim_testsupport
)
