# The service "TaskRunnerServiceV1" with its load-callback wrapper, and the module object.
add_library(taskrunner_service OBJECT
    Service/TaskRunnerServiceV1Impl.cpp
    Service/TaskRunnerModule.cpp
)
target_link_libraries(taskrunner_service PUBLIC taskrunner_headers)
set_property(GLOBAL APPEND PROPERTY TASKRUNNER_PARTS taskrunner_service)
