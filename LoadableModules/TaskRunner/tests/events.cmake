# Task-runner event delivery and the task event processor, each against real threads.
brontheim_add_test(taskrunner_events_test
    SOURCES
        tests/events_delivery_test.cpp
        tests/events_processor_test.cpp
    LIBS taskrunner_core brontheim_testsupport
)
