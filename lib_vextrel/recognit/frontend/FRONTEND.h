// The front-end system: the feature frame and its ring of 848 frames, the per-frame pipeline, the
// front-end thread and its messages, client services and frame access, utterance feature copies
// and the offline re-computation of features.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <memory>
#include <vector>

#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "lib_vextrel/recognit/base/HostInterfaces.h"
#include "lib_vextrel/recognit/base/RecogStatus.h"
#include "lib_vextrel/recognit/dsp/FEMATH.h"
#include "lib_vextrel/recognit/dsp/FENOISE.h"
#include "lib_vextrel/recognit/intake/FrontendFrame.h"
#include "lib_vextrel/recognit/intake/PreProcessor.h"
#include "lib_vextrel/recognit/intake/SPCHDET.h"
#include "lib_vextrel/recognit/vq/FEAGC.h"
#include "lib_vextrel/recognit/vq/FEVQ.h"

struct RECOG_INSTANCE;
namespace RECOG {
class FrontendRawAudioRingBuffer;
}
namespace Recognizer {
class RecognizerThread;
}

#define FRONTEND_IDLE 0
#define FRONTEND_RUNNING 1

// Messages on "RECOG_FRONTEND" and from the front end to its customer.
enum : uint16_t {
    RECOG_FRONTEND_SYSMSG_FRAME = 21000,
    RECOG_FRONTEND_SYSMSG_NEW_FRAME = 21001,
    RECOG_FRONTEND_SYSMSG_SPEECH_EVENT = 21002,
    RECOG_FRONTEND_SYSMSG_SPEECH_FRAME = 21003,
    RECOG_FRONTEND_SYSMSG_RAW_AUDIO = 21004,
    RECOG_FRONTEND_SYSMSG_LPC_FRAME = 21005,
    RECOG_FRONTEND_SYSMSG_GAIN = 21006,
    RECOG_FRONTEND_SYSMSG_START = 21007,
    RECOG_FRONTEND_SYSMSG_STARTED = 21008,
    RECOG_FRONTEND_SYSMSG_START_FAILED = 21009,
    RECOG_FRONTEND_SYSMSG_STOP = 21010,
    RECOG_FRONTEND_SYSMSG_STOPPED = 21011,
    RECOG_FRONTEND_SYSMSG_STOP_FAILED = 21012,
    RECOG_FRONTEND_SYSMSG_REGISTER = 21013,
    RECOG_FRONTEND_SYSMSG_REGISTERED = 21014,
    RECOG_FRONTEND_SYSMSG_REGISTER_TAKEN = 21015,
    RECOG_FRONTEND_SYSMSG_RESET = 21016,
    RECOG_FRONTEND_SYSMSG_RESET_DONE = 21017,
    RECOG_FRONTEND_SYSMSG_RESET_NO_CUSTOMER = 21018,
    RECOG_FRONTEND_SYSMSG_AI_CHANGED = 21019,
    RECOG_FRONTEND_SYSMSG_CIA_SETTINGS = 21020,
    // From the audio callback: end of input. Forwarded to the customer with the last complete
    // frame number (u32); the front end keeps running.
    RECOG_FRONTEND_SYSMSG_AUDIO_END = 21021,
    RECOG_FRONTEND_SYSMSG_SHUTDOWN = 21022,
    // A signal-state reset (float value) posted by FRONTEND_resetSignalState, so that it runs on
    // the front-end thread between frames.
    RECOG_FRONTEND_SYSMSG_SIGNAL_RESET = 21023,
    // A customer leaving (u32 queue id) posted by FRONTEND_releaseCustomer: the customer is dropped
    // as by 21016 but without a reply, since its queue is about to go.
    RECOG_FRONTEND_SYSMSG_RELEASE_CUSTOMER = 21024,
    // To a frame reader that asked for it (FRONTEND_wakeAtFrameLocked): the frame it named is
    // complete, or a frame before it ended padded speech; the newest complete frame number (u32).
    RECOG_FRONTEND_SYSMSG_FRAMES_READY = 21025,
};

