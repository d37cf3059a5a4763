// Module phases of the PC wave-audio module.
#include "LoadableModules/ZEDOV32/ZeDov32Module.h"

#include "ConfigurationMgr/ConfigMgr.h"
#include "DidaruzuDovodoro/Audio/AiRegistrationServiceV1.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/HostName.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/SerialPortMgr/include/SerialPortMgmtServiceV1.h"
#include "LoadableModules/ZEDOV32/AudioLog.h"
#include "Main/Environment/EnvironmentConfigServiceV1.h"
#include "Main/Environment/EnvironmentServiceV1.h"
#include "Main/Host/ProgramFiles.h"
#include "Main/ServiceSelector/ServiceSelectorV1.h"
#include "lib_vextrel/platform/ConfigParamSvcV1.h"

#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace DidaruzuDovodoro::Audio {

namespace {

bool readConfigManagerParam(const std::wstring& name, std::wstring& value) {
    const auto manager = getConfigMgr();
    return manager && manager->getStringParam(name, value) == CONFIG_SUCCESS;
}

} // namespace

ZeDov32Module::ZeDov32Module() : m_paramReader(&readConfigManagerParam) {}

ZeDov32Module::~ZeDov32Module() {
    m_output.reset();
    m_input.reset();
    m_sidetone.reset();
    m_statusService.reset();
}

std::wstring ZeDov32Module::getDeviceId() {
    return OSIL::pcDeviceId();
}

void ZeDov32Module::setupEnvironment(std::shared_ptr<EnvironmentConfigServiceV1>& environment) {
    if (!environment)
        return;
    const std::pair<const wchar_t*, std::wstring> values[] = {
        {L"Device.Id", getDeviceId()},
        {L"Device.Type", L"YARV"},
        {L"SwVersion.TargetHardware", L"ZEDOV32"},
        {L"Template.ExtSuffix", L"t"},
        {L"GarbageModel.Extension", L"gsz"},
        {L"SwVersion.Displayed", std::wstring(L"QZB") + L"20170801095909" + L"_V2.1"},
        {L"SwVersion.FrameworkType", L"PCF_0"},
        {L"SwVersion.FrameworkVersion", L"YARVV000_V2.1"},
        {L"SwVersion.ApplicationType", L"YARVA_0"},
        {L"SwVersion.ApplicationVersion", L"YARVV000_V2.1"},
        {L"Device.ConfigType", L"YARVC_0"},
        {L"Device.ConfigVersion", L"YARVCV_Unavailable"},
        {L"Device.HardwareType", L"YARVH_0"},
        {L"Device.HardwareVersion", L"YARVHV_Unavailable"},
        {L"Device.PlatformType", L"YARVP_0"},
        {L"Device.PlatformVersion", L"YARVPV_Unavailable"},
        {L"Device.DefaultDebugCommChannel", L"COM1:"},
        {L"DRAVO.SupportsAutoPair", L"true"},
        {L"Device.DcPowerSupply", L"false"},
        {L"Device.DcPowerSupplyVersion", L"0"},
    };
    for (const auto& [key, value] : values)
        environment->addStaticValue(key, value);
}

std::shared_ptr<Logger> ZeDov32Module::childLogger() {
    const auto& logger = getLogger();
    return logger ? logger->getSubLogger(L"AI") : nullptr;
}

std::shared_ptr<DidaruzuDovodoro::Platform::WaveAudio::WaveDriver>
ZeDov32Module::chooseDriver(const std::map<std::wstring, std::wstring>& items, const std::wstring& toolName) {
    using DidaruzuDovodoro::Platform::WaveAudio::WaveDriver;
    const auto item = items.find(WAVE_DEVICE_CONFIG_ITEM);
    if (item != items.end() && !item->second.empty()) {
        m_waveDevice = OSIL::narrow(item->second);
        return WaveDriver::create(m_waveDevice);
    }
    const char* const fromEnvironment = std::getenv("BRONTHEIM_WAVE_DEVICE");
    if (fromEnvironment != nullptr && *fromEnvironment != '\0') {
        auto driver = WaveDriver::getDefault();
        m_waveDevice = driver->deviceString();
        return driver;
    }
    // No sound card configured: play into the program's own file below the data root (a tool's is
    // not the host's), capture silence.
    m_waveDevice = "file:out=" + OSIL::narrow(ownAudioOutputPath(toolName));
    return WaveDriver::create(m_waveDevice);
}

