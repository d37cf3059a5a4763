// Stand-in companion library of the RSSolo4 engine ("comrsrc.dll", "combrk.dll").
extern "C" __attribute__((visibility("default"))) unsigned rssolo_companionVersion() {
    return 4u;
}
