# The task base with the minimal task type, and the task loader (packages made by `zip`).
brontheim_add_test(taskrunner_tasks_test
    SOURCES
        tests/tasks_taskloom_test.cpp
        tests/tasks_loader_test.cpp
    LIBS taskrunner_core brontheim_testsupport
)
