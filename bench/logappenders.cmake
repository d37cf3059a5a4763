# Log calls through the ring-buffer appender from 1 and 4 threads, beside the rolling log file.
brontheim_add_benchmark(logappenders_bench logappenders_bench.cpp)
target_link_libraries(logappenders_bench PRIVATE ringbuffer)
