// The three frame variants chosen by the device type: the standard one, and the two wearable
// terminals' ones.
#pragma once

#include "LoadableModules/NuvoGui/gui/Buttons.h"
#include "LoadableModules/NuvoGui/gui/NuvoMainFrame.h"

#include <array>
#include <memory>

namespace NuvoGui {

// Four square picture buttons in a row at the top, the indicator under the row at the right,
// and the headset button under the indicator.
class StandardNuvoGui : public NuvoMainFrame {
public:
    static constexpr std::uint32_t GRAPHIC_HEADSET_BUTTON = 7;

    StandardNuvoGui(std::shared_ptr<SystemMessageNotificationServiceImpl> systemMessageService,
                    std::shared_ptr<IndicatorServiceImpl> indicatorService,
                    std::shared_ptr<TrainingServiceImpl> trainingService,
                    std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1> serviceDirectory,
                    std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                    std::shared_ptr<DidaruzuDovodoro::LanguageSystringServiceV2> systringService);
    ~StandardNuvoGui() override;

    Win::Rect calculateRect(std::uint32_t graphicId) override;

    OvraBitmapButton& button(std::size_t index) { return *m_buttons[index]; }
    OvraHeadsetIndicatorButton& headsetButton() { return *m_headsetButton; }

protected:
    void createButtons() override;
    void createIndicator() override;
    void setHeadsetStatus(int status) override;
    void updateControls() override;

private:
    std::shared_ptr<DidaruzuDovodoro::Logger> m_variantLogger;
    std::array<std::unique_ptr<OvraBitmapButton>, 4> m_buttons;
    std::unique_ptr<OvraHeadsetIndicatorButton> m_headsetButton;
    Win::HIMAGELIST m_imageList = 0;
};

// The wearable terminal with the "QM4" device type: the same four buttons, hidden while
// maintenance mode is active; the logo moves to the top then.
class WenkWearableNuvoGui : public NuvoMainFrame {
public:
    WenkWearableNuvoGui(std::shared_ptr<SystemMessageNotificationServiceImpl> systemMessageService,
                        std::shared_ptr<IndicatorServiceImpl> indicatorService,
                        std::shared_ptr<TrainingServiceImpl> trainingService,
                        std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1> serviceDirectory,
                        std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                        std::shared_ptr<DidaruzuDovodoro::LanguageSystringServiceV2> systringService);
    ~WenkWearableNuvoGui() override;

    Win::Rect calculateRect(std::uint32_t graphicId) override;

    OvraBitmapButton& button(std::size_t index) { return *m_buttons[index]; }

protected:
    void createButtons() override;
    void setHeadsetStatus(int status) override;
    void updateControls() override;

private:
    std::shared_ptr<DidaruzuDovodoro::Logger> m_variantLogger;
    std::array<std::unique_ptr<OvraBitmapButton>, 4> m_buttons;
    Win::HIMAGELIST m_imageList = 0;
};

// The wearable terminal with the "ZR19" device type: no menu bar; a Tools button and four
// smaller buttons at the bottom and the right; the device keys work the frame.
class GlyphonWearableNuvoGui : public NuvoMainFrame {
public:
    // Button order: Tools, PlayPause, Operator, Plus, Minus.
    enum ButtonIndex : std::size_t { TOOLS = 0, PLAY_PAUSE = 1, OPERATOR = 2, PLUS = 3, MINUS = 4 };

    GlyphonWearableNuvoGui(std::shared_ptr<SystemMessageNotificationServiceImpl> systemMessageService,
                           std::shared_ptr<IndicatorServiceImpl> indicatorService,
                           std::shared_ptr<TrainingServiceImpl> trainingService,
                           std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1> serviceDirectory,
                           std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                           std::shared_ptr<DidaruzuDovodoro::LanguageSystringServiceV2> systringService);
    ~GlyphonWearableNuvoGui() override;

    bool processWindowMessage(Win::HWND hwnd, Win::UINT message, Win::WPARAM wParam, Win::LPARAM lParam,
                              Win::LRESULT& result) override;
    Win::Rect calculateRect(std::uint32_t graphicId) override;

    OvraBitmapButton& button(std::size_t index) { return *m_buttons[index]; }

    // Opens the tools menu as a popup at the bottom left of the client area.
    virtual void showToolsPopup();

protected:
    void createButtons() override;
    void createToolsMenu() override;
    void setHeadsetStatus(int status) override;
    bool handleKeyDown(Win::WPARAM virtualKey) override;
    void updateControls() override;

private:
    std::shared_ptr<DidaruzuDovodoro::Logger> m_variantLogger;
    std::array<std::unique_ptr<OvraBitmapButton>, 5> m_buttons;
    std::array<Win::HIMAGELIST, 5> m_imageLists{};
};

} // namespace NuvoGui
