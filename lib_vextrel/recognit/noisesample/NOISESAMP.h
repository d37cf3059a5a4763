// Background-noise sampling: the sampler's record, its queue's messages and states, the sampler
// thread "RECOG noise sampling" (the front end's customer while a sample runs), the engine API
// that starts, answers and aborts a sample, and the gain-control preset used without a sample.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "lib_vextrel/recognit/base/RecogTypes.h"
#include "lib_vextrel/recognit/frontend/FRONTEND.h"

#include <stdint.h>

#include <vector>

namespace Recognizer {
class RecognizerThread;
}

// Messages of "RECOG_NOISESAMP" (no data).
enum : uint16_t {
    RECOG_NOISESAMP_SYSMSG_START = 24000,
    RECOG_NOISESAMP_SYSMSG_ABORT = 24001,
    RECOG_NOISESAMP_SYSMSG_PROMPT_DONE = 24002,
    RECOG_NOISESAMP_SYSMSG_EXIT = 24003,
};

inline constexpr const char* RECOG_NOISESAMP_QUEUE_NAME = "RECOG_NOISESAMP";
inline constexpr const char* RECOG_NOISESAMP_THREAD_NAME = "RECOG noise sampling";
inline constexpr uint16_t NOISESAMP_NO_QUEUE = 0xFFFF;

// Sampler states.
enum : uint32_t {
    NOISESAMP_STATE_IDLE = 0,
    NOISESAMP_STATE_FRONTEND_START = 1,
    NOISESAMP_STATE_WAIT_BACKGROUND_PROMPT = 2,
    NOISESAMP_STATE_RECORD_BACKGROUND = 3,
    NOISESAMP_STATE_WAIT_FRONTEND_STOP = 4,
    NOISESAMP_STATE_WAIT_SPEAK_PROMPT = 5,
    NOISESAMP_STATE_WAIT_SPEECH_START = 6,
    NOISESAMP_STATE_WAIT_SPEECH_END = 7,
};

// Measure types: the silence phase, then the prompt phase.
enum : uint32_t {
    NOISESAMP_MEASURE_BACKGROUND = 0,
    NOISESAMP_MEASURE_SPEECH = 1,
};

// Diagnostic events (event host interface).
enum : uint16_t {
    NOISESAMP_EVENT_END_OF_INPUT_FILE = 770,
    NOISESAMP_EVENT_FRAME_ERROR = 772,
    NOISESAMP_EVENT_BACKGROUND_ENERGY = 777,
    NOISESAMP_EVENT_BACKGROUND_GAINS = 778,
    NOISESAMP_EVENT_UTTERANCE_END = 779,
    NOISESAMP_EVENT_NO_SPEECH = 780,
    NOISESAMP_EVENT_UTTERANCE_PEAKS = 781,
    NOISESAMP_EVENT_CLIPPING = 782,
    NOISESAMP_EVENT_STARTED = 783,
    NOISESAMP_EVENT_SPEECH_PROMPT = 784,
    NOISESAMP_EVENT_BACKGROUND_PROMPT = 785,
    NOISESAMP_EVENT_BACKGROUND_PROMPT_END = 786,
    NOISESAMP_EVENT_SPEECH_PROMPT_END = 787,
};

// Speech prompts of a sample, and the data of events 31, 33 and 34.
inline constexpr uint32_t NOISESAMP_NUM_PROMPTS = 3;
struct NOISESAMP_PROMPT_DATA {
    uint32_t promptNumber;
    uint32_t numberOfPrompts;
};

// Frame counts of the 11025-Hz grid (84.80769 frames a second).
inline constexpr float NOISESAMP_BACKGROUND_PROMPT_FRAMES = 1696.1538f; // 20 s
inline constexpr float NOISESAMP_SPEAK_PROMPT_FRAMES = 848.0769f;       // 10 s
inline constexpr uint32_t NOISESAMP_NO_SPEECH_FRAMES = 424;             // 5 s
inline constexpr uint32_t NOISESAMP_NO_SPEECH_FILE_FRAMES = 848;
inline constexpr float NOISESAMP_TOO_LONG_FRAMES = 169.61539f; // 2 s
// Frames at the start of a prompt that never count for its noise-subtracted peak.
inline constexpr uint32_t NOISESAMP_PEAK_FIRST_FRAME = 21;
// Trimmed means of the environment microphone take this many values.
inline constexpr size_t NOISESAMP_ENV_MIC_VALUES = 6;
// The detector byte that carries the environment microphone's weighted energy.
inline constexpr size_t NOISESAMP_ENV_MIC_DETECTOR_BYTE = 5;

