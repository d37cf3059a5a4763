#include "LoadableModules/NuvoGui/module/GuiDriverCommands.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/NuvoGui/include/HttpDisplayServiceV1.h"
#include "LoadableModules/NuvoGui/include/IndicatorServiceV1.h"
#include "LoadableModules/NuvoGui/include/TrainingServiceV1.h"
#include "Platform/Windowing/Desktop.h"

#include <json/value.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace NuvoGui {

namespace Win = DidaruzuDovodoro::Platform::Windowing;

namespace {

Json::Value failure(const std::string& error) {
    Json::Value answer;
    answer["ok"] = false;
    answer["error"] = error;
    return answer;
}

Json::Value success() {
    Json::Value answer;
    answer["ok"] = true;
    return answer;
}

// The request's argument: the named member, else "value", else the first of "args" (bvgui's
// words: {"cmd":"lamp","args":["2"]}).
const Json::Value* argument(const Json::Value& request, const char* name) {
    if (request.isObject()) {
        if (request.isMember(name))
            return &request[name];
        if (request.isMember("value"))
            return &request["value"];
        const Json::Value& args = request["args"];
        if (args.isArray() && !args.empty())
            return &args[0];
    }
    return nullptr;
}

// A number, or a word of decimal digits (with an optional sign) that fits.
bool intArgument(const Json::Value& request, const char* name, std::int32_t& out) {
    const Json::Value* value = argument(request, name);
    if (value && value->isInt()) {
        out = value->asInt();
        return true;
    }
    if (!value || !value->isString())
        return false;
    const std::string text = value->asString();
    std::size_t used = 0;
    try {
        const long parsed = std::stol(text, &used, 10);
        if (used != text.size() || parsed < INT32_MIN || parsed > INT32_MAX)
            return false;
        out = static_cast<std::int32_t>(parsed);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool textArgument(const Json::Value& request, const char* name, std::wstring& out) {
    const Json::Value* value = argument(request, name);
    if (!value || !value->isString())
        return false;
    out = DidaruzuDovodoro::OSIL::widen(value->asString());
    return true;
}

// Runs `work` on a service that is still there; exceptions become failures.
template <class T>
Json::Value withService(const std::weak_ptr<T>& reference, const char* what,
                        const std::function<void(T&)>& work) {
    const std::shared_ptr<T> service = reference.lock();
    if (!service)
        return failure(std::string("no ") + what + " service");
    try {
        work(*service);
    } catch (const std::exception& e) {
        return failure(e.what());
    }
    return success();
}

} // namespace

void addGuiDriverCommands(Win::UiDriverServer& server, const GuiDriverServices& services) {
    using DidaruzuDovodoro::HttpDisplayServiceV1;
    using DidaruzuDovodoro::IndicatorServiceV1;
    using DidaruzuDovodoro::TrainingServiceV1;

    server.addCommand("lamp", [indicator = services.indicator](const Json::Value& request) {
        std::int32_t state = 0;
        if (!intArgument(request, "state", state))
            return failure("lamp needs an integer \"state\"");
        return withService<IndicatorServiceV1>(indicator, "indicator",
                                               [state](IndicatorServiceV1& s) { s.setIndicator(state); });
    });
    server.addCommand("blink", [indicator = services.indicator](const Json::Value& request) {
        std::int32_t ms = 0;
        if (!intArgument(request, "ms", ms))
            return failure("blink needs an integer \"ms\"");
        return withService<IndicatorServiceV1>(indicator, "indicator",
                                               [ms](IndicatorServiceV1& s) { s.setBlinkInterval(ms); });
    });
    server.addCommand("prompt", [training = services.training](const Json::Value& request) {
        std::wstring text;
        if (!textArgument(request, "text", text))
            return failure("prompt needs a string \"text\"");
        return withService<TrainingServiceV1>(training, "training",
                                              [&text](TrainingServiceV1& s) { s.showPrompt(text); });
    });
    const std::pair<const char*, void (TrainingServiceV1::*)()> trainingCommands[] = {
        {"busy", &TrainingServiceV1::showBusy},
        {"reset", &TrainingServiceV1::resetPrompt},
        {"show", &TrainingServiceV1::show},
        {"hide", &TrainingServiceV1::hide},
    };
    for (const auto& [name, operation] : trainingCommands) {
        server.addCommand(name, [training = services.training, operation = operation](const Json::Value&) {
            return withService<TrainingServiceV1>(training, "training",
                                                  [operation](TrainingServiceV1& s) { (s.*operation)(); });
        });
    }
    // The frame minimized as the user would ("window": a top-level handle, else the first).
    server.addCommand("minimize", [](const Json::Value& request) {
        Win::HWND window = 0;
        if (request.isObject() && request["window"].isUInt())
            window = request["window"].asUInt();
        if (!window) {
            const auto windows = Win::topLevelWindows();
            if (windows.empty())
                return failure("there is no window");
            window = windows.front();
        }
        return Win::driver::minimize(window) ? success() : failure("the window cannot be minimized");
    });
    server.addCommand("url", [display = services.httpDisplay](const Json::Value& request) {
        std::wstring address;
        if (!textArgument(request, "address", address))
            return failure("url needs a string \"address\"");
        return withService<HttpDisplayServiceV1>(display, "web display",
                                                 [&address](HttpDisplayServiceV1& s) { s.display(address); });
    });
}

std::unique_ptr<Win::UiDriverServer> startGuiDriver(std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                                                    const GuiDriverServices& services) {
    std::unique_ptr<Win::UiDriverServer> server =
        Win::UiDriverServer::startFromEnvironment(std::move(logger));
    if (server)
        addGuiDriverCommands(*server, services);
    return server;
}

} // namespace NuvoGui
