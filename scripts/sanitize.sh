# The sanitizer configuration of ./test.sh --sanitize, three trees below one folder:
#   asan  g++, AddressSanitizer and UBSan: the whole suite but the tests labelled nosanitize;
#   tsan  g++, ThreadSanitizer: the tests labelled tsan;
#   fuzz  clang, libFuzzer with AddressSanitizer and UBSan: every fuzz target mutates its seed
#         corpus for a bounded number of runs.
# Sourced after setup.sh; expects $ROOT. Every tree runs even when an earlier one failed.

run_sanitize() {
    local base="$1" failed=() jobs
    jobs=$(nproc)
    # Line tables, in the test programs too, are enough for the sanitizers' reports and keep the
    # three trees small.
    local common=(-DBRONTHEIM_BUILD_BENCHMARKS=OFF -DBRONTHEIM_CHECK_DEBUG_INFO=ON
                  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
                  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")
    local ctest_args=(--output-on-failure --parallel "$jobs" --timeout 300)

    echo "== AddressSanitizer and UBSan: $base/asan"
    if configure_tree "$base/asan" "${common[@]}" -DBRONTHEIM_SANITIZE=address,undefined &&
       build_tree "$base/asan"; then
        ASAN_OPTIONS=detect_leaks=1:strict_init_order=1:detect_stack_use_after_return=1 \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
            ctest --test-dir "$base/asan" "${ctest_args[@]}" -LE '^nosanitize$' || failed+=(asan)
    else
        failed+=(asan-build)
    fi

    echo "== ThreadSanitizer: $base/tsan"
    if configure_tree "$base/tsan" "${common[@]}" -DBRONTHEIM_SANITIZE=thread &&
       build_tree "$base/tsan" tests_tsan; then
        TSAN_OPTIONS=second_deadlock_stack=1 \
            ctest --test-dir "$base/tsan" "${ctest_args[@]}" -L '^tsan$' -LE '^nosanitize$' || failed+=(tsan)
    else
        failed+=(tsan-build)
    fi

    echo "== libFuzzer: $base/fuzz"
    if configure_tree "$base/fuzz" "${common[@]}" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
           -DBRONTHEIM_SANITIZE=address,undefined -DBRONTHEIM_FUZZ=ON &&
       build_tree "$base/fuzz" fuzz_targets; then
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
            ctest --test-dir "$base/fuzz" "${ctest_args[@]}" -L '^fuzz$' || failed+=(fuzz)
    else
        failed+=(fuzz-build)
    fi

    if [ ${#failed[@]} -gt 0 ]; then
        echo "Sanitizer configuration failed: ${failed[*]}"
        return 1
    fi
    echo "Sanitizer configuration passed"
}
