// The module object of NUVOM_AudioPathController: creates the controller, publishes it under
// its four service names, starts it and takes it down.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/InProcessModule.h"
#include "LoadableModules/AudioPathController/AudioPathController.h"

#include <map>
#include <memory>
#include <string>

namespace DidaruzuDovodoro::Audio {

class AudioPathControllerModule : public InProcessModule {
public:
    AudioPathControllerModule() = default;
    ~AudioPathControllerModule() override;

    void configure(const std::map<std::wstring, std::wstring>& configItems) override;
    void registerServices() override;
    void initialize() override;
    void shutdown() override;

    std::shared_ptr<AudioPathController> getController() const { return m_controller; }

private:
    std::shared_ptr<AudioPathController> m_controller;
};

} // namespace DidaruzuDovodoro::Audio