#define RECOG_FRONTEND_QUEUE_NAME "RECOG_FRONTEND"
#define RECOG_FRONTEND_MAX_MESSAGE 8

// Records copied out of the ring and written to utterance files (packed, little-endian); the AC
// record is RECOG::AcRecord, the VQ record FEVQ_FRAME.
#pragma pack(push, 1)
typedef struct FRONTEND_CEPSTRA_RECORD {
    int16_t aiCepstra[FRONTEND_CEPSTRUM_DIMENSIONS];
    uint8_t u8Flags;
} FRONTEND_CEPSTRA_RECORD;

// The normalisation state of one frame: what offline re-computation starts from.
typedef struct FRONTEND_NORMALISATION_STATE {
    int16_t aiMeanCepstra[FRONTEND_CEPSTRUM_DIMENSIONS];
    float fTotalGain;
    float fSoftwareGain;
    float fGainDeficit;
    int32_t aiNoiseEst[FRONTEND_FFT_POWER_SIZE];
    int32_t iNoiseLeftShift;
    int32_t iNoiseHeadroom;
    uint32_t dwMelDitherIndex;
} FRONTEND_NORMALISATION_STATE;

// One per frame in a ring; the utterance-start snapshots feed offline re-computation.
typedef struct FRONTEND_NORMALISATION_SNAPSHOT {
    uint32_t dwFrameNumber;
    FRONTEND_NORMALISATION_STATE state;
} FRONTEND_NORMALISATION_SNAPSHOT;
#pragma pack(pop)

static_assert(sizeof(FRONTEND_CEPSTRA_RECORD) == 27, "cepstra record is 27 bytes");
static_assert(sizeof(FRONTEND_NORMALISATION_STATE) == 562, "normalisation state is 562 bytes");
static_assert(sizeof(FRONTEND_NORMALISATION_SNAPSHOT) == 566, "snapshot is 566 bytes");

// The normalisation state an utterance header carries; raw-audio copies add the rate and counts.
typedef struct FRONTEND_UTTERANCE_STATE {
    FRONTEND_NORMALISATION_STATE normalisation;
    uint32_t dwSampleRate;
    uint32_t dwNumSamples;
    uint32_t dwLeadingRemainder;
} FRONTEND_UTTERANCE_STATE;

// Statistics gathered while an utterance is copied out of the ring.
typedef struct FRONTEND_UtteranceStats {
    float fMaxNoiseSubtractedEnergy; // noise-subtracted energy + gain deficit
    float fBackgroundAtMax;          // background energy + gain deficit of that frame
    float fSoftwareGain;             // of the last frame whose gain was known
    uint16_t u16ClippedSamples;
} FRONTEND_UtteranceStats;

// Frame ranges of an utterance's copies for VQ frames [a, b] and B backup frames.
typedef struct FRONTEND_FrameRange {
    uint32_t dwVQStart;
    uint32_t dwVQEnd;
    uint32_t dwCepstraStart;
    uint32_t dwCepstraEnd;
    uint32_t dwACStart;
    uint32_t dwACEnd;
} FRONTEND_FrameRange;
FRONTEND_FrameRange FRONTEND_computeFrameRange(uint32_t a, uint32_t b, uint32_t backupFrames);

// Cepstra window slot: frames t .. t-8, indexed modulo 9.
typedef struct FRONTEND_CEPSTRA_SLOT {
    int32_t aiRaw[FRONTEND_CEPSTRUM_DIMENSIONS];
    int32_t aiLiftered[FRONTEND_CEPSTRUM_DIMENSIONS];
    int32_t aiNormalized[FRONTEND_CEPSTRUM_DIMENSIONS];
    int32_t aiShortTermDelta[FRONTEND_CEPSTRUM_DIMENSIONS];
    int32_t aiLongTermDelta[FRONTEND_CEPSTRUM_DIMENSIONS];
    int32_t aiDeltaDelta[FRONTEND_CEPSTRUM_DIMENSIONS];
} FRONTEND_CEPSTRA_SLOT;

