// The engine frame: library state, creation and shutdown of the one instance in the stages'
// order (a failed step unwinds what was started, in reverse), modes, properties, the diagnostic
// header and the thin recognition-control calls.
#include "lib_vextrel/recognit/recogapi/RECOG.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Clock.h"
#include "lib_vextrel/CONFIG/SYSPARAM.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/SockSend/SOCKSEND.h"
#include "lib_vextrel/recognit/Recognizer/HostInterfaces.h"
#include "lib_vextrel/recognit/logmath/LOGMATH.h"
#include "lib_vextrel/recognit/recogapi/RECOGEVENT.h"
#include "lib_vextrel/recognit/recogapi/RecogInstance.h"
#include "lib_vextrel/recognit/recogapi/RecogResources.h"

#include <atomic>
#include <cstring>
#include <new>

namespace OSIL = DidaruzuDovodoro::OSIL;

namespace {

constexpr const char* SOURCE = "recog";

std::atomic<bool> g_initialized{false};
std::atomic<RECOG_INSTANCE*> g_recognizer{nullptr};
std::atomic<uint16_t> g_codePage{RECOG_CODE_PAGE_1252};
std::atomic<float> g_audioInterfaceValue{0.0f};

bool checkHandle(RECOG_HANDLE hRecog) {
    if (hRecog != RECOG_INVALID_HANDLE)
        return true;
    OSIL::OSIL_Assert("hRecog != RECOG_INVALID_HANDLE", SOURCE, __LINE__);
    return false;
}

bool readBool(uint32_t index, bool report = false) {
    int value = 0;
    SYSPARAM_getBool(index, &value, report);
    return value != 0;
}

int readInt(uint32_t index, bool report = false) {
    int value = 0;
    SYSPARAM_getInt(index, &value, report);
    return value;
}

// What creation has started, so that a failure undoes exactly that, in reverse.
enum CreationStage : uint32_t {
    STAGE_NONE = 0,
    STAGE_RECORD,
    STAGE_EVENTS,
    STAGE_ADD_TABLE,
    STAGE_LINEAR_TABLE,
    STAGE_COMPLETE,
};

void unwindCreation(RECOG_INSTANCE* recog, CreationStage reached) {
    if (reached >= STAGE_LINEAR_TABLE)
        LOGMATH_freeLinearTable();
    if (reached >= STAGE_ADD_TABLE)
        LOGMATH_freeAddTable();
    if (reached >= STAGE_EVENTS)
        RECOGEVENT_shutdown(recog);
    if (reached >= STAGE_RECORD) {
        RECOG_setRecognizer(RECOG_INVALID_HANDLE);
        delete recog;
    }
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

// Steps B.1 to B.10; on failure nothing stays started and *out is null.
RECOG_STATUS initInstance(RECOG_HANDLE* out,
                          const std::shared_ptr<Recognizer::RecognizerConfigurationInterface>& hostInterfaces) {
    if (!g_initialized.load())
        return RECOG_NOT_INITIALIZED;
    if (out == nullptr)
        return RECOG_INVALID_PARAMETER;
    if (g_recognizer.load() != nullptr)
        return RECOG_OUT_OF_MEMORY;
    *out = RECOG_INVALID_HANDLE;
    if (!hostInterfaces)
        return RECOG_INVALID_PARAMETER;

    RECOG_INSTANCE* recog = new (std::nothrow) RECOG_INSTANCE();
    if (recog == nullptr)
        return RECOG_OUT_OF_MEMORY;
    RECOG_setRecognizer(recog);
    CreationStage reached = STAGE_RECORD;
    recog->hostInterfaces = hostInterfaces;

    if (!hostInterfaces->getFileIO()) {
        unwindCreation(recog, reached);
        return RECOG_FAILURE;
    }

    recog->shortTermDeltaCepstraEnable = readBool(SysParamBool::GreyFalcon_Frontend_ShortTermDeltaCepstraEnable);
    recog->longTermDeltaCepstraEnable = readBool(SysParamBool::GreyFalcon_Frontend_LongTermDeltaCepstraEnable);
    recog->deltaDeltaCepstraEnable = readBool(SysParamBool::GreyFalcon_Frontend_DeltaDeltaCepstraEnable);
    recog->mode.store(RECOG_MODE_IDLE);
    recog->tsiVocabularyMode = readInt(SysParamInt::GreyFalcon_Recog_EnableTsiVocab);
    recog->bypassRecognizer = readBool(SysParamBool::GreyFalcon_System_BypassRecognizerEnable);
    recog->contentModelPool = nullptr;

    RECOG_STATUS status = RECOGEVENT_init(recog);
    if (status != RECOG_SUCCESS) {
        unwindCreation(recog, reached);
        return status;
    }
    reached = STAGE_EVENTS;

    readInt(SysParamInt::GreyFalcon_Train_GarbageModelNum, true);

    // Both log tables are filled before any engine thread starts, so no thread fills an entry
    // while another reads it.
    status = LOGMATH_allocAddTable();
    if (status == RECOG_SUCCESS)
        status = LOGMATH_fillAddTable();
    if (status != RECOG_SUCCESS) {
        unwindCreation(recog, STAGE_ADD_TABLE);
        return status;
    }
    reached = STAGE_ADD_TABLE;
    status = LOGMATH_allocLinearTable();
    if (status == RECOG_SUCCESS)
        status = LOGMATH_fillLinearTable();
    if (status != RECOG_SUCCESS) {
        unwindCreation(recog, STAGE_LINEAR_TABLE);
        return status;
    }
    reached = STAGE_LINEAR_TABLE;

    RECOG_handOverAdaptationReserves(recog);

    sendDiagnosticHeader();
    recog->silenceModel = nullptr;
    *out = recog;
    return RECOG_SUCCESS;
}

} // namespace

void RECOG_setRecognizer(RECOG_HANDLE hRecog) {
    g_recognizer.store(hRecog);
}

RECOG_STATUS RECOG_initialize(void) {
    bool expected = false;
    if (!g_initialized.compare_exchange_strong(expected, true))
        return RECOG_SUCCESS;
    g_recognizer.store(nullptr);
    g_codePage.store(RECOG_CODE_PAGE_1252);
    return RECOG_SUCCESS;
}

uint16_t RECOG_setCodePage(uint16_t codePage) {
    g_codePage.store(codePage);
    return codePage;
}

uint16_t RECOG_getCodePage(void) {
    return g_codePage.load();
}

RECOG_STATUS RECOG_createInstance(RECOG_HANDLE* out,
                                  std::shared_ptr<Recognizer::RecognizerConfigurationInterface> hostInterfaces) {
    return initInstance(out, hostInterfaces);
}

RECOG_STATUS RECOG_destroyInstance(RECOG_HANDLE hRecog) {
    if (!g_initialized.load())
        return RECOG_NOT_INITIALIZED;
    if (hRecog == RECOG_INVALID_HANDLE || hRecog != g_recognizer.load())
        return RECOG_FAILURE;
    bool failed = false;
    if (RECOGEVENT_shutdown(hRecog) != RECOG_SUCCESS)
        failed = true;
    LOGMATH_freeAddTable();
    LOGMATH_freeLinearTable();
    RECOG_setRecognizer(RECOG_INVALID_HANDLE);
    delete hRecog;
    return failed ? RECOG_FAILURE : RECOG_SUCCESS;
}

RECOG_HANDLE RECOG_getRecognizer(void) {
    return g_recognizer.load();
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
        // Adaptation (ADAPT_setEnabledByApi) arrives with the adaptation stage.
        break;
    case RECOG_PROPERTY_AGC_ENABLE:
        // Gain control (FEAGC_allowChanges through the front end) arrives with the gain control.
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
    g_audioInterfaceValue.store(value);
    if (!checkHandle(hRecog))
        return RECOG_INVALID_PARAMETER;
    return RECOG_SUCCESS;
}

float RECOG_getAudioInterfaceValue(void) {
    return g_audioInterfaceValue.load();
}

RECOG_STATUS RECOG_updateCiaSettings(RECOG_HANDLE hRecog) {
    if (!checkHandle(hRecog))
        return RECOG_INVALID_PARAMETER;
    return RECOG_SUCCESS;
}
