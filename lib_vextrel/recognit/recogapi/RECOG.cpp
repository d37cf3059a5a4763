// The engine frame: library state, creation and shutdown of the one instance in the stages'
// order (a failed step unwinds what was started, in reverse), modes, properties, the diagnostic
// header and the thin recognition-control calls.
#include "lib_vextrel/recognit/recogapi/RECOG.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Clock.h"
#include "lib_vextrel/CONFIG/SYSPARAM.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/SockSend/SOCKSEND.h"
#include "lib_vextrel/recognit/adaptation/ADAPT.h"
#include "lib_vextrel/recognit/base/HostInterfaces.h"
#include "lib_vextrel/recognit/base/RECOGEVENT.h"
#include "lib_vextrel/recognit/base/RecogInstance.h"
#include "lib_vextrel/recognit/collector/COLLECT.h"
#include "lib_vextrel/recognit/decoder/DECODER.h"
#include "lib_vextrel/recognit/frontend/FRONTEND.h"
#include "lib_vextrel/recognit/logmath/LOGMATH.h"
#include "lib_vextrel/recognit/models/MODEL.h"
#include "lib_vextrel/recognit/models/RECOGEXT.h"
#include "lib_vextrel/recognit/noisesample/NOISESAMP.h"
#include "lib_vextrel/recognit/recogapi/RecogResources.h"
#include "lib_vextrel/recognit/training/TRAIN.h"
#include "lib_vextrel/recognit/vocab/RECOGDAT.h"
#include "lib_vextrel/recognit/vocab/RECOGGARBAGE.h"
#include "lib_vextrel/recognit/wer/WER.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

namespace OSIL = DidaruzuDovodoro::OSIL;