typedef struct FRONTEND_POWER_SLOT {
    int32_t aiPowerFrameData[FRONTEND_FFT_POWER_SIZE];
    int32_t iLeftShift;
    int32_t iHeadroom;
} FRONTEND_POWER_SLOT;

// Reused every frame.
typedef struct FRONTEND_WORK_RECORD {
    int32_t aiSamples[FRONTEND_FFT_SIZE];
    int32_t aiHartley[FRONTEND_FFT_SIZE];
    int32_t iHartleyLeftShift;
    int32_t aiNoiseSubtracted[FRONTEND_FFT_POWER_SIZE];
    int32_t iNoiseSubtractedLeftShift;
    int32_t aiMel[FRONTEND_NUM_MEL_CHANNELS];
    int32_t iMelLeftShift;
    int32_t aiMelUnfloored[FRONTEND_NUM_MEL_CHANNELS];
    int32_t iMelUnflooredLeftShift;
    int32_t aiMelDb[FRONTEND_NUM_MEL_CHANNELS];
    int32_t aiMelDbCorrected[FRONTEND_NUM_MEL_CHANNELS];
} FRONTEND_WORK_RECORD;

// Per-frame diagnostic events (512 + n), reported through the event host interface.
enum : uint16_t {
    FRONTEND_EVENT_HORN_BEEP = 523,
    FRONTEND_EVENT_QUEUE_FAILED = 524,
    FRONTEND_EVENT_CLIPPED = 525,
    FRONTEND_EVENT_STARTING_INPUT = 526,
    FRONTEND_EVENT_STOP_REQUESTED = 527,
    FRONTEND_EVENT_STOP_UNKNOWN_CUSTOMER = 529,
    FRONTEND_EVENT_STOP_WHILE_IDLE = 530,
    FRONTEND_EVENT_STOPPING_INPUT = 531,
    FRONTEND_EVENT_RESET_REQUESTED = 532,
    FRONTEND_EVENT_RINGS_RESET = 533,
    FRONTEND_EVENT_UTTERANCE_END = 534,
    FRONTEND_EVENT_FRAME_ENERGY = 536,
    FRONTEND_EVENT_DETECTOR_STUCK = 537,
    FRONTEND_EVENT_BACKGROUND = 538,
    FRONTEND_EVENT_HF_BACKGROUND = 539,
    FRONTEND_EVENT_INPUT_STOPPED = 548,
    FRONTEND_EVENT_SPEECH_TO_BACKGROUND = 549,
    FRONTEND_EVENT_FRAME_COUNTERS = 556,
    FRONTEND_EVENT_FIRST_FRAME_GAINS = 557,
};

// The front end's table of diagnostic events: ids 512 + n for n = 0..48, each with its level (0..5),
// its argument format ("" for none and for the unused ids) and whether it is a queriable (reported
// when asked for, FRONTEND_answerDiagnosticQuery).
#define FRONTEND_DIAG_FIRST_ID 512
#define FRONTEND_DIAG_NUM_EVENTS 49
#define FRONTEND_DIAG_START_FRAME 550
typedef struct FRONTEND_DIAG_EVENT {
    uint8_t u8Level;
    const char* pszFormat;
    bool bQueriable;
} FRONTEND_DIAG_EVENT;
// The entry of an id; null outside 512..560.
const FRONTEND_DIAG_EVENT* FRONTEND_getDiagnosticEvent(uint16_t eventId);
// Answers a queriable of the table through the event interface (550: the diagnostics start frame,
// "%lu"); false for an id that is not a queriable.
bool FRONTEND_answerDiagnosticQuery(RECOG_INSTANCE* pRecog, uint16_t eventId);
// The same for the diagnostics link's query: the answer carries the query's tag.
bool FRONTEND_answerDiagnosticQuery(RECOG_INSTANCE* pRecog, uint16_t eventId, uint8_t tag);

