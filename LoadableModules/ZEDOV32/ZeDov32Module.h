// The PC wave-audio module: environment values of the PC platform, the sound card as the wired
// analog audio interface ("ZEDOV32 Analog AI") and the supervisor's second output.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/InProcessModule.h"
#include "LoadableModules/ZEDOV32/ZeDov32AnalogServices.h"
#include "Platform/WaveAudio/WaveAudio.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace DidaruzuDovodoro::Audio {

inline constexpr const wchar_t* ZEDOV32_AI_NAME = L"ZEDOV32 Analog AI";
// Module configuration item naming the wave device (see Platform/WaveAudio/WaveAudio.h for the
// device strings). Without it: $BRONTHEIM_WAVE_DEVICE, else the file backend playing into the
// program's own file (Main/Host/ProgramFiles.h) with silence as input: the host's
// <data root>Audio/waveout.wav, a tool's <data root>Audio/<tool>.wav.
inline constexpr const wchar_t* WAVE_DEVICE_CONFIG_ITEM = L"WaveAudioDevice";

class ZeDov32Module : public InProcessModule {
public:
    // Reads a configuration parameter; false when it does not exist.
    using ParamReader = std::function<bool(const std::wstring& name, std::wstring& value)>;

    ZeDov32Module();
    ~ZeDov32Module() override;

    void setupEnvironment(std::shared_ptr<EnvironmentConfigServiceV1>& environment) override;
    void configure(const std::map<std::wstring, std::wstring>& configItems) override;
    void registerServices() override;
    void initialize() override;
    unsigned long run() override;
    void shutdown() override;

    // Tests replace the reader of the configuration switches (default: the configuration manager).
    void setParamReader(ParamReader reader) { m_paramReader = std::move(reader); }
    // The device string configure chose.
    const std::string& getWaveDeviceString() const { return m_waveDevice; }

    const std::shared_ptr<ZeDov32AnalogInput>& getInput() const { return m_input; }
    const std::shared_ptr<ZeDov32AnalogOutput>& getOutput() const { return m_output; }

    // The computer name (at most 31 characters), "0000000000" when it cannot be read.
    static std::wstring getDeviceId();

private:
    std::shared_ptr<DidaruzuDovodoro::Platform::WaveAudio::WaveDriver>
    chooseDriver(const std::map<std::wstring, std::wstring>& items, const std::wstring& toolName);
    std::shared_ptr<Logger> childLogger();

    std::shared_ptr<NullAudioInterfaceService> m_statusService;
    std::shared_ptr<NullSidetoneService> m_sidetone;
    std::shared_ptr<ZeDov32AnalogInput> m_input;
    std::shared_ptr<ZeDov32AnalogOutput> m_output;
    ParamReader m_paramReader;
    std::string m_waveDevice;
};

} // namespace DidaruzuDovodoro::Audio
