// Stand-in "vmobilev5_common.dll": the engine's shared runtime, loaded before the API library.
extern "C" __attribute__((visibility("default"))) unsigned vmobile_commonVersion() {
    return 0x10500u;
}