class FrontendWindowedSamplesHandler;

// The front-end system (one per recognizer instance, `recogFrontendStruct`).
typedef struct FRONTEND_SYSTEM {
    RECOG_INSTANCE* pRecog;
    // Host interfaces, taken from the instance's configuration interface at initialisation.
    std::shared_ptr<Recognizer::RecognizerAudioInputInterface> spAudioInput;
    std::shared_ptr<Recognizer::RecognizerEventInterface> spEventInterface;
    std::shared_ptr<Recognizer::MultiMicSpDetFactoryInterface> spMultiMicFactory;
    std::shared_ptr<Recognizer::MultiMicSpDetInterface> spMultiMicSpDetImpl;

    // State lock: state, customer fields and raw-audio user count.
    DidaruzuDovodoro::OSIL::Mutex stateLock;
    std::atomic<uint32_t> frontendState{FRONTEND_IDLE};
    uint16_t sysmsgId = 0xFFFF;
    std::atomic<uint16_t> sysmsgCustomerID{0xFFFF};
    std::atomic<uint32_t> dwCustomerFlags{0};
    uint32_t dwCustomerMode = 0;

    // Frame lock: held by the front-end thread for each frame and by frame readers.
    DidaruzuDovodoro::OSIL::Mutex frameLock;
    // A frame reader's wake-up (under the frame lock): its queue, PMS_INVALID_ID_NUM when none is
    // asked for, and the frame it waits for. Due marks one to be sent once the lock is left.
    uint16_t u16WakeQueue = 0xFFFF;
    uint32_t dwWakeFrame = 0;
    uint16_t u16WakeDueQueue = 0xFFFF;

    // Pipeline state.
    FEMATH_DB_ENTRY aDbTable[FEMATH_DB_TABLE_SIZE];
    FRONTEND_WORK_RECORD work;
    FRONTEND_CEPSTRA_SLOT aCepstraWindow[FRONTEND_CEPSTRA_WINDOW_SIZE];
    FRONTEND_POWER_SLOT aPowerRing[FRONTEND_POWER_RING_SIZE];
    FRONTEND_FRAME aFrameRingBuffer[FRONTEND_FRAME_RING_BUFFER_SIZE];
    int32_t as32MeanCepstrumArray[FRONTEND_CEPSTRUM_DIMENSIONS]; // frontendCepstraNormalizeStruct

    // Counters (frame counter t is the number of frames processed).
    uint32_t dwFrameCounter;
    uint32_t dwCurrentFrameIndex;
    uint32_t dwVQCompleteFrameNumber;
    uint32_t dwVQCompleteFrameIndex;
    uint32_t dwSpchdetCompleteFrameNumber;
    uint32_t dwSpchdetCompleteFrameIndex;
    uint32_t dwOldestFrameNumber;
    uint32_t dwOldestFrameIndex;
    uint32_t dwCurrentCepstraSlot;
    uint32_t dwCurrentPowerSlot;
    uint32_t dwSpchdetCompletePowerSlot;
    uint32_t dwMelDitherIndex;
    uint32_t dwNextSpeechDetectCompleteFrameNumberToSendAllNewFrameCustomers;
    uint32_t dwSpeechFrameCount;
    uint8_t ePreviousPaddedSpeech;
    uint32_t dwPostGainChangeCountdown;

    // Clipping.
    uint32_t dwRunningClippedTotal; // since the last gain change or reset
    uint32_t dwReportClippedTotal;
    uint32_t dwClippingFrameCounter;
    int16_t iLastClippedCount;

    // Horn beep.
    uint32_t dwHornPrevBin;
    uint32_t dwHornCount;
    bool bHornReported;

    // Snapshots: one per frame in a ring, and the utterance-start table.
    FRONTEND_NORMALISATION_SNAPSHOT aSnapshots[FRONTEND_MAX_SNAPSHOTS];
    uint32_t dwSnapshotRingLength;
    uint32_t dwSnapshotIndex;
    uint32_t dwSnapshotReadIndex;
    FRONTEND_NORMALISATION_SNAPSHOT aUtteranceSnapshots[FRONTEND_UTTERANCE_SNAPSHOTS];
    uint32_t dwUtteranceSnapshotIndex;

    // Background levels and their report counter.
    float fBackgroundEnergy;
    float fHighFrequencyBackgroundEnergy;
    uint32_t dwBackgroundChangeCount;

    // Last input gain; FRONTEND_UNKNOWN_GAIN so the first audio counts as a gain change.
    float fLastInputGain;

    // Signal state of the other front-end parts.
    FENOISE_STRUCT noise;
    FEAGC_STATE agc;
    FEVQ_CODEBOOK codebook;
    FEVQ_SILENCE_HISTOGRAM silenceHistogram;
    FEVQ_SILENCE_PDF_RING sSilencePDFRingBuffer;
    SPCHDET_STRUCT spchDetStruct;

    // Raw audio ring (owned), its rate and its users.
    RECOG::FrontendRawAudioRingBuffer* pRawAudioBuffer;
    uint32_t u32RingBufferSampleRate;
    uint32_t dwRawAudioUsers;
    // Pre-processor (owned) and the rate it was built for.
    RECOG::AudioPreProcessor* preprocessor;
    uint32_t u32CurrentSampleRate;
    FrontendWindowedSamplesHandler* pWindowedSamplesHandler; // owned

    // Diagnostics audio (the flag is read on the audio system's thread too).
    std::atomic<bool> bCiaAudioEnabled{false};
    uint32_t dwCiaChunkSequence;
    uint32_t dwCiaLeftoverCount;
    uint8_t u8CiaLeftoverStreamId;
    int16_t asCiaLeftover[3 * 260];
    uint32_t dwCiaStartFrame;

    // Parameters (read at start of input).
    bool bLPCEnabled;
    bool bHornDetectionEnable;
    uint32_t dwHornDetectionCountThreshold;
    float fLowbandEnergyMinHornDetectionThreshold;
    bool bPrintFrameEnergyEnable;
    uint32_t dwPrintBackgroundInterval;
    bool bSetGainOnMaxGainChangeEnable;
    bool bGainDeficitEnable;
    bool bEnableGainAdjustDuetoBackground;
    bool bPrintFrameEnable;
    bool abDeltaEnable[3]; // short-term, long-term, delta-delta

    Recognizer::RecognizerThread* pThread;
    uint32_t dwNumInputResets;

    // Signal-state resets posted to the front-end thread: one at a time, each waited for.
    DidaruzuDovodoro::OSIL::Mutex signalResetLock;
    DidaruzuDovodoro::OSIL::Event signalResetDone{false, false};
    // The recognizer's silence model scores with these (not its own): state 0's streams point at
    // a PDF of the silence-PDF ring (FRONTEND_setSilenceModelPdf).
    MODEL_STATE_ENTRY silenceModelState;
    MODEL_STATE_ENTRY* apSilenceModelStates[1];

    // Customer releases posted to the front-end thread, likewise one at a time.
    DidaruzuDovodoro::OSIL::Mutex customerReleaseLock;
    DidaruzuDovodoro::OSIL::Event customerReleaseDone{false, false};
} FRONTEND_SYSTEM;

