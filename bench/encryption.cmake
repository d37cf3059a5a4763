# Encryptor key schedule and stream encryption, and the Base64 text of the service.
if(TARGET host_utilities)
    brontheim_add_benchmark(encryption_bench encryption_bench.cpp)
    target_link_libraries(encryption_bench PRIVATE host_utilities)
endif()
