// The display variant of the main frame: a row of four command buttons, the headset indicator
// that opens the pairing dialog set, the pairing dialog set itself, and the embedded browser
// through which it shows the web pages other modules ask for.
#pragma once

#include "DidaruzuDovodoro/Audio/AudioPathControlServiceV1.h"
#include "DidaruzuDovodoro/Audio/HeadsetInfo.h"
#include "LoadableModules/NuvoGui/gui/BrowserControl.h"
#include "LoadableModules/NuvoGui/gui/Buttons.h"
#include "LoadableModules/NuvoGui/gui/DravoDialogSet.h"
#include "LoadableModules/NuvoGui/gui/NuvoMainFrame.h"
#include "LoadableModules/NuvoGui/include/HttpDisplayServiceV1.h"

#include <array>
#include <atomic>
#include <memory>

namespace NuvoGui {

class DisplayGui : public NuvoMainFrame, public DidaruzuDovodoro::HttpDisplayServiceV1 {
public:
    // Private messages of this frame: the active audio interface became the wireless headset,
    // or something else.
    static constexpr Win::UINT WM_AUDIO_WIRELESS_ACTIVE = Win::WM_APP + 101;
    static constexpr Win::UINT WM_AUDIO_OTHER_ACTIVE = Win::WM_APP + 102;

    static constexpr std::uint32_t GRAPHIC_HEADSET_INDICATOR = 7;
    static constexpr std::uint32_t GRAPHIC_PAIRING_SET = 11;
    static constexpr std::uint32_t GRAPHIC_BROWSER = 14;
    static constexpr std::int32_t BUTTON_SIZE = 59;

    // Told on the audio path controller's thread; only posts to the frame window.
    class AudioPathEventListener : public DidaruzuDovodoro::Audio::AudioPathEventListenerV1 {
    public:
        explicit AudioPathEventListener(Win::HWND frameWindow) : m_frameWindow(frameWindow) {}
        virtual ~AudioPathEventListener() = default;
        void onAiChange(int32_t aiType) override;
        void onHeadsetConnect(HeadsetInfo& headsetInfo) override;
        void onHeadsetDisconnect(int32_t aiType) override;

    private:
        Win::HWND m_frameWindow;
    };

    DisplayGui(std::shared_ptr<SystemMessageNotificationServiceImpl> systemMessageService,
               std::shared_ptr<IndicatorServiceImpl> indicatorService,
               std::shared_ptr<TrainingServiceImpl> trainingService,
               std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1> serviceDirectory,
               std::shared_ptr<DidaruzuDovodoro::Logger> logger,
               std::shared_ptr<DidaruzuDovodoro::LanguageSystringServiceV2> systringService);
    ~DisplayGui() override;

    bool processWindowMessage(Win::HWND hwnd, Win::UINT message, Win::WPARAM wParam, Win::LPARAM lParam,
                              Win::LRESULT& result) override;
    // Default position, 640 x 480.
    Win::Rect getInitialRect() override;
    Win::Rect calculateRect(std::uint32_t graphicId) override;

    // HttpDisplayServiceV1 (any thread).
    void display(const std::wstring& url) override;

    // Language strings changed: the pairing set, the frame and the training dialog are told.
    void systringsChanged() override;

    bool isHeadsetConnected();
    virtual bool commandButtonsAllowed() { return true; }

    OvraBitmapButton& button(std::size_t index) { return *m_buttons[index]; }
    OvraHeadsetIndicatorButton& headsetIndicator() { return m_headsetIndicator; }
    BrowserControl& browser() { return m_browser; }
    DravoDialogSet& pairingDialogSet() { return m_dialogSet; }
    Win::HIMAGELIST commandPictures() const { return m_commandPictures; }

protected:
    void createButtons() override;
    void createIndicator() override;
    void setHeadsetStatus(int status) override;
    void updateControls() override;

private:
    // The active audio interface type, AI_TYPE_NONE without the audio path control service.
    std::int32_t activeAudioType();
    bool trainingPromptVisible();
    void onPairingSetToggle();

    std::shared_ptr<DidaruzuDovodoro::Logger> m_variantLogger;
    std::shared_ptr<AudioPathEventListener> m_audioListener;
    std::weak_ptr<DidaruzuDovodoro::Audio::AudioPathControlServiceV1> m_audioPathService;
    Win::HIMAGELIST m_commandPictures = 0;
    std::array<std::unique_ptr<OvraBitmapButton>, 4> m_buttons;
    OvraHeadsetIndicatorButton m_headsetIndicator;
    BrowserControl m_browser;
    DravoDialogSet m_dialogSet;
};

} // namespace NuvoGui