// --- front-end system, thread and messages ---
RECOG_STATUS FRONTEND_init(RECOG_INSTANCE* pRecog);
RECOG_STATUS FRONTEND_shutdown(RECOG_INSTANCE* pRecog);
// Called on the audio system's thread; the record's first word is its kind.
void FRONTEND_audioCallback(const Recognizer::RecognizerAudioCallbackRecord* psCallbackData, void* pFrontend);
RECOG_STATUS FRONTEND_notifyAudioInterfaceChanged(RECOG_INSTANCE* pRecog);
// Sends the customer the notices of mask that it registered for (0x1: 21001 with a, 0x2: 21002
// with a and b, 0x4: 21003 with a).
void FRONTEND_notifyCustomer(FRONTEND_SYSTEM* pFrontendSystem, uint32_t mask, uint32_t a, uint32_t b);
// FEVQ_addSilenceFrameTo for the front end's histogram and ring with a complete frame (its VQ
// observation and number).
void FEVQ_addSilenceFrame(FRONTEND_SYSTEM* pFrontendSystem, const FRONTEND_FRAME* pFrame);

// --- per-frame pipeline ---
void FRONTEND_resetRings(FRONTEND_SYSTEM* pFrontendSystem);
void FRONTEND_processWindowedFrame(FRONTEND_SYSTEM* pFrontendSystem, const RECOG::WindowedFrame& frame);
void FRONTEND_processLpcFrame(FRONTEND_SYSTEM* pFrontendSystem,
                              const SYSAUDIO_AUDIO_FEATURE_DATA* pFeatureData);
