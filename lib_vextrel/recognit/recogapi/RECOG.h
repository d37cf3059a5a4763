// The engine frame: the instance handle, the recognizer modes, the property table, library and
// instance lifecycle and the thin control functions of the engine.
#pragma once

#include "lib_vextrel/recognit/base/RecogTypes.h"

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

namespace Recognizer {
class RecognizerConfigurationInterface;
}

// Records of other stages that the frame's calls pass through (vocab/RECOGDAT.h).
struct RECOG_GRAMMAR_STRUCT;
struct RECOG_GRAMMAR_NODE;

// Property ids of RECOG_setProperty.
enum : uint32_t {
    RECOG_PROPERTY_ADAPTATION_ENABLE = 0, // "AdaptationEnable"
    RECOG_PROPERTY_AGC_ENABLE = 1,        // "AGCEnable"
};

inline constexpr uint32_t RECOG_ENGINE_VERSION = 47;
// Diagnostic event of a property change.
inline constexpr uint16_t RECOG_CIA_EVENT_PROPERTY = 793;

// Library state.
RECOG_STATUS RECOG_initialize(void);

// Creates and starts the one instance; a failed step leaves no instance (out null).
RECOG_STATUS
RECOG_createInstance(RECOG_HANDLE* out,
                     std::shared_ptr<Recognizer::RecognizerConfigurationInterface> hostInterfaces);
RECOG_STATUS RECOG_destroyInstance(RECOG_HANDLE hRecog);
int32_t RECOG_getMode(RECOG_HANDLE hRecog);
// The decoder state is 2 or 3 (a decoding run is active).
bool RECOG_isDecoderActive(void);
bool RECOG_isTrainingPending(void);
int32_t RECOG_getUntrainedWordCount(void);
int32_t RECOG_getRetrainWordCount(void);
RECOG_STATUS RECOG_setProperty(RECOG_HANDLE hRecog, uint32_t id, bool value);
// "NotFound" for an unknown id.
const char* RECOG_getPropertyName(uint32_t id);
uint32_t RECOG_getEngineVersion(void);

// Recognition control; the arguments are the decoder's and pass through unchanged (the hint
// list is the decoder's DECODER_HINT_LIST).
RECOG_STATUS RECOG_startRecognition(RECOG_HANDLE hRecog, RECOG_GRAMMAR_STRUCT* grammar,
                                    RECOG_GRAMMAR_NODE* startNode, RECOG_GRAMMAR_NODE* stopNode,
                                    uintptr_t callerValue, uint32_t mode, uint32_t restartFrame,
                                    uint8_t collectFlag, const std::vector<std::string>* hintList);
// Only while a decoding run is active; RECOG_FAILURE otherwise.
RECOG_STATUS RECOG_restartRecognition(RECOG_HANDLE hRecog, RECOG_GRAMMAR_NODE* startNode, uint32_t frame,
                                      const std::vector<std::string>* hintList);
RECOG_STATUS RECOG_stopRecognition(RECOG_HANDLE hRecog, bool reportFlag);
RECOG_STATUS RECOG_stopRecognitionNow(RECOG_HANDLE hRecog);
RECOG_STATUS RECOG_stopRecognitionLater(RECOG_HANDLE hRecog);
RECOG_STATUS RECOG_inactivateRecognition(RECOG_HANDLE hRecog, uint32_t reportEndFlag);
RECOG_STATUS RECOG_clearPendingUtterances(RECOG_HANDLE hRecog, int32_t value);
RECOG_STATUS RECOG_notifyAudioInterfaceChanged(RECOG_HANDLE hRecog, float value);
RECOG_STATUS RECOG_setRawAudioRetention(RECOG_HANDLE hRecog, bool keep);
RECOG_STATUS RECOG_updateCiaSettings(RECOG_HANDLE hRecog);
RECOG_STATUS RECOG_resumeAdaptation(RECOG_HANDLE hRecog);
RECOG_STATUS RECOG_suspendAdaptation(RECOG_HANDLE hRecog, bool deleteCollectedData);
RECOG_STATUS RECOG_resetWordErrorRates(RECOG_HANDLE hRecog);
RECOG_STATUS RECOG_setUserLanguage(RECOG_HANDLE hRecog, uint32_t languageIndex);

// The terminal's resource figures, in bytes.
struct RECOG_RESOURCE_STATUS {
    uint32_t heapTotal;
    uint32_t heapReserved;
    uint32_t heapAvailable;
    uint32_t ramFileSystemTotal;
    uint32_t ramFileSystemReserved;
    uint32_t ramFileSystemAvailable;
    uint32_t flashTotal;
    uint32_t flashReserved;
    uint32_t flashAvailable;
};

// Resource monitor: the terminal's periodic callback and its controls.
void RECOG_updateResourceStatus(RECOG_RESOURCE_STATUS status);
void RECOG_enableResourceMonitor(void);
void RECOG_resetResourceMonitor(void);
void RECOG_setExtraHeapAllocation(uint32_t bytes);
void RECOG_setExtraFileSystemAllocation(uint32_t bytes);
void RECOG_reportTrainingHeapShortage(void);
bool RECOG_isFileSystemAvailable(void);
bool RECOG_isTrainHeapAvailable(void);
bool RECOG_mayTrain(void);
bool RECOG_mayCollect(void);