void ZeDov32Module::configure(const std::map<std::wstring, std::wstring>& configItems) {
    int32_t inputRate = 11025;
    std::wstring toolName;
    if (const auto environment = lookupService<EnvironmentServiceV1>(
            getServiceDirectory(), EnvironmentServiceV1::REGISTRATION_NAME)) {
        std::wstring value;
        if (environment->getValue(L"AUDIO_INPUT_SAMPLERATE", value) && value == L"16000")
            inputRate = 16000;
        if (!environment->getValue(TOOL_NAME_ENVIRONMENT_KEY, toolName))
            toolName.clear();
    }
    const auto driver = chooseDriver(configItems, toolName);
    ZEDOV_LOG(getLogger(), info, L"Wave audio device: {}", OSIL::widen(m_waveDevice));
    driver->setDiagnosticLogger(getLogger());
    m_input = std::make_shared<ZeDov32AnalogInput>(childLogger(), inputRate, driver);
    m_output = std::make_shared<ZeDov32AnalogOutput>(childLogger(), driver);
    m_sidetone = std::make_shared<NullSidetoneService>();
    m_statusService = std::make_shared<NullAudioInterfaceService>();
}

void ZeDov32Module::registerServices() {
    const auto& directory = getServiceDirectory();
    if (!directory || !m_output)
        return;
    ZEDOV_LOG(getLogger(), debug, L"Registering supervisor output and volume service with service dir");
    directory->registerService(MIXED_OUTPUT_SERVICE_V1_NAME,
                               std::static_pointer_cast<OutputServiceV2>(m_output));
    directory->registerService(MIXED_AUDIO_VOLUME_SERVICE_V1_NAME,
                               std::static_pointer_cast<VolumeServiceV2>(m_output));

    const auto selector = lookupService<ServiceSelectorV1>(directory, ServiceSelectorV1::REGISTRATION_NAME);
    if (!selector) {
        ZEDOV_LOG(getLogger(), error, L"No service selector - the analog audio services are not selectable");
        return;
    }
    selector->registerSelectableService(ZEDOV32_AI_NAME, InputServiceV1::REGISTRATION_NAME, m_input);
    selector->registerSelectableService(ZEDOV32_AI_NAME, InputGainServiceV2::REGISTRATION_NAME, m_input);
    selector->registerSelectableService(ZEDOV32_AI_NAME, OutputServiceV1::REGISTRATION_NAME, m_output);
    selector->registerSelectableService(ZEDOV32_AI_NAME, OutputServiceV2::REGISTRATION_NAME, m_output);
    selector->registerSelectableService(ZEDOV32_AI_NAME, VolumeServiceV2::REGISTRATION_NAME, m_output);
    selector->registerSelectableService(ZEDOV32_AI_NAME, SidetoneServiceV2::REGISTRATION_NAME, m_sidetone);
    selector->registerSelectableService(ZEDOV32_AI_NAME, AudioInterfaceServiceV1::REGISTRATION_NAME,
                                        m_statusService);
}

void ZeDov32Module::initialize() {
    const auto& directory = getServiceDirectory();
    const auto registration =
        lookupService<AiRegistrationServiceV1>(directory, AiRegistrationServiceV1::REGISTRATION_NAME);
    if (!registration)
        throw std::runtime_error("need AI reg svc to load");
    registration->registerAi(m_statusService, AI_TYPE_WIRED_ANALOG, ZEDOV32_AI_NAME, 100);

    if (const auto ports =
            lookupService<SerialPortMgmtServiceV1>(directory, SerialPortMgmtServiceV1::REGISTRATION_NAME)) {
        ports->addSerialPort(L"COM1:");
        ports->addSerialPort(L"COM2:");
        return;
    }
    ZEDOV_LOG(getLogger(), info, L"No serial port service - can't add serial ports");
}

unsigned long ZeDov32Module::run() {
    if (!lookupService<ConfigParamSvcV1>(getServiceDirectory(), ConfigParamSvcV1::REGISTRATION_NAME) ||
        !m_paramReader)
        return 0;
    std::wstring value;
    if (m_output && m_paramReader(L"Audio_Silent_Test_Mode", value) && value == L"1") {
        m_output->mute();
        m_output->setSilent(true);
    }
    value.clear();
    if (m_input && m_paramReader(L"Disable_ZeDov32_Agc", value) && value == L"1")
        m_input->disableGainService();
    return 0;
}

void ZeDov32Module::shutdown() {
    if (!m_output)
        return;
    const auto& directory = getServiceDirectory();
    if (!directory) {
        ZEDOV_LOG(getLogger(), warn, L"Unable to de-register as No service directory available");
        return;
    }
    if (const auto selector =
            lookupService<ServiceSelectorV1>(directory, ServiceSelectorV1::REGISTRATION_NAME))
        selector->deregisterServiceGroup(ZEDOV32_AI_NAME);
    directory->deregisterService(std::static_pointer_cast<OutputServiceV2>(m_output));
    directory->deregisterService(std::static_pointer_cast<VolumeServiceV2>(m_output));
}

} // namespace DidaruzuDovodoro::Audio