void FRONTEND_processFrame(RECOG_INSTANCE* pRecog, FRONTEND_SYSTEM* pFrontendSystem, int32_t scale,
                           int32_t maximum, uint32_t clipped, uint32_t powerSlot, FRONTEND_FRAME* pEntry,
                           int32_t lpcGain, int32_t lpcScale);
// Energy, dB: max(0, 10 log10(sum of the bins / 2^leftShift) + offset); an all-zero sum gives 0.
float FRONTEND_frameEnergy(const int32_t* bins, int count, int32_t leftShift, float offset);
// Spectral tilt of noise-subtracted bins (128) with their left shift and noise-subtracted energy.
float FRONTEND_spectralTilt(const int32_t* bins, int32_t leftShift, float noiseSubtractedEnergy);

// --- client services and frame access ---
void FRONTEND_lockFrames(RECOG_INSTANCE* pRecog);
void FRONTEND_unlockFrames(RECOG_INSTANCE* pRecog);
uint32_t FRONTEND_frameIndex(uint32_t frameNumber);
FRONTEND_FRAME_STATUS FRONTEND_getFrame(RECOG_INSTANCE* pRecog, uint32_t frameNumber,
                                        FRONTEND_FRAME** ppFrame);
FRONTEND_FRAME_STATUS FRONTEND_getFrameByIndex(FRONTEND_SYSTEM* pFrontendSystem, uint32_t index,
                                               FRONTEND_FRAME** ppFrame);
FRONTEND_FRAME_STATUS FRONTEND_getOldestFramePointer(RECOG_INSTANCE* pRecog, uint32_t* pdwFrameNumber,
                                                     FRONTEND_FRAME** ppFrame);
uint32_t FRONTEND_getNewestFrameNumber(FRONTEND_SYSTEM* pFrontendSystem);
// With the frame lock held: queue is sent 21025 once frame `frame` is complete, or at once when a
// frame before it ends padded speech (an utterance's end is not kept waiting for later frames).
// One message per request; a later request replaces one not yet answered. Frames complete under
// the same lock, so none completes unseen between a reader's look at the ring and its request.
void FRONTEND_wakeAtFrameLocked(RECOG_INSTANCE* pRecog, uint16_t queue, uint32_t frame);
uint32_t FRONTEND_getFrontendFrameCIAStart(RECOG_INSTANCE* pRecog);

