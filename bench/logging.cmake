# Log calls through the rolling log file, with logging on and off, against spdlog in the same program.
find_package(spdlog QUIET)
if(spdlog_FOUND)
    brontheim_add_benchmark(logging_bench logging_bench.cpp)
    target_link_libraries(logging_bench PRIVATE spdlog::spdlog)
else()
    message(STATUS "spdlog not found: logging_bench is not built")
endif()
