# A recognition through the task event processor into a task's queue beside a bare queue push.
if(TARGET taskrunner_core)
    brontheim_add_benchmark(taskrunner_events_bench taskrunner_events_bench.cpp)
    target_link_libraries(taskrunner_events_bench PRIVATE taskrunner_core)
    target_include_directories(taskrunner_events_bench PRIVATE ${PROJECT_SOURCE_DIR})
endif()
