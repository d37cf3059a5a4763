# Host start-up and shutdown with ten trivial modules, beside a bare program that only loads the
# same ten libraries (run build/bench/host_startup_bench; it needs zip).
if(TARGET BrontheimVoice AND TARGET bench_trivial_module)
    add_executable(host_bare_loader host_bare_loader.cpp)
    target_link_libraries(host_bare_loader PRIVATE ${CMAKE_DL_LIBS})
    set_target_properties(host_bare_loader PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)

    brontheim_add_benchmark(host_startup_bench host_startup_bench.cpp)
    add_dependencies(host_startup_bench BrontheimVoice bench_trivial_module host_bare_loader)
    target_compile_definitions(host_startup_bench PRIVATE
        HOST_PROGRAM="$<TARGET_FILE:BrontheimVoice>"
        TRIVIAL_MODULE="$<TARGET_FILE:bench_trivial_module>"
        BARE_LOADER="$<TARGET_FILE:host_bare_loader>")
endif()
