# The seven runner states and the dispatcher that holds the current one.
add_library(taskrunner_states OBJECT
    States/StartupState.cpp
    States/LoadingState.cpp
    States/InactiveState.cpp
    States/OperPrepState.cpp
    States/RunningState.cpp
    States/PausedState.cpp
    States/ShutdownState.cpp
    States/TaskRunnerStateDispatcher.cpp
)
target_link_libraries(taskrunner_states PUBLIC taskrunner_headers)
set_property(GLOBAL APPEND PROPERTY TASKRUNNER_PARTS taskrunner_states)
