# Registry reads and MD5 throughput.
brontheim_add_benchmark(registry_bench registry_bench.cpp)
brontheim_add_benchmark(md5_bench md5_bench.cpp)
