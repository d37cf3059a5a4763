# Installing a task package with 20 MiB of resources beside Debian's unzip on the same package.
if(TARGET taskrunner_storage)
    brontheim_add_benchmark(taskrunner_storage_bench taskrunner_storage_bench.cpp)
    target_link_libraries(taskrunner_storage_bench PRIVATE taskrunner_storage)
endif()
