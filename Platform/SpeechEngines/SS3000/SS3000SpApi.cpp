// Stand-in "lhspapi.dll": engine class start-up, engine and language lists, error texts.
// Settings keys: lhs_language (first language record, default "Swedish"), lhs_voice ("Moa"),
// lhs_voice_type ("female"), lhs_no_error_text (1: lhs_ErrorGetString answers null).
#include "Platform/SpeechEngines/SS3000/SS3000StandInCommon.h"

#include <new>
#include <string>

using namespace ss3000_standin;

SS3000_EXPORT LHS_STATUS lhs_Initialize(uint32_t, LHS_HANDLE* speechClass) {
    const se::StandInSettings settings = se::beginSession();
    if (!speechClass)
        return LHS_ERR_ARGUMENT;
    se::logCall("lhs_Initialize");
    if (settings.failInit || failing(settings, "lhs_Initialize"))
        return injected(settings);
    auto* engine = new (std::nothrow) LHS_CLASS();
    if (!engine)
        return LHS_ERR_ENGINE;
    engine->magic = LHS_CLASS_MAGIC;
    copyText(engine->language, sizeof engine->language, settings.value("lhs_language", "Swedish"));
    copyText(engine->voice, sizeof engine->voice, settings.value("lhs_voice", "Moa"));
    copyText(engine->voiceType, sizeof engine->voiceType, settings.value("lhs_voice_type", "female"));
    *speechClass = LHS_HANDLE{engine, LHS_CLASS_MAGIC};
    return LHS_OK;
}

SS3000_EXPORT LHS_STATUS lhs_UnInitialize(LHS_HANDLE speechClass) {
    se::logCall("lhs_UnInitialize");
    LHS_CLASS* engine = classOf(speechClass);
    if (!engine)
        return LHS_ERR_ARGUMENT;
    engine->magic = 0;
    delete engine;
    return LHS_OK;
}

SS3000_EXPORT LHS_STATUS lhs_GetEngineList(LHS_HANDLE speechClass, LHS_ENGINE* list, uint16_t* count) {
    if (!classOf(speechClass) || !list || !count || *count < 1)
        return LHS_ERR_ARGUMENT;
    SS3000_CHECK_FAULT("lhs_GetEngineList");
    copyText(list->name, sizeof list->name, "SS3000");
    *count = 1;
    return LHS_OK;
}

SS3000_EXPORT LHS_STATUS lhs_GetLanguageList(LHS_HANDLE speechClass, const LHS_ENGINE* engine,
                                             LHS_LANGUAGE* list, uint16_t* count) {
    LHS_CLASS* owner = classOf(speechClass);
    if (!owner || !engine || !list || !count || *count < 1)
        return LHS_ERR_ARGUMENT;
    SS3000_CHECK_FAULT("lhs_GetLanguageList");
    copyText(list->name, sizeof list->name, owner->language);
    *count = 1;
    return LHS_OK;
}

SS3000_EXPORT const char* lhs_ErrorGetString(LHS_STATUS status) {
    if (se::currentSettings().value("lhs_no_error_text") == "1")
        return nullptr;
    switch (status) {
    case LHS_OK:
        return "no error";
    case LHS_ERR_ARGUMENT:
        return "invalid argument";
    default:
        return "engine failure \xc3\xa5"; // UTF-8 text with a non-ASCII letter
    }
}
