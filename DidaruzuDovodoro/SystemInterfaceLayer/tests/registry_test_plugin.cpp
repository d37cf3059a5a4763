// Exports for the lookup tests: one by name and one by ordinal 3.
extern "C" int registryTestAnswer() {
    return 42;
}
extern "C" int registryTestOrdinalThree() __asm__("\"#3\"");
extern "C" int registryTestOrdinalThree() {
    return 3;
}
