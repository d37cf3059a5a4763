# The runner context (the load thread, the grammar, wake-up and sleep, unload, delete and install)
# and the two helpers it hands to tasks.
add_library(taskrunner_runner OBJECT
    Runner/TaskRunnerImpl.cpp
    Runner/SystemPromptHelperShim.cpp
    Runner/TaskEndNotificationReceiverShim.cpp
)
target_link_libraries(taskrunner_runner PUBLIC taskrunner_headers)
set_property(GLOBAL APPEND PROPERTY TASKRUNNER_PARTS taskrunner_runner)
