# Task-runner event delivery towards the clients (the delivery thread "Task State Change Request").
add_library(taskrunner_events OBJECT
    Events/StateChangeRequestProcessingThread.cpp
    Events/StateChangeRequestHandler.cpp
)
target_link_libraries(taskrunner_events PUBLIC taskrunner_headers)
set_property(GLOBAL APPEND PROPERTY TASKRUNNER_PARTS taskrunner_events)