// Customer control: each returns true when it failed.
bool FRONTEND_register(RECOG_INSTANCE* pRecog, uint16_t queue, uint32_t flags, uint32_t mode);
bool FRONTEND_startInput(RECOG_INSTANCE* pRecog, uint16_t queue);
bool FRONTEND_stopInput(RECOG_INSTANCE* pRecog, uint16_t queue);
bool FRONTEND_unregister(RECOG_INSTANCE* pRecog, uint16_t queue);
bool FRONTEND_registerAndStart(RECOG_INSTANCE* pRecog, uint16_t queue, uint32_t flags, uint32_t mode);
bool FRONTEND_stopAndUnregister(RECOG_INSTANCE* pRecog, uint16_t queue);
// Drops queue as the customer (input stopped, rings reset) on the front-end thread and waits for it,
// with no reply to queue: for a customer whose queue is about to disconnect. Nothing happens when
// queue is not the customer. True when it failed or was not done in time.
bool FRONTEND_releaseCustomer(RECOG_INSTANCE* pRecog, uint16_t queue);
void FRONTEND_sendCiaSettings(FRONTEND_SYSTEM* pFrontendSystem);

void FRONTEND_setRawAudioUser(FRONTEND_SYSTEM* pFrontendSystem, bool on);

// Silence-model PDF.
void* FRONTEND_getChannelSlot(FRONTEND_SYSTEM* pFrontendSystem);
void FRONTEND_resetSilencePdfRing(FRONTEND_SYSTEM* pFrontendSystem);

// Signal-state services (gain control, clipping, multi-microphone detector).
void FRONTEND_resetSignalState(RECOG_INSTANCE* pRecog, float value);
void FRONTEND_fakeUtterancesToTargetGain(RECOG_INSTANCE* pRecog, float level, int count);
bool FRONTEND_checkClipping(RECOG_INSTANCE* pRecog, uint32_t threshold, uint32_t* pClipped);
void FRONTEND_limitPromptLevel(RECOG_INSTANCE* pRecog, float utteranceMax, float value, float threshold);
RECOG_STATUS FRONTEND_startMultiMicDetector(RECOG_INSTANCE* pRecog);

// --- utterance features and offline re-computation ---
bool FRONTEND_getUtteranceVQ(RECOG_INSTANCE* pRecog, uint32_t a, uint32_t b, std::vector<FEVQ_FRAME>& out,
                             FRONTEND_UtteranceStats* pStats);
bool FRONTEND_getUtteranceCepstra(RECOG_INSTANCE* pRecog, uint32_t a, uint32_t b,
                                  FRONTEND_UTTERANCE_STATE* pHeader,
                                  std::vector<FRONTEND_CEPSTRA_RECORD>& out, FRONTEND_UtteranceStats* pStats);
bool FRONTEND_getUtteranceAC(RECOG_INSTANCE* pRecog, uint32_t a, uint32_t b,
                             FRONTEND_UTTERANCE_STATE* pHeader, std::vector<RECOG::AcRecord>& out,
                             FRONTEND_UtteranceStats* pStats);
bool FRONTEND_getUtteranceRawAudio(RECOG_INSTANCE* pRecog, uint32_t a, uint32_t b,
                                   FRONTEND_UTTERANCE_STATE* pHeader, std::vector<int16_t>& samples,
                                   std::vector<uint8_t>& frameFlags, FRONTEND_UtteranceStats* pStats);
bool FRONTEND_rawAudioToAC(const std::vector<int16_t>& samples, const std::vector<uint8_t>& frameFlags,
                           uint32_t sampleRate, uint32_t samplesToSkip, std::vector<RECOG::AcRecord>& out);
bool FRONTEND_acToCepstra(RECOG_INSTANCE* pRecog, const std::vector<RECOG::AcRecord>& ac,
                          const FRONTEND_UTTERANCE_STATE* pState, std::vector<FRONTEND_CEPSTRA_RECORD>& out);
bool FRONTEND_cepstraToVQ(RECOG_INSTANCE* pRecog, const int16_t* meanValues,
                          const std::vector<FRONTEND_CEPSTRA_RECORD>& cepstra, std::vector<FEVQ_FRAME>& out);
// The utterance-start snapshot of that frame; 2 when there is none.
RECOG_STATUS FRONTEND_findUtteranceSnapshot(FRONTEND_SYSTEM* pFrontendSystem, uint32_t frame,
                                            FRONTEND_NORMALISATION_SNAPSHOT* pSnapshot);
