// Service "DidaruzuDovodoro::TrainingServiceV1": the training window of the display.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/Service.h"

#include <string>

namespace DidaruzuDovodoro {

class TrainingServiceV1 : public virtual Service {
public:
    static constexpr const wchar_t* REGISTRATION_NAME = L"DidaruzuDovodoro::TrainingServiceV1";

    virtual void showPrompt(const std::wstring& text) = 0;
    // The label back to its default text, the prompt emptied.
    virtual void resetPrompt() = 0;
    // The label shows "...", the prompt emptied.
    virtual void showBusy() = 0;
    // Restores the default texts and shows the window.
    virtual void show() = 0;
    virtual void hide() = 0;
    // False when the window does not exist.
    virtual bool isVisible() = 0;

    // Name the voice client's bridge uses.
    void resetDisplay() { resetPrompt(); }
};

} // namespace DidaruzuDovodoro