namespace {

constexpr const char* SOURCE = "recog";
constexpr uint32_t NON_CONTENT_POOL_CAPACITY = 5;

std::atomic<bool> g_initialized{false};

bool checkHandle(RECOG_HANDLE hRecog) {
    if (hRecog != RECOG_INVALID_HANDLE)
        return true;
    OSIL::OSIL_Assert("hRecog != RECOG_INVALID_HANDLE", SOURCE, __LINE__);
    return false;
}

// What creation has started. Shutdown and a failed creation take the same path, stopping only
// what was reached.
enum CreationStage : uint32_t {
    STAGE_NONE = 0,
    STAGE_RECORD,
    STAGE_FILE_IO,
    STAGE_EVENTS,
    STAGE_ADD_TABLE,
    STAGE_LINEAR_TABLE,
    STAGE_FRONTEND,
    STAGE_TRAINING,
    STAGE_DECODER,
    STAGE_ADAPTATION,
    STAGE_ERROR_RATES,
    STAGE_COLLECTOR,
    STAGE_NOISE_SAMPLING,
    STAGE_COMPLETE,
};

// The stages in shutdown order: noise sampling, adaptation, training, the decoder, the
// word-error-rate tracker, the utterance collector, the front end, the event hub,
// then the log tables, the file access and the record. True when every stopped stage stopped cleanly.
bool shutDownStages(RECOG_INSTANCE* recog, CreationStage reached) {
    bool clean = true;
    // The decoder's thread ends first: it reports words and hints to adaptation, whose record goes
    // with its shutdown. It leaves the front end as its customer before its queue disconnects, so
    // that no notice or reply is sent to a queue that is gone. Its record goes after training's,
    // whose offline decoding uses it.
    if (reached >= STAGE_DECODER && recog->decoder) {
        if (recog->frontend)
            FRONTEND_releaseCustomer(recog,
                                     recog->decoder->recogDecoderStruct[RECOGDAT_ONLINE_DECODER].u16QueueId);
        if (DECODER_stopThread(recog) != RECOG_SUCCESS)
            clean = false;
    }
    if (reached >= STAGE_NOISE_SAMPLING && NOISESAMP_shutdown(recog) != RECOG_SUCCESS)
        clean = false;
    if (reached >= STAGE_ADAPTATION && ADAPT_shutdown(recog) != RECOG_SUCCESS)
        clean = false;
    if (reached >= STAGE_TRAINING && TRAIN_shutdown(recog) != RECOG_SUCCESS)
        clean = false;
    if (reached >= STAGE_DECODER && DECODER_shutdown(recog) != RECOG_SUCCESS)
        clean = false;
    if (reached >= STAGE_ERROR_RATES && WER_shutdown(recog) != RECOG_SUCCESS)
        clean = false;
    if (reached >= STAGE_COLLECTOR)
        COLLECT_destroy(recog);
    if (reached >= STAGE_FRONTEND) {
        // The silence model must not keep pointing into the front end's record.
        MODEL_detachSilenceModelPdf(recog);
        if (FRONTEND_shutdown(recog) != RECOG_SUCCESS)
            clean = false;
    }
    if (reached >= STAGE_EVENTS && RECOGEVENT_shutdown(recog) != RECOG_SUCCESS)
        clean = false;
    if (reached >= STAGE_ADD_TABLE)
        LOGMATH_freeAddTable();
    if (reached >= STAGE_LINEAR_TABLE)
        LOGMATH_freeLinearTable();
    if (reached >= STAGE_FILE_IO) {
        MODEL_clearFileIO();
        RECOG_setFileIO(nullptr);
    }
    if (reached >= STAGE_RECORD)
        RECOGDAT_destroyInstanceRecord(recog);
    return clean;
}

void sendDiagnosticHeader() {
    constexpr uint32_t customer = SOCKSEND_CUSTOMER_FRONTEND_RAW_MARKERS;
    SOCKSEND_printfA(customer, "###Header###", "###Header###\n");
    SOCKSEND_printfA(customer, "FileVersion", "FileVersion: 1.1\n");
    OSIL::LocalTime now{};
    OSIL::getLocalTime(now);
    const std::string timestamp = fmt::format("{}:{:02}:{:02}  {}/{}/{}", now.hour, now.minute, now.second,
                                              now.month, now.day, now.year);
    SOCKSEND_printfA(customer, "Timestamp", "Timestamp: {}\n", timestamp);
    SOCKSEND_printfA(customer, "SampleRate", "SampleRate: {}\n", Recognizer::SAMPLE_RATE_11025);
    SOCKSEND_printfA(customer, "BitsPerSample", "BitsPerSample: {}\n", 16u);
    SOCKSEND_printfA(customer, "FrameStepSize", "FrameStepSize: {}\n", Recognizer::FRAME_STEP_SIZE);
    SOCKSEND_printfA(customer, "Platform", "Platform: PC\n");
    char version[51] = {};
    if (CONFIG_getSoftwareVersionStatus(version, sizeof version) == 0)
        SOCKSEND_printfA(customer, "Version", "Version: {}\n", version);
    SOCKSEND_printfA(customer, "###Markers###", "###Markers###\n");
}

// The noise-silence and silence models, then the garbage models, into the non-content pool.
RECOG_STATUS loadSpeakerIndependentModels(RECOG_INSTANCE* recog) {
    char extension[RECOGEXT_BUFFER_SIZE] = {};
    char modelExtension[RECOGEXT_BUFFER_SIZE] = {};
    if (RECOGEXT_queryLast(extension, modelExtension) != RECOG_SUCCESS)
        return RECOG_MODEL_FILE_ERROR;
    const std::string silenceFile = std::string("$NSIL") + extension;
    RECOG_STATUS status = RECOGDAT_loadSIModelFile(silenceFile.c_str(), nullptr, recog);
    if (status != RECOG_SUCCESS) {
        OSIL::OSIL_Assert("recogStatus == RECOG_SUCCESS", SOURCE, __LINE__);
        return status;
    }
    recog->silenceModel = MODEL_findModel(recog->nonContentModelPool, "&SIL");
    // It scores with the front end's current silence PDF (the decoder gives it each frame's later).
    if (recog->silenceModel != nullptr && recog->frontend != nullptr)
        FRONTEND_setSilenceModelPdf(
            recog, static_cast<const FEVQ_SILENCE_PDF*>(FRONTEND_getChannelSlot(recog->frontend)));

    const char* garbageExtension = recog->hostInterfaces->getGarbageModelExtension();
    const int32_t garbageModels = RECOG_getNumGarbageModelsToLoad();
    for (int32_t i = 0; i < garbageModels; ++i) {
        char name[16];
        const int written = std::snprintf(name, sizeof name, "&GARBAGE%02d", int(i));
        if (written != int(std::strlen(name)))
            OSIL::OSIL_Assert("written == strlen(modelName)", SOURCE, __LINE__);
        char fileName[RECOG_MAX_MODEL_NAME_LENGTH] = {};
        uint32_t size = sizeof fileName;
        status = RECOG_buildModelFileName(fileName, nullptr, name,
                                          garbageExtension ? garbageExtension : "gsz", &size);
        if (status == RECOG_SUCCESS)
            status = RECOGDAT_loadSIModelFile(fileName, name, recog);
        if (status == RECOG_FILE_OPEN_ERROR && i == 0) {
            // No file of the first garbage model: the built-in one, made against the built-in
            // codebook (the codebook timestamp of its file header, a little-endian word at 4).
            const uint8_t* image = nullptr;
            size_t imageSize = 0;
            RECOG_getBuiltinGarbageModel(&image, &imageSize);
            uint32_t imageTimestamp = 0;
            if (imageSize >= 8)
                imageTimestamp = uint32_t(image[4]) | uint32_t(image[5]) << 8 | uint32_t(image[6]) << 16 |
                                 uint32_t(image[7]) << 24;
            if (recog->frontend == nullptr ||
                imageTimestamp != FEVQ_getCodebookTimestamp(&recog->frontend->codebook)) {
                FLDBUG_printfA("RECOG: no garbage model file {}; the built-in garbage model is not of this "
                               "codebook\n",
                               fileName);
                status = RECOG_SUCCESS;
            } else {
                FLDBUG_printfA("RECOG: no garbage model file {}; the built-in garbage model is used\n",
                               fileName);
                status = RECOGDAT_loadSIModelBuffer(name, image, uint32_t(imageSize), recog);
            }
        }
        if (status != RECOG_SUCCESS)
            return status;
    }
    return RECOG_SUCCESS;
}

// Steps B.1 to B.10; on failure nothing stays started and *out is null.
RECOG_STATUS
initInstance(RECOG_HANDLE* out,
             const std::shared_ptr<Recognizer::RecognizerConfigurationInterface>& hostInterfaces) {
    if (!g_initialized.load())
        return RECOG_NOT_INITIALIZED;
    if (out == nullptr)
        return RECOG_INVALID_PARAMETER;
    if (RECOG_getRecognizer() != nullptr)
        return RECOG_OUT_OF_MEMORY;
    *out = RECOG_INVALID_HANDLE;
    if (!hostInterfaces)
        return RECOG_INVALID_PARAMETER;

    // Threads that read the instance's host interfaces (template send, the model host) may find
    // the record as soon as it exists.
    RECOG_INSTANCE* recog = RECOGDAT_createInstanceRecord(hostInterfaces);
    if (recog == nullptr)
        return RECOG_OUT_OF_MEMORY;
    CreationStage reached = STAGE_RECORD;
    const auto fail = [&](RECOG_STATUS status) {
        shutDownStages(recog, reached);
        return status;
    };

    const std::shared_ptr<Recognizer::RecognizerFileIOInterface> fileIO = hostInterfaces->getFileIO();
    if (!fileIO)
        return fail(RECOG_FAILURE);
    RECOG_setFileIO(fileIO);
    reached = STAGE_FILE_IO;
    if (MODEL_setFileIO(fileIO, false) != RECOG_SUCCESS)
        return fail(RECOG_FAILURE);

    if (RECOGEXT_storeTemplateExtensions() != RECOG_SUCCESS) {
        FLDBUG_printfA("RECOG: Failed to get current TemplateExtensions");
        return fail(RECOG_FAILURE);
    }

    recog->shortTermDeltaCepstraEnable =
        SYSPARAM_boolValue(SysParamBool::GreyFalcon_Frontend_ShortTermDeltaCepstraEnable);
    recog->longTermDeltaCepstraEnable =
        SYSPARAM_boolValue(SysParamBool::GreyFalcon_Frontend_LongTermDeltaCepstraEnable);
    recog->deltaDeltaCepstraEnable =
        SYSPARAM_boolValue(SysParamBool::GreyFalcon_Frontend_DeltaDeltaCepstraEnable);
    recog->mode.store(RECOG_MODE_IDLE);
    recog->tsiVocabularyMode = SYSPARAM_intValue(SysParamInt::GreyFalcon_Recog_EnableTsiVocab);
    recog->bypassRecognizer = SYSPARAM_boolValue(SysParamBool::GreyFalcon_System_BypassRecognizerEnable);
    recog->contentModelPool = nullptr;

    recog->nonContentModelPool = MODEL_createList(NON_CONTENT_POOL_CAPACITY);
    if (recog->nonContentModelPool == nullptr)
        return fail(RECOG_OUT_OF_MEMORY);

    RECOG_STATUS status = RECOGEVENT_init(recog);
    if (status != RECOG_SUCCESS)
        return fail(status);
    reached = STAGE_EVENTS;

    RECOG_initGarbageModels();
    SYSPARAM_intValue(SysParamInt::GreyFalcon_Train_GarbageModelNum, true);

    // Both log tables are filled before the first engine thread (the front end's) starts, so no
    // thread fills an entry while another reads it.
    status = LOGMATH_allocAddTable();
    reached = STAGE_ADD_TABLE;
    if (status == RECOG_SUCCESS)
        status = LOGMATH_fillAddTable();
    if (status != RECOG_SUCCESS)
        return fail(status);
    status = LOGMATH_allocLinearTable();
    reached = STAGE_LINEAR_TABLE;
    if (status == RECOG_SUCCESS)
        status = LOGMATH_fillLinearTable();
    if (status != RECOG_SUCCESS)
        return fail(status);

    status = FRONTEND_init(recog);
    if (status != RECOG_SUCCESS)
        return fail(status);
    reached = STAGE_FRONTEND;

    // Training (its record and queue; its threads come with it), before the decoder.
    status = TRAIN_init(recog);
    if (status != RECOG_SUCCESS)
        return fail(status);
    reached = STAGE_TRAINING;

    // A decoder that failed half-way is released by its own shutdown, so it counts as reached.
    reached = STAGE_DECODER;
    status = DECODER_create(recog);
    if (status != RECOG_SUCCESS)
        return fail(status);

    RECOG_handOverAdaptationReserves(recog);
    // A thread that could not be started leaves adaptation off; only a lost record fails here.
    reached = STAGE_ADAPTATION;
    status = ADAPT_startup(recog);
    if (status != RECOG_SUCCESS)
        return fail(status);
    status = WER_init(recog);
    if (status != RECOG_SUCCESS)
        return fail(status);
    reached = STAGE_ERROR_RATES;
    recog->collector = nullptr;
    status = COLLECT_create(recog);
    if (status != RECOG_SUCCESS)
        return fail(status);
    reached = STAGE_COLLECTOR;
    status = NOISESAMP_init(recog);
    if (status != RECOG_SUCCESS)
        return fail(status);
    reached = STAGE_NOISE_SAMPLING;

    sendDiagnosticHeader();
    recog->silenceModel = nullptr;

    status = loadSpeakerIndependentModels(recog);
    if (status != RECOG_SUCCESS)
        return fail(status);
    reached = STAGE_COMPLETE;
    *out = recog;
    return RECOG_SUCCESS;
}

// The stages on the decoder's results, told in this order: the adaptation's settings before the
// error rates'; the error-rate tracker's hints and results before the adaptation's (whose lock comes
// before the tracker's); the adaptation's utterance end first.
void reloadResultStages(RECOG_INSTANCE* recog) {
    ADAPT_reloadSettings(recog);
    WER_reloadSettings(recog);
}

void hintResultStages(RECOG_INSTANCE* recog, const DECODER_HINT_LIST* hints, RECOG_GRAMMAR_NODE* startNode,
                      uint32_t frame, bool restart) {
    WER_onInitHint(recog, hints, startNode, frame, restart);
    adapt::onInitHint(recog, hints, startNode, frame, restart);
}

void reportToResultStages(RECOG_INSTANCE* recog, const RECOG_WORD_RESULT* result,
                          const RECOG_DECODER_STRUCT* pds) {
    WER_onReportRecognition(recog, result);
    adapt::onReportRecognition(recog, result, pds);
}

void resetResultStages(RECOG_INSTANCE* recog) {
    ADAPT_resetUtteranceTracking(recog);
    WER_resetUtterance(recog);
}

constexpr DECODER_LISTENER RESULT_STAGES{&reloadResultStages, &hintResultStages, &reportToResultStages,
                                         &resetResultStages};
// From the moment the library is loaded, before any instance can decode.
[[maybe_unused]] const bool g_resultStagesInstalled = (DECODER_setListener(&RESULT_STAGES), true);

} // namespace

