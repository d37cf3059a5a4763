// The terminal's host interfaces: configuration values through the terminal bridge, the
// adaptation controller, diagnostic events, the multi-microphone detector factory and the set
// the recognizer service builds.
#include "lib_vextrel/recognit/Recognizer/VextrelHostInterfaces.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_AudioInterface.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Language.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_ModuleAccess.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Properties.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"

#include <cstdarg>
#include <cstdio>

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

void RecognizerAudioInputInterface::reservedOperation1(uint32_t) {
    OSIL::OSIL_Assert("false", __FILE__, __LINE__);
}

void RecognizerAudioInputInterface::reservedOperation2(uint32_t) {
    OSIL::OSIL_Assert("false", __FILE__, __LINE__);
}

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

bool VextrelRecognizerEventInterfaceImpl::reportEvent(uint16_t eventId, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const std::string text = formatArguments(format, arguments);
    va_end(arguments);
    FLDBUG_printfA("RECOG: diagnostic event {}: {}\n", eventId, text);
    return true;
}

bool VextrelRecognizerEventInterfaceImpl::reportEventLevel(uint16_t eventId, uint32_t level,
                                                           const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const std::string text = formatArguments(format, arguments);
    va_end(arguments);
    FLDBUG_printfA("RECOG: diagnostic event {} (level {}): {}\n", eventId, level, text);
    return true;
}

bool VextrelRecognizerEventInterfaceImpl::addFileToUpload(uint32_t, uint8_t, const char*) {
    return false;
}

bool VextrelRecognizerEventInterfaceImpl::sendAudioFrame(const int16_t*, uint32_t, uint32_t, uint32_t,
                                                         uint8_t, uint32_t) {
    return false;
}

bool VextrelRecognizerEventInterfaceImpl::sendPreprocessedFrame(const SYSAUDIO_AUDIO_FEATURE_DATA&) {
    return false;
}

bool VextrelRecognizerEventInterfaceImpl::sendTtsFrame(const int16_t*, uint32_t, uint32_t) {
    return false;
}

bool VextrelRecognizerEventInterfaceImpl::calculateFileCrc(const char*) {
    return false;
}

void VextrelRecognizerEventInterfaceImpl::setSpeechDetectedState(uint8_t state, uint32_t frame) {
    FLDBUG_printfA("CIA:  CIA_SetSpeechDetectedState {}:{}\n", state, frame);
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
