// ThreadSanitizer suppressions for programs that use libzmq. The library is not instrumented:
// it (and libsodium, which decrypts CURVE traffic on its I/O thread) hands buffers and descriptors between
// its I/O thread and the caller through its own lock-free pipes and mailboxes, which the sanitizer cannot
// see, so every such hand-off reads as a race. Races among our own threads on our own data have no libzmq
// frame and are still reported.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libzmq.so\n"
           "race:libsodium.so\n"
           "called_from_lib:libzmq.so\n";
}