RECOG_STATUS RECOG_initialize(void) {
    bool expected = false;
    if (!g_initialized.compare_exchange_strong(expected, true))
        return RECOG_SUCCESS;
    RECOG_setRecognizer(nullptr);
    return RECOG_SUCCESS;
}

RECOG_STATUS
RECOG_createInstance(RECOG_HANDLE* out,
                     std::shared_ptr<Recognizer::RecognizerConfigurationInterface> hostInterfaces) {
    return initInstance(out, hostInterfaces);
}

RECOG_STATUS RECOG_destroyInstance(RECOG_HANDLE hRecog) {
    if (!g_initialized.load())
        return RECOG_NOT_INITIALIZED;
    if (hRecog == RECOG_INVALID_HANDLE || hRecog != RECOG_getRecognizer())
        return RECOG_FAILURE;
    return shutDownStages(hRecog, STAGE_COMPLETE) ? RECOG_SUCCESS : RECOG_FAILURE;
}

int32_t RECOG_getMode(RECOG_HANDLE hRecog) {
    if (!g_initialized.load() || hRecog == RECOG_INVALID_HANDLE)
        return RECOG_MODE_NONE;
    return hRecog->mode.load();
}

const char* RECOG_getPropertyName(uint32_t id) {
    switch (id) {
    case RECOG_PROPERTY_ADAPTATION_ENABLE:
        return "AdaptationEnable";
    case RECOG_PROPERTY_AGC_ENABLE:
        return "AGCEnable";
    default:
        return "NotFound";
    }
}

