# The window layer's cross-thread post and send beside bare mutex-and-condition-variable and
# promise/future hand-offs.
if(TARGET platform_windowing)
    brontheim_add_benchmark(windowing_bench windowing_bench.cpp)
    target_link_libraries(windowing_bench PRIVATE platform_windowing)
    target_include_directories(windowing_bench PRIVATE ${PROJECT_SOURCE_DIR})
endif()
