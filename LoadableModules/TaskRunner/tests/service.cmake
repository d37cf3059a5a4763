# The task-runner service over a recording runner context (threads: the load end, two shutdowns,
# the event delivery).
brontheim_add_test(taskrunner_service_test
    SOURCES
        tests/service_requests_test.cpp
        tests/service_recognizer_test.cpp
        tests/service_runner_test.cpp
    LIBS taskrunner_core brontheim_testsupport
)

# The module library as the host loads it (dlopen of the built NUVOM_TaskRunner.so).
brontheim_add_test(taskrunner_module_test
    SOURCES tests/module_library_test.cpp
    LIBS taskrunner_contracts brontheim_testsupport
)
add_dependencies(taskrunner_module_test NUVOM_TaskRunner)
target_compile_definitions(taskrunner_module_test PRIVATE
    TASKRUNNER_MODULE_LIBRARY="$<TARGET_FILE:NUVOM_TaskRunner>")