RECOG_STATUS RECOG_setProperty(RECOG_HANDLE hRecog, uint32_t id, bool value) {
    if (!checkHandle(hRecog))
        return RECOG_INVALID_PARAMETER;
    RECOG_STATUS status = RECOG_SUCCESS;
    switch (id) {
    case RECOG_PROPERTY_ADAPTATION_ENABLE:
        ADAPT_setEnabledByApi(hRecog, value ? 1 : 0);
        break;
    case RECOG_PROPERTY_AGC_ENABLE:
        if (hRecog->frontend != nullptr)
            FEAGC_allowChanges(&hRecog->frontend->agc, value);
        break;
    default:
        OSIL::OSIL_Assert("id == RECOG_PROPERTY_ADAPTATION_ENABLE || id == RECOG_PROPERTY_AGC_ENABLE", SOURCE,
                          __LINE__);
        status = RECOG_INVALID_PARAMETER;
        break;
    }
    const char* name = RECOG_getPropertyName(id);
    constexpr const char* source = "RECOG_setProperty";
    if (auto events = hRecog->hostInterfaces ? hRecog->hostInterfaces->getEventInterface() : nullptr)
        events->reportEvent(RECOG_CIA_EVENT_PROPERTY, "%s|%s|%u|%d", source, name, static_cast<unsigned>(id),
                            value ? 1 : 0);
    FLDBUG_printfSplitA("RECOG:  Recog Property {} = {} (ID={}, src={})", name, value ? 1 : 0, id, source);
    return status;
}

