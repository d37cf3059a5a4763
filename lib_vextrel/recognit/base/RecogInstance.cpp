// The library's one instance and its code page: what every stage of the engine may ask of its
// frame, kept apart from the frame's start and shutdown (RECOG.cpp), which call every stage.
#include "lib_vextrel/recognit/base/RecogInstance.h"

#include <atomic>

namespace {

std::atomic<RECOG_INSTANCE*> g_recognizer{nullptr};
// 1252 until the service sets its own, which it does before it initializes the library.
std::atomic<uint16_t> g_codePage{RECOG_CODE_PAGE_1252};

std::atomic<float> g_audioInterfaceValue{0.0f};

} // namespace

void RECOG_setRecognizer(RECOG_HANDLE hRecog) {
    g_recognizer.store(hRecog);
}

RECOG_HANDLE RECOG_getRecognizer(void) {
    return g_recognizer.load();
}

uint16_t RECOG_setCodePage(uint16_t codePage) {
    g_codePage.store(codePage);
    return codePage;
}

uint16_t RECOG_getCodePage(void) {
    return g_codePage.load();
}

void RECOG_setAudioInterfaceValue(float value) {
    g_audioInterfaceValue.store(value);
}

float RECOG_getAudioInterfaceValue(void) {
    return g_audioInterfaceValue.load();
}
