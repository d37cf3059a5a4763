// Stand-in companion library of the SS3000 engine (dictionary, transliteration, voice data).
extern "C" __attribute__((visibility("default"))) unsigned lhs_companionVersion() {
    return 3000u;
}