uint32_t RECOG_getEngineVersion(void) {
    return RECOG_ENGINE_VERSION;
}

RECOG_STATUS RECOG_notifyAudioInterfaceChanged(RECOG_HANDLE hRecog, float value) {
    RECOG_setAudioInterfaceValue(value);
    if (!checkHandle(hRecog))
        return RECOG_INVALID_PARAMETER;
    const RECOG_STATUS recogStatus = FRONTEND_notifyAudioInterfaceChanged(hRecog);
    if (recogStatus != RECOG_SUCCESS)
        OSIL::OSIL_Assert("recogStatus == RECOG_SUCCESS", SOURCE, __LINE__);
    return recogStatus;
}

RECOG_STATUS RECOG_updateCiaSettings(RECOG_HANDLE hRecog) {
    if (!checkHandle(hRecog))
        return RECOG_INVALID_PARAMETER;
    if (hRecog->frontend != nullptr)
        FRONTEND_sendCiaSettings(hRecog->frontend);
    return RECOG_SUCCESS;
}

RECOG_STATUS RECOG_setRawAudioRetention(RECOG_HANDLE hRecog, bool keep) {
    if (!checkHandle(hRecog))
        return RECOG_INVALID_PARAMETER;
    if (hRecog->frontend != nullptr)
        FRONTEND_setRawAudioUser(hRecog->frontend, keep);
    return RECOG_SUCCESS;
}

