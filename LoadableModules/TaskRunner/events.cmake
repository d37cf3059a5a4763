# Task-runner events towards the clients (the delivery thread "Task State Change Request") and the
# task event processor (recognizer events to the task, the speech-wait timer).
add_library(taskrunner_events OBJECT
    Events/StateChangeRequestProcessingThread.cpp
    Events/StateChangeRequestHandler.cpp
    Events/TaskEventClock.cpp
    Events/RecognizerServiceCallbackV1Impl.cpp
    Events/TaskEventProcessor.cpp
)
target_link_libraries(taskrunner_events PUBLIC taskrunner_headers)
set_property(GLOBAL APPEND PROPERTY TASKRUNNER_PARTS taskrunner_events)
