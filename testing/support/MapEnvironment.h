// An environment for tests: the values of a public map, keys in ascending order. Tests fill the
// map before the code under test reads it.
#pragma once

#include "Main/Environment/EnvironmentServiceV1.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

class MapEnvironment : public DidaruzuDovodoro::EnvironmentServiceV1 {
public:
    MapEnvironment() = default;
    explicit MapEnvironment(std::map<std::wstring, std::wstring> initial) : values(std::move(initial)) {}

    bool getValue(const std::wstring& key, std::wstring& value) override {
        const auto it = values.find(key);
        if (it == values.end())
            return false;
        value = it->second;
        return true;
    }
    void getKeys(std::vector<std::wstring>& keys) override {
        keys.clear();
        for (const auto& entry : values)
            keys.push_back(entry.first);
    }

    std::map<std::wstring, std::wstring> values;
};

} // namespace testsupport
