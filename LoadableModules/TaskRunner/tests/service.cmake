# The task-runner service over a recording runner context (threads: the load end, two shutdowns,
# the event delivery).
brontheim_add_test(taskrunner_service_test
    SOURCES
        tests/service_requests_test.cpp
        tests/service_recognizer_test.cpp
        tests/service_runner_test.cpp
    LIBS taskrunner_core brontheim_testsupport
)