// The last frame looked at.
struct NOISESAMP_FRAME {
    uint32_t dwFrameNumber;
    float fBackgroundEnergy;
    float fHighFrequencyBackgroundEnergy;
    float fEnergy;
    float fNoiseSubtractedEnergy;
    float fMaxUtteranceEnergy;
    float fNoiseSubtractedMaxUtteranceEnergy;
    uint8_t u8SpeechFlag;
    uint8_t u8DetectionFlag;
    uint8_t u8DetectorDataValid;
    uint8_t au8DetectorData[FRONTEND_NUM_DETECTOR_BYTES];
    struct {
        uint8_t ePaddedSpeech;
        uint8_t eSpeech;
        uint8_t eBackground;
    } sSpeechInfo;
};

// What the environment microphone heard: extremes of the trimmed means of its last six values.
struct NOISESAMP_ENV_MIC_ACTIVITY {
    float fMinEnvMicWeightedEnergy;
    float fMaxEnvMicWeightedEnergy;
    std::vector<int8_t> vecs8ValuesToAverage;
};

// The sampler's record (`pNoisesampSystem` of the instance).
struct NOISESAMP_SYSTEM {
    DidaruzuDovodoro::OSIL::Mutex lock;
    uint32_t state;
    uint32_t measureType;
    Recognizer::RecognizerThread* pThread;
    uint16_t queueId;
    NOISESAMP_FRAME sNoisesampFrame;
    uint32_t speechStartFrame;
    bool exitRequested;
    bool abortRequested;
    bool registered;
    bool started;
    bool stopped;
    bool unregistered;
    uint32_t frameCount;
    uint32_t promptNumber;
    uint32_t repromptCount;
    uint32_t maxReprompts;
    bool fileInput;
    float reduceGainEnergyThreshold;
    float reduceGainStep;
    float noiseSubtractedPeak;
    uint32_t backgroundFrames;
    bool envMicEnabled;
    NOISESAMP_ENV_MIC_ACTIVITY sEnvMicActivityInfo;
    float badEnvMicAbsThreshold;
    float badEnvMicActivityThreshold;
    // The wait of the next receive in ms (-1: no limit), set by the handler of the current state.
    int32_t nextTimeout;
};

// Instance creation: the record, its queue and its thread; 1 for a null instance or a failed connect.
RECOG_STATUS NOISESAMP_init(RECOG_HANDLE hRecog);
// Instance shutdown: message 24003, a bounded join, the record freed; 1 when the send failed or
// the thread did not end in time.
RECOG_STATUS NOISESAMP_shutdown(RECOG_HANDLE hRecog);
// On the caller's thread: reads the start parameters and, when the recognizer is idle, asks the
// thread to start (26 training, 29 a sample runs, 30 recognizing).
RECOG_STATUS NOISESAMP_startNoiseSampling(RECOG_HANDLE hRecog);
uint32_t NOISESAMP_threadMain(void* argument);

// The number of background frames recorded for that many seconds.
uint32_t NOISESAMP_backgroundFrameCount(int32_t seconds);
// Empties the environment-microphone measure.
void NOISESAMP_resetEnvMicActivity(NOISESAMP_ENV_MIC_ACTIVITY* pInfo);
// Takes a frame's environment-microphone value into the measure (enabled, detector data valid).
void NOISESAMP_updateEnvMicActivity(NOISESAMP_SYSTEM* pNoisesampSystem, const FRONTEND_FRAME* pFrame);
// The microphone never heard anything loud and never varied.
bool NOISESAMP_isEnvMicBad(const NOISESAMP_SYSTEM* pNoisesampSystem);

// ---- Engine API ---------------------------------------------------------------------------------

RECOG_STATUS RECOG_startNoiseSampling(RECOG_HANDLE hRecog);
// Each prompt the prompting side has spoken (24002); 1 when the send fails.
RECOG_STATUS RECOG_noiseSamplingPromptDone(RECOG_HANDLE hRecog);
// 24001; 1 when the send fails.
RECOG_STATUS RECOG_abortNoiseSampling(RECOG_HANDLE hRecog);
// Null: the global instance. While idle: the front end's signal state reset, three synthetic
// utterances at the gain control's targets minus the offset, the gain control started.
RECOG_STATUS RECOG_presetGainControl(RECOG_HANDLE hRecog, float levelOffset);
