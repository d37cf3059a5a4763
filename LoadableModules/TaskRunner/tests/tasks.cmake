# The task base with the minimal task type, the task loader (packages made by `zip`) and the log
# lines of exception texts.
brontheim_add_test(taskrunner_tasks_test
    SOURCES
        tests/tasks_taskloom_test.cpp
        tests/tasks_loader_test.cpp
        tests/tasks_exception_log_test.cpp
    LIBS taskrunner_core brontheim_testsupport
)
