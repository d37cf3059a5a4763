// The terminal's host interfaces: configuration values through the terminal bridge, the
// adaptation controller, diagnostic events, the multi-microphone detector factory and the set
// the recognizer service builds.
#include "lib_vextrel/recognit/Recognizer/VextrelHostInterfaces.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "lib_vextrel/CIA/CIA.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/platform/QXLD_AudioInterface.h"
#include "lib_vextrel/platform/QXLD_Language.h"
#include "lib_vextrel/platform/QXLD_ModuleAccess.h"
#include "lib_vextrel/platform/QXLD_Properties.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace OSIL = DidaruzuDovodoro::OSIL;

namespace Recognizer {

namespace {

std::string narrowOr(const wchar_t* text, const char* fallback) {
    if (text == nullptr || *text == 0)
        return fallback;
    return OSIL::narrow(text);
}

std::string formatArguments(const char* format, va_list arguments) {
    if (format == nullptr)
        return {};
    char text[512];
    const int length = std::vsnprintf(text, sizeof text, format, arguments);
    return length < 0 ? std::string() : std::string(text);
}

} // namespace

VextrelRecognizerConfigurationInterfaceImpl::VextrelRecognizerConfigurationInterfaceImpl(
    std::shared_ptr<RecognizerFileIOInterface> fileIO,
    std::shared_ptr<RecognizerAdaptationControllerInterface> adaptation,
    std::shared_ptr<RecognizerAudioInputInterface> audioInput,
    std::shared_ptr<RecognizerEventInterface> events,
    std::shared_ptr<MultiMicSpDetFactoryInterface> multiMicFactory)
    : fileIO(std::move(fileIO)), adaptationController(std::move(adaptation)),
      audioInput(std::move(audioInput)), eventInterface(std::move(events)),
      multiMicFactory(std::move(multiMicFactory)),
      garbageModelExtension(narrowOr(QXLD_getGarbageModelExtension(), "gsz")),
      templateExtensionSuffix(narrowOr(QXLD_getTemplateExtSuffix(), "t")),
      deviceType(narrowOr(QXLD_GetDeviceType(), "") + narrowOr(QXLD_GetDeviceTypeQualifier(), "")) {}

VextrelRecognizerConfigurationInterfaceImpl::~VextrelRecognizerConfigurationInterfaceImpl() {
    multiMicFactory.reset();
    eventInterface.reset();
    audioInput.reset();
    adaptationController.reset();
    fileIO.reset();
}

const char* VextrelRecognizerConfigurationInterfaceImpl::getGarbageModelExtension() {
    return garbageModelExtension.c_str();
}

const char* VextrelRecognizerConfigurationInterfaceImpl::getTemplateExtensionSuffix() {
    return templateExtensionSuffix.c_str();
}

const char* VextrelRecognizerConfigurationInterfaceImpl::getDeviceType() {
    return deviceType.empty() ? nullptr : deviceType.c_str();
}

const char* VextrelRecognizerConfigurationInterfaceImpl::getPlatformText() {
    return "";
}

std::shared_ptr<RecognizerFileIOInterface> VextrelRecognizerConfigurationInterfaceImpl::getFileIO() {
    return fileIO;
}

std::shared_ptr<RecognizerAdaptationControllerInterface>
VextrelRecognizerConfigurationInterfaceImpl::getAdaptationController() {
    return adaptationController;
}

std::shared_ptr<RecognizerAudioInputInterface> VextrelRecognizerConfigurationInterfaceImpl::getAudioInput() {
    return audioInput;
}

std::shared_ptr<RecognizerEventInterface> VextrelRecognizerConfigurationInterfaceImpl::getEventInterface() {
    return eventInterface;
}

std::shared_ptr<MultiMicSpDetFactoryInterface>
VextrelRecognizerConfigurationInterfaceImpl::getMultiMicSpDetFactory() {
    return multiMicFactory;
}

void VextrelRecognizerAdaptationControllerInterfaceImpl::adaptationRefused() {
    OSIL::OSIL_Assert("false", __FILE__, __LINE__);
}

// Each call forwards to the diagnostics link and answers whether the link's call returned 0. A
// report is formatted only when the link can take it, so with the link off the front end's
// per-frame events cost one flag read.
bool VextrelRecognizerEventInterfaceImpl::reportEvent(uint16_t eventId, const char* format, ...) {
    if (!Vextrel::Cia::reportsWanted())
        return true;
    va_list arguments;
    va_start(arguments, format);
    const std::string text = formatArguments(format, arguments);
    va_end(arguments);
    return CIA_ReportEventText(eventId, 0, text.c_str()) == 0;
}

bool VextrelRecognizerEventInterfaceImpl::reportEventLevel(uint16_t eventId, uint32_t level,
                                                           const char* format, ...) {
    if (!Vextrel::Cia::reportsWanted())
        return true;
    va_list arguments;
    va_start(arguments, format);
    const std::string text = formatArguments(format, arguments);
    va_end(arguments);
    return CIA_ReportEventText(eventId, static_cast<uint8_t>(level), text.c_str()) == 0;
}

bool VextrelRecognizerEventInterfaceImpl::addFileToUpload(uint32_t unused, uint8_t flag,
                                                          const char* fileName) {
    return CIA_UploadFile(static_cast<uint16_t>(unused), flag, fileName) == 0;
}

bool VextrelRecognizerEventInterfaceImpl::sendAudioFrame(const int16_t* samples, uint32_t count,
                                                         uint32_t value, uint32_t sequence, uint8_t streamId,
                                                         uint32_t length) {
    return CIA_AddAudioFrame(samples, count, sequence, value, streamId, length) == 0;
}

bool VextrelRecognizerEventInterfaceImpl::sendPreprocessedFrame(const SYSAUDIO_AUDIO_FEATURE_DATA& frame) {
    static_assert(sizeof frame == 25 * sizeof(uint32_t), "a feature frame is 25 words");
    uint32_t words[25];
    std::memcpy(words, &frame, sizeof words);
    return CIA_AddPreprocessedFrame(words) == 0;
}

bool VextrelRecognizerEventInterfaceImpl::sendTtsFrame(const int16_t* samples, uint32_t count,
                                                       uint32_t value) {
    return CIA_AddTtsFrames(samples, count, value) == 0;
}

// The link's CRC of the file; true when the file could be read (an unreadable one gives 0).
bool VextrelRecognizerEventInterfaceImpl::calculateFileCrc(const char* fileName) {
    return CIA_CalculateCRC(fileName) != 0;
}

void VextrelRecognizerEventInterfaceImpl::setSpeechDetectedState(uint8_t state, uint32_t frame) {
    CIA_SetSpeechDetectedState(state != 0, frame);
}

bool WiredMultiMicSpDetImpl::processFrame(std::vector<const int16_t*> channelPositions, uint32_t, uint32_t,
                                          uint32_t, float, float, const uint8_t*, uint32_t) {
    channelPositions.clear();
    return true;
}

VextrelMultiMicSpDetFactoryImpl::VextrelMultiMicSpDetFactoryImpl(SupportQuestion question)
    : question(question ? std::move(question) : SupportQuestion([](bool* supported) {
          return QXLD_GetAISupportFeatures(supported);
      })) {}

std::shared_ptr<MultiMicSpDetInterface> VextrelMultiMicSpDetFactoryImpl::create() {
    bool supported = false;
    std::shared_ptr<MultiMicSpDetInterface> detector;
    if (!question(&supported)) {
        OSIL::OSIL_Assert("FALSE", __FILE__, __LINE__);
    } else if (supported) {
        FLDBUG_printfA("RECOG: the audio interface detects speech itself; no detector for it\n");
    } else {
        detector = std::make_shared<WiredMultiMicSpDetImpl>();
    }
    if (!detector)
        OSIL::OSIL_Assert("multiMiSpDetImpl", __FILE__, __LINE__);
    return detector;
}

std::shared_ptr<RecognizerConfigurationInterface> createVextrelHostInterfaces() {
    auto fileIO = std::make_shared<VextrelRecognizerFileIOInterfaceImpl>(
        narrowOr(QXLD_GetFlashFileSysRoot(), ""), narrowOr(QXLD_GetRamFileSysRoot(), ""));
    auto adaptation = std::make_shared<VextrelRecognizerAdaptationControllerInterfaceImpl>();
    auto audioInput = std::make_shared<VextrelRecognizerAudioInputInterfaceImpl>();
    auto events = std::make_shared<VextrelRecognizerEventInterfaceImpl>();
    auto multiMic = std::make_shared<VextrelMultiMicSpDetFactoryImpl>();
    return std::make_shared<VextrelRecognizerConfigurationInterfaceImpl>(fileIO, adaptation, audioInput,
                                                                         events, multiMic);
}

} // namespace Recognizer