bool RECOG_isDecoderActive(void) {
    const int32_t state = DECODER_getState(RECOG_getRecognizer());
    return state == DECODER_AWAITING_SPEECH || state == DECODER_PROCESSING_SPEECH;
}

int32_t RECOG_getUntrainedWordCount(void) {
    return RECOGDAT_countWords(&RECOGDAT_isUntrained);
}

int32_t RECOG_getRetrainWordCount(void) {
    return RECOGDAT_countWords(&RECOGDAT_needsRetrain);
}

bool RECOG_isTrainingPending(void) {
    RECOG_HANDLE recog = RECOG_getRecognizer();
    if (recog != RECOG_INVALID_HANDLE && recog->mode.load() == RECOG_MODE_TRAINING)
        return true;
    return RECOG_getUntrainedWordCount() != 0;
}

RECOG_STATUS RECOG_setUserLanguage(RECOG_HANDLE hRecog, uint32_t languageIndex) {
    if (!checkHandle(hRecog))
        return RECOG_INVALID_PARAMETER;
    if (hRecog->user != nullptr)
        hRecog->user->languageIndex = int32_t(languageIndex);
    return RECOG_SUCCESS;
}

namespace {

RECOG_DECODER_STRUCT* onlineDecoder(RECOG_HANDLE hRecog) {
    return hRecog->decoder ? &hRecog->decoder->recogDecoderStruct[RECOGDAT_ONLINE_DECODER] : nullptr;
}

bool runActive(int32_t state) {
    return state == DECODER_AWAITING_SPEECH || state == DECODER_PROCESSING_SPEECH;
}

// The bypass answer to stop and end: an empty recognition result.
RECOG_STATUS postEmptyResult(RECOG_HANDLE hRecog) {
    RECOG_DECODER_STRUCT* decoder = onlineDecoder(hRecog);
    uint8_t data[RECOG_EVENT_DATA_SIZE] = {};
    if (decoder == nullptr)
        return RECOGEVENT_reportEvent(hRecog, RECOG_EVENT_RECOGNITION_STOPPED, data);
    OSIL::Guard guard(decoder->mutex);
    return RECOGEVENT_reportEvent(hRecog, RECOG_EVENT_RECOGNITION_STOPPED, data);
}

} // namespace

