// The headset-connect monitor over the audio path control service: holds the current headset's
// record, stores its address and headband id in the terminal's settings and compares them later.
#pragma once

#include "DidaruzuDovodoro/Audio/AudioPathControlServiceV1.h"
#include "DidaruzuDovodoro/Audio/HeadsetInfo.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Machine/HekkHeadsetConnectMonitor.h"

#include <cstdint>
#include <memory>
#include <string>

namespace DidaruzuDovodoro {
class Logger;
class ServiceDirectoryV1;
} // namespace DidaruzuDovodoro

// The audio path service's event thread updates the held record; the dialogue's thread reads it.
// Every access to the record, getHeadsetAddress included, takes the monitor's lock.
class HekkHeadsetConnectMonitorImpl final
    : public HekkHeadsetConnectMonitor,
      public DidaruzuDovodoro::Audio::AudioPathEventListenerV1,
      public std::enable_shared_from_this<HekkHeadsetConnectMonitorImpl> {
public:
    // Configuration names of the stored headset address and headband id (terminal settings).
    static constexpr const wchar_t* HEADSET_ID_PARAM = L"headsetIdConfigParam";
    static constexpr const wchar_t* HEADBAND_ID_PARAM = L"headbandIdConfigParam";

    HekkHeadsetConnectMonitorImpl(const std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1>& directory,
                                  std::shared_ptr<DidaruzuDovodoro::Logger> logger);

    // Refreshes the record and registers with the audio path service; an exception of its
    // getHeadsetInfo passes to the caller (the monitor is then not registered).
    void bind() override;
    void unbind() override;
    void refreshHeadsetInfo() override;
    std::string getHeadsetAddress() override;
    bool hasStoredHeadsetInfo() override;
    void storeHeadsetInfo() override;
    bool hasHeadsetChanged() override;

    void onAiChange(int32_t aiType) override;
    void onHeadsetConnect(HeadsetInfo& headsetInfo) override;
    void onHeadsetDisconnect(int32_t aiType) override;

    void copyHeadsetInfo(HeadsetInfo& out);
    void replaceHeadsetInfo(const HeadsetInfo& headsetInfo);

    // Write the UTF-8 text to "headsetIdConfigParam" / "headbandIdConfigParam" in the terminal's
    // settings.
    static void storeHeadsetId(const std::string& headsetId);
    static void storeHeadbandId(const std::string& headbandId);

private:
    void warn(const wchar_t* text) const;
    // The held record's headset address and headband id, empty where their flags are clear.
    std::string currentAddress();
    std::string currentHeadband();

    // The audio path service, looked up for each use: the monitor may outlive the audio path
    // module's library, and a reference kept to its service would then be released into code
    // already unloaded.
    std::shared_ptr<DidaruzuDovodoro::Audio::AudioPathControlServiceV1> audioPathControl() const;

    std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> m_directory;
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    DidaruzuDovodoro::OSIL::Mutex m_lock;
    HeadsetInfo m_headsetInfo;
};
