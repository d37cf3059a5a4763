// A minimal engine library for the engine library loader's tests.
extern "C" __attribute__((visibility("default"))) int engine_probe() {
    return 42;
}
