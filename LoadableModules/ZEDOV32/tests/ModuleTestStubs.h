// Stub neighbour services for the module tests: environment, AI registration, config parameters.
#pragma once

#include "DidaruzuDovodoro/Audio/AiRegistrationServiceV1.h"
#include "LoadableModules/VextrelIPM/testsupport/ConfigParamSvcStub.h"
#include "Main/Environment/EnvironmentConfigServiceV1.h"
#include "Main/Environment/EnvironmentServiceV1.h"
#include "testing/support/MapEnvironment.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zedov32_test {

class StubEnvironment : public testsupport::MapEnvironment,
                        public DidaruzuDovodoro::EnvironmentConfigServiceV1 {
public:
    void addDynamicValue(const std::wstring&,
                         std::shared_ptr<DidaruzuDovodoro::EnvironmentValueV1>) override {}
    void addStaticValue(const std::wstring& key, const std::wstring& value) override {
        added.emplace_back(key, value);
        values[key] = value;
    }
    void removeAll() override { values.clear(); }

    std::vector<std::pair<std::wstring, std::wstring>> added;
};

class StubAiRegistration : public DidaruzuDovodoro::Audio::AiRegistrationServiceV1 {
public:
    void registerAi(std::shared_ptr<DidaruzuDovodoro::Audio::AudioInterfaceServiceV1> ai, int32_t aiType,
                    const std::wstring& aiName, int32_t aiId) override {
        this->ai = std::move(ai);
        type = aiType;
        name = aiName;
        id = aiId;
        ++calls;
    }
    std::shared_ptr<DidaruzuDovodoro::Audio::AudioInterfaceServiceV1> ai;
    int32_t type = 0;
    std::wstring name;
    int32_t id = 0;
    int calls = 0;
};

using StubConfigParamService = ConfigParamSvcStub;

} // namespace zedov32_test
