// System audio: input packets handed straight to one consumer, speech output with boost and
// filter, volume, gain and sidetone over the bridge, and the noise-sample entry points.
#pragma once

#include "DidaruzuDovodoro/Audio/AudioPacket.h"

#include <chrono>
#include <stdint.h>

extern "C" {

// Messages to "SYSAUDIO_THREAD".
enum {
    SYSAUDIO_MSG_SHUTDOWN = 30000, // no data: the helper thread ends
    SYSAUDIO_MSG_VALUES = 30001,   // two 32-bit floats: forwarded as a kind-2 record
};
// Noise-sample messages.
enum {
    PMS_RECOG_NOISE_SAMPLE_DONE = 15000,  // 4-byte result to the reply node
    PMS_RECOG_NOISE_SAMPLE_ABORT = 15001, // no data, to "V_NOISE_SAMPLE"
};
// Results carried by 15000.
enum {
    NOISE_SAMPLE_DONE = 0,
    NOISE_SAMPLE_FAILED = -100,
    NOISE_SAMPLE_TIMED_OUT = -99,
    NOISE_SAMPLE_INTERRUPTED = -97,
};

enum {
    SYSAUDIO_RECORD_RAW = 0,
    SYSAUDIO_RECORD_FEATURE = 1,
    SYSAUDIO_RECORD_VALUES = 2,
    SYSAUDIO_RECORD_PLAYED = 4,
};

// What SYSAUDIO_playSamples played, described to the consumer.
typedef struct SYSAUDIO_PLAYED_AUDIO {
    const int16_t* samples;
    int32_t one; // always 1
    uint32_t sampleCount;
    int32_t sampleRate;
    void* bufferList; // always empty
    uint32_t tick;    // ms tick of the hand-over
} SYSAUDIO_PLAYED_AUDIO;

// One record for the consumer; valid only during the call. Raw and feature packets belong to the
// platform: the consumer hands each back with SYSAUDIO_returnRawBuffer / SYSAUDIO_returnFeatureBuffer.
typedef struct SYSAUDIO_CONSUMER_RECORD {
    int32_t kind;
    union {
        SYSAUDIO_AUDIO_RAW_DATA* raw;
        SYSAUDIO_AUDIO_FEATURE_DATA* feature;
        float values[2];
        SYSAUDIO_PLAYED_AUDIO* played;
    } u;
} SYSAUDIO_CONSUMER_RECORD;

typedef void (*SYSAUDIO_INPUT_CALLBACK)(const SYSAUDIO_CONSUMER_RECORD* record, void* context);
// Changes count samples in place; rate is the output sample rate in Hz.
typedef void (*SYSAUDIO_OUTPUT_FILTER)(int16_t* samples, int32_t count, int32_t rate);

// 0 started, 1 already started or failed, 3 out of memory.
int32_t SYSAUDIO_startup(void);
// 0 clean, 1 not started or not clean.
int32_t SYSAUDIO_shutdown(void);

// 2 null callback, 6 a consumer is registered already, else 0.
int32_t SYSAUDIO_registerInputCallback(void* context, SYSAUDIO_INPUT_CALLBACK callback);
// 5 none registered, else 0.
int32_t SYSAUDIO_unregisterInputCallback(void);
// 5 without a consumer; else 0 when the platform started input, 1 when not.
int32_t SYSAUDIO_startInput(void);
int32_t SYSAUDIO_stopInput(void);
int32_t SYSAUDIO_resetInput(void);
// 2 for null, else the packet goes back to its pool and 0.
int32_t SYSAUDIO_returnRawBuffer(SYSAUDIO_AUDIO_RAW_DATA* buffer);
int32_t SYSAUDIO_returnFeatureBuffer(SYSAUDIO_AUDIO_FEATURE_DATA* buffer);
// 11025.
int32_t SYSAUDIO_getSampleRate(void);
// The platform's input notification (QXLD_AudioInputCallback): hands the packet to the consumer.
// A packet of a length that does not match its format, or of another format, goes back at once.
void SYSAUDIO_audioInputCallBack(void* data, uint32_t length, uint32_t format, uint32_t packetWord);
// The audio consumer answers 1 for the recognizer's availability query.
int32_t SYSAUDIO_isAudioAvailable(void);

// Format 0: 16-bit mono PCM at the output rate; the filter and boost change the samples in place.
// 0, or 2 for another format.
int32_t SYSAUDIO_playSamples(int32_t format, int16_t* samples, uint32_t count);
// Asked by SYSAUDIO_playSamples before it plays: non-zero drops the samples (the speech output is
// being killed). The speech thread installs its check when it is loaded; without one nothing is
// dropped.
typedef unsigned char (*SYSAUDIO_OUTPUT_ABORT_CHECK)(void);
void SYSAUDIO_setOutputAbortCheck(SYSAUDIO_OUTPUT_ABORT_CHECK check);
// 0, or 2 when SYSAUDIO is not started.
int32_t SYSAUDIO_registerOutputFilter(SYSAUDIO_OUTPUT_FILTER filter);
int32_t SYSAUDIO_unregisterOutputFilter(void);
// 0 when the platform reset its output, else 1.
int32_t SYSAUDIO_resetOutput(void);
// 10 when output is still pending at the end, else 0; pending (may be null) gets the last count.
int32_t SYSAUDIO_waitOutputDone(uint32_t timeoutMs, int32_t* pending);
int32_t SYSAUDIO_getSpeechOutDelay(void);

int32_t SYSAUDIO_getVolumeLevel(void);
int32_t SYSAUDIO_setVolumeLevel(int32_t level);
float SYSAUDIO_getVolumeDb(void);
int32_t SYSAUDIO_setVolumeDb(int32_t level, float db);

// Gains in dB relative to "GreyFalcon_Agc_InputGainOffsetAdjustment".
float SYSAUDIO_getInputGain(void);
float SYSAUDIO_getMinGain(void);
float SYSAUDIO_getMaxGain(void);
// 0 and "Initial Hardware Gain" set, or 1.
int32_t SYSAUDIO_setInputGain(float gain);
float SYSAUDIO_calcClosestHardwareGain(float gain);
int32_t SYSAUDIO_isGainAtMin(void);
// Sidetone levels 0 to 6.
int32_t SYSAUDIO_readSidetoneValue(void);
void SYSAUDIO_enableSidetone(int32_t level);
int32_t SYSAUDIO_isMicMonitorEnabled(void);
void SYSAUDIO_applyMicMonitorSetting(void);

} // extern "C"

namespace Vextrel::Sysaudio {

// Volume and gain maths, as the functions above use them.
constexpr double MIN_HARDWARE_DB = 71.8;
constexpr double MAX_HARDWARE_DB = 101.5;
double unitsToDb(unsigned units);
unsigned dbToUnits(unsigned minUnits, unsigned maxUnits, double db);
double levelToDb(int32_t level);
int32_t dbToLevel(double db);
struct Boost {
    int32_t boostDb;   // 0, 3, 6 or 9
    double hardwareDb; // what the hardware is set to
};
Boost boostFor(double totalDb);
// Level 0..6 from the platform's sidetone gains (max != min).
int32_t sidetoneLevel(float maxGain, float minGain, float current);
float sidetoneGain(float maxGain, float minGain, int32_t level);

// The named event "Initial Hardware Gain": true when it is set within the time-out.
bool waitForInitialHardwareGain(std::chrono::milliseconds timeout);

} // namespace Vextrel::Sysaudio