RECOG_STATUS RECOG_startRecognition(RECOG_HANDLE hRecog, RECOG_GRAMMAR_STRUCT* grammar,
                                    RECOG_GRAMMAR_NODE* startNode, RECOG_GRAMMAR_NODE* stopNode,
                                    uintptr_t callerValue, uint32_t mode, uint32_t restartFrame,
                                    uint8_t collectFlag, const std::vector<std::string>* hintList) {
    const bool bIllegalParameter =
        hRecog == RECOG_INVALID_HANDLE || grammar == nullptr || startNode == nullptr;
    if (bIllegalParameter) {
        OSIL::OSIL_Assert("!bIllegalParameter", SOURCE, __LINE__);
        return RECOG_INVALID_PARAMETER;
    }
    if (hRecog->bypassRecognizer) {
        RECOGEVENT_reportEvent(hRecog, RECOG_EVENT_RECOGNITION_STARTED, nullptr);
        return RECOG_SUCCESS;
    }
    RECOG_DECODER_STRUCT* decoder = onlineDecoder(hRecog);
    if (decoder == nullptr)
        return RECOG_FAILURE;
    OSIL::Guard instanceGuard(hRecog->instanceLock);
    OSIL::Guard decoderGuard(decoder->mutex);
    // While the decoder is inactive the operator's word-error rates are loaded first.
    if (decoder->decoderState.load() == DECODER_INACTIVE)
        WER_loadErrorRates(hRecog);
    switch (hRecog->mode.load()) {
    case RECOG_MODE_IDLE:
    case RECOG_MODE_RECOGNIZING:
        if (DECODER_sendStart(hRecog, grammar, startNode, stopNode, callerValue, mode, restartFrame,
                              collectFlag, hintList) != RECOG_SUCCESS)
            return RECOG_FAILURE;
        hRecog->mode.store(RECOG_MODE_RECOGNIZING);
        return RECOG_SUCCESS;
    case RECOG_MODE_TRAINING:
        return RECOG_BUSY_TRAINING;
    case RECOG_MODE_NOISE_SAMPLING:
        return RECOG_BUSY_NOISE_SAMPLING;
    default:
        return RECOG_FAILURE;
    }
}

namespace {

// Stop (end false) or end (true) of a recognition run: the decoder's request, or in bypass mode
// an empty result.
RECOG_STATUS stopOrEnd(RECOG_HANDLE hRecog, bool end, uint32_t flag) {
    if (!checkHandle(hRecog))
        return RECOG_INVALID_PARAMETER;
    if (hRecog->bypassRecognizer) {
        postEmptyResult(hRecog);
        return RECOG_SUCCESS;
    }
    const bool sendFailed = end ? DECODER_sendEnd(hRecog, flag) : DECODER_sendStop(hRecog, flag != 0);
    return sendFailed ? RECOG_FAILURE : RECOG_SUCCESS;
}

} // namespace

RECOG_STATUS RECOG_stopRecognition(RECOG_HANDLE hRecog, bool reportFlag) {
    return stopOrEnd(hRecog, false, reportFlag ? 1u : 0u);
}

RECOG_STATUS RECOG_stopRecognitionNow(RECOG_HANDLE hRecog) {
    return RECOG_stopRecognition(hRecog, true);
}

RECOG_STATUS RECOG_stopRecognitionLater(RECOG_HANDLE hRecog) {
    return RECOG_stopRecognition(hRecog, false);
}

RECOG_STATUS RECOG_inactivateRecognition(RECOG_HANDLE hRecog, uint32_t reportEndFlag) {
    // The word-error-rate file is written and the statistics cleared first; a failed write keeps
    // them for the next try.
    if (checkHandle(hRecog))
        WER_saveAndClear(hRecog);
    return stopOrEnd(hRecog, true, reportEndFlag);
}

RECOG_STATUS RECOG_resetWordErrorRates(RECOG_HANDLE hRecog) {
    if (!checkHandle(hRecog))
        return RECOG_INVALID_PARAMETER;
    return WER_resetErrorRates(hRecog);
}

RECOG_STATUS RECOG_restartRecognition(RECOG_HANDLE hRecog, RECOG_GRAMMAR_NODE* startNode, uint32_t frame,
                                      const std::vector<std::string>* hintList) {
    if (!checkHandle(hRecog))
        return RECOG_INVALID_PARAMETER;
    RECOG_DECODER_STRUCT* decoder = onlineDecoder(hRecog);
    if (decoder == nullptr)
        return RECOG_FAILURE;
    bool active;
    {
        OSIL::Guard guard(decoder->mutex);
        active = runActive(decoder->decoderState.load());
    }
    if (!active)
        return RECOG_FAILURE;
    return DECODER_sendContinue(hRecog, startNode, frame, hintList) == RECOG_SUCCESS ? RECOG_SUCCESS
                                                                                     : RECOG_FAILURE;
}

RECOG_STATUS RECOG_clearPendingUtterances(RECOG_HANDLE hRecog, int32_t value) {
    if (!checkHandle(hRecog))
        return RECOG_INVALID_PARAMETER;
    return DECODER_sendClearPending(hRecog, value);
}
