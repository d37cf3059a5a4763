// Exports for the lookup tests: one by name and one by ordinal 3.
extern "C" int libraryTestAnswer() {
    return 42;
}
extern "C" int libraryTestOrdinalThree() __asm__("\"#3\"");
extern "C" int libraryTestOrdinalThree() {
    return 3;
}
