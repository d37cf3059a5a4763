// The maintenance mode notice and the voice-training prompt: modeless child dialogs of the main
// frame, with their dialog templates.
#pragma once

#include "DidaruzuDovodoro/Language/LanguageSystringServiceV2.h"
#include "LoadableModules/NuvoGui/gui/GuiMessages.h"
#include "LoadableModules/NuvoGui/gui/Layout.h"
#include "Platform/Windowing/Windowing.h"

#include <memory>
#include <string>

namespace NuvoGui {

// Dialog templates of the module.
inline constexpr std::uint32_t IDD_MAINTENANCE_MODE = 126;
inline constexpr std::uint32_t IDD_TRAINING = 130;
const Platform::Windowing::DialogTemplate& maintenanceModeTemplate();
const Platform::Windowing::DialogTemplate& trainingTemplate();

// Control ids.
inline constexpr std::int32_t IDC_MAINTENANCE_TEXT = 1002;
inline constexpr std::int32_t IDC_TRAINING_PROMPT = 1003;
inline constexpr std::int32_t IDC_TRAINING_LABEL = 1004;
inline constexpr std::int32_t IDC_TRAINING_TITLE = 1005;

// Language strings of the two dialogs.
inline constexpr std::int32_t SYSTRING_MAINTENANCE_TEXT = 1044;
inline constexpr std::int32_t SYSTRING_PROMPT_MARKS = 1033;
inline constexpr std::int32_t SYSTRING_TRAINING_LABEL = 1034;
inline constexpr std::int32_t SYSTRING_TRAINING_TITLE = 1047;

// Messages of the training dialog (its class's own WM_APP numbers).
inline constexpr Platform::Windowing::UINT WM_TRAINING_SHOW_PROMPT =
    Platform::Windowing::WM_APP + 1; // wParam const wchar_t*
inline constexpr Platform::Windowing::UINT WM_TRAINING_PROMPT_CLEARED = Platform::Windowing::WM_APP + 2;
inline constexpr Platform::Windowing::UINT WM_TRAINING_BUSY = Platform::Windowing::WM_APP + 3;

// Tells the operator that the terminal is in maintenance mode.
class MaintenanceModeDialog : public Platform::Windowing::DialogImpl,
                              public SystringDialog<MaintenanceModeDialog>,
                              public WhiteDialogMixin {
public:
    explicit MaintenanceModeDialog(std::weak_ptr<DidaruzuDovodoro::LanguageSystringServiceV2> service);
    ~MaintenanceModeDialog() override;

    // A child of the frame from template 126.
    Platform::Windowing::HWND create(Platform::Windowing::HWND parent);

    const SystringMapEntry* systringMap() const override;
    bool processWindowMessage(Platform::Windowing::HWND hwnd, Platform::Windowing::UINT message,
                              Platform::Windowing::WPARAM wParam, Platform::Windowing::LPARAM lParam,
                              Platform::Windowing::LRESULT& result) override;

private:
    Platform::Windowing::Rect m_initialClientRect;
    Platform::Windowing::Rect m_initialTextRect;
};

// Shows the word the operator is to say while training, between the prompt marks, in a font
// scaled to fit.
class TrainingDialog : public Platform::Windowing::DialogImpl {
public:
    explicit TrainingDialog(std::shared_ptr<DidaruzuDovodoro::LanguageSystringServiceV2> service);
    ~TrainingDialog() override;

    // A child of the frame from template 130 (hidden).
    Platform::Windowing::HWND create(Platform::Windowing::HWND parent);

    bool processWindowMessage(Platform::Windowing::HWND hwnd, Platform::Windowing::UINT message,
                              Platform::Windowing::WPARAM wParam, Platform::Windowing::LPARAM lParam,
                              Platform::Windowing::LRESULT& result) override;

    float promptScale() const { return m_scale; }
    Platform::Windowing::HFONT promptFont() const { return m_promptFont; }
    Platform::Windowing::HFONT titleFont() const { return m_titleFont; }
    const std::wstring& defaultLabelText() const { return m_defaultLabel; }
    const std::wstring& promptMarks() const { return m_promptMarks; }

    // The scale for a text: the smaller of client width / text width and (client height / 2) /
    // text height; 1 when nothing can be measured.
    float computeScale(std::wstring_view text) const;

private:
    void loadTexts();
    void showPrompt(const wchar_t* text);
    void setFonts(float scale);
    void placeControls();

    std::wstring m_defaultLabel;
    std::wstring m_promptMarks;
    Platform::Windowing::HFONT m_titleFont = 0;
    Platform::Windowing::HFONT m_promptFont = 0;
    Platform::Windowing::HWND m_title = 0;
    Platform::Windowing::HWND m_label = 0;
    Platform::Windowing::HWND m_prompt = 0;
    std::shared_ptr<DidaruzuDovodoro::LanguageSystringServiceV2> m_service;
    float m_scale = 0.0f;
};

} // namespace NuvoGui
