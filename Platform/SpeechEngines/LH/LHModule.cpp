// Stand-in companion or language library of the LH engine.
extern "C" __attribute__((visibility("default"))) unsigned tts_moduleVersion() {
    return 612u;
}
