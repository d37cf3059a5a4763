# The task base, the minimal task type and the task loader.
add_library(taskrunner_tasks OBJECT
    Task/Task.cpp
    Task/TaskloomTask.cpp
    Loader/TaskLoader.cpp
)
target_link_libraries(taskrunner_tasks PUBLIC taskrunner_headers)
set_property(GLOBAL APPEND PROPERTY TASKRUNNER_PARTS taskrunner_tasks)
