// The UI driver of the display module: started when $BRONTHEIM_UI_DRIVER is set, it offers the
// layer's commands plus commands that work the display's services.
#pragma once

#include <memory>

namespace DidaruzuDovodoro {
class Logger;
class IndicatorServiceV1;
class TrainingServiceV1;
class HttpDisplayServiceV1;
namespace Platform::Windowing {
class UiDriverServer;
}
} // namespace DidaruzuDovodoro

namespace NuvoGui {

struct GuiDriverServices {
    std::weak_ptr<DidaruzuDovodoro::IndicatorServiceV1> indicator;
    std::weak_ptr<DidaruzuDovodoro::TrainingServiceV1> training;
    std::weak_ptr<DidaruzuDovodoro::HttpDisplayServiceV1> httpDisplay;
};

// Null when the variable is not set. Commands: "lamp" (state), "blink" (ms), "prompt" (text),
// "busy", "reset", "show", "hide", "url" (address), and "minimize" for the frame.
std::unique_ptr<DidaruzuDovodoro::Platform::Windowing::UiDriverServer>
startGuiDriver(std::shared_ptr<DidaruzuDovodoro::Logger> logger, const GuiDriverServices& services);

// Adds the display's commands to a server.
void addGuiDriverCommands(DidaruzuDovodoro::Platform::Windowing::UiDriverServer& server,
                          const GuiDriverServices& services);

} // namespace NuvoGui
