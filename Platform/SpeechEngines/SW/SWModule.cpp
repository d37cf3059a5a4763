// Stand-in language module of the SW engine (".syn" files, "jpnrom.dll").
extern "C" __attribute__((visibility("default"))) unsigned eci_moduleVersion() {
    return 6u;
}
