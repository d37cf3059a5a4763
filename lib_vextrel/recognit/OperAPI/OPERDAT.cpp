// Operator data kept in the configuration (name, path and the speech output volume) and the
// loading of the operator's own garbage models.
#include "lib_vextrel/recognit/OperAPI/OPERDAT.h"

#include "lib_vextrel/CONFIG/CONFIG.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/recognit/base/RecogInstance.h"
#include "lib_vextrel/recognit/models/RECOGEXT.h"

#include <stdio.h>
#include <string.h>

#include <string>

namespace {

// Configuration source of the operator data.
constexpr int32_t OPERDAT_SOURCE = 6;
constexpr int32_t DEFAULT_VOLUME = 6;

// The operator data's assertion report: "FLDBUG ASSERT : ..." on the debug log.
bool operdatCheck(bool ok, const char* expression, int line) {
    return Vextrel::Fldbug::check(ok, expression, "operdat", line);
}

void readText(const char* key, char* buffer) {
    const int32_t cfgStat = CONFIG_getStringParamA(key, buffer, "", OPR_MAX_PATH_AND_NAME_LENGTH);
    operdatCheck(cfgStat == CONFIG_SUCCESS || cfgStat == PARAM_NOT_FOUND,
                 "cfgStat == CONFIG_SUCCESS || cfgStat == PARAM_NOT_FOUND", __LINE__);
}

void checkWritten(int32_t cfgStat) {
    operdatCheck(cfgStat == PARAM_ADDED || cfgStat == PARAM_UPDATED,
                 "cfgStat == PARAM_ADDED || cfgStat == PARAM_UPDATED", __LINE__);
}

int32_t clampVolume(int32_t volume) {
    return volume < SYSAUDIO_MIN_VOLUME ? SYSAUDIO_MIN_VOLUME
                                        : (volume > SYSAUDIO_MAX_VOLUME ? SYSAUDIO_MAX_VOLUME : volume);
}

} // namespace

float OPERDAT_volumeGainDb(int32_t volume) {
    return float(volume - 1) * 3.3f + 71.8f;
}

int32_t OPERDAT_nextVolume(int32_t current, int32_t mode, int32_t amount) {
    int32_t next = current;
    if (mode == 0)
        next = amount;
    else if (mode == 1)
        next = current + amount;
    else if (mode == 2)
        next = current - amount;
    return clampVolume(next);
}

extern "C" {

void OPERDAT_getOperName(char* name) {
    if (!operdatCheck(name != nullptr, "pszName != (char*)0", __LINE__))
        return;
    readText("OperName", name);
}

void OPERDAT_getOperPath(char* pathAndName) {
    if (!operdatCheck(pathAndName != nullptr, "pszPathAndName != (char*)0", __LINE__))
        return;
    readText("OperPath", pathAndName);
}

void OPERDAT_getOutputVolume(int8_t* volume) {
    if (!operdatCheck(volume != nullptr, "piVolume != NULL", __LINE__))
        return;
    int value = DEFAULT_VOLUME;
    const int32_t cfgStat = CONFIG_getIntParam("OutputVolume", &value, DEFAULT_VOLUME);
    operdatCheck(cfgStat == CONFIG_SUCCESS || cfgStat == PARAM_NOT_FOUND,
                 "cfgStat == CONFIG_SUCCESS || cfgStat == PARAM_NOT_FOUND", __LINE__);
    *volume = int8_t(value & 0xFF);
}

void OPERDAT_setOperName(const char* name) {
    if (name == nullptr)
        return;
    operdatCheck(strlen(name) < OPR_MAX_PATH_AND_NAME_LENGTH,
                 "strlen(pszName) < OPR_MAX_PATH_AND_NAME_LENGTH", __LINE__);
    const std::string text = std::string("OperName=") + name;
    checkWritten(CONFIG_setParamValues(OPERDAT_SOURCE, text.c_str()));
    CONFIG_saveConfiguration();
}

void OPERDAT_setOutputVolume(int8_t volume) {
    operdatCheck(volume <= SYSAUDIO_MAX_VOLUME && volume >= SYSAUDIO_MIN_VOLUME,
                 "iVolume <= SYSAUDIO_MAX_VOLUME && iVolume >= SYSAUDIO_MIN_VOLUME", __LINE__);
    checkWritten(CONFIG_setIntParam(OPERDAT_SOURCE, "OutputVolume", clampVolume(volume)));
}

int32_t OPERLOAD_addGarbageModels(void) {
    RECOG_HANDLE recog = RECOG_getRecognizer();
    if (recog == nullptr)
        return 6;
    const int32_t configured = RECOG_getNumGarbageModelsConfigured();
    if (!RECOG_isOperatorGarbageConfigured())
        return 0;
    if (!RECOG_enoughGarbageModelsAvailable()) {
        FLDBUG_printfA("OPERLOAD: Failed because not enough garbage models available");
        return -100;
    }
    char extension[RECOGEXT_BUFFER_SIZE] = ".gsz";
    RECOGEXT_getGarbageExtension(extension);
    for (int32_t i = 0; i < configured; ++i) {
        if (!RECOG_isOperatorGarbageModel(i))
            continue;
        char name[RECOG_MAX_WORD_LENGTH];
        snprintf(name, sizeof name, "%s%02d", RECOG_GARBAGE_WORD_PREFIX, int(i));
        if (!RECOG_modelFileExists(name, extension))
            continue;
        if (RECOG_addGarbageModel(recog, i) != RECOG_SUCCESS) {
            FLDBUG_printfA("OPERLOAD: Failed to add garbage model {}", i);
            return -100;
        }
    }
    return 0;
}

} // extern "C"
