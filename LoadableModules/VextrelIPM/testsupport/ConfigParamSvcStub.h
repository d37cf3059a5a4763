// A ConfigParamSvcV1 for tests: parameters from a map, listeners held weakly and notified, and
// the calls that change nothing recorded.
#pragma once

#include "lib_vextrel/platform/ConfigParamSvcV1.h"

#include <cwctype>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Answers configuration reads from the public params map and keeps what callers write in separate
// logs, so a test fills the map beforehand and inspects the logs afterwards. Integer and composite
// reads both end in getParam, so a name absent from the map fails all three kinds of read.
// setParams, paramValueChanged and eraseTaskParams leave params alone: a value just written is not
// read back. Listeners hear of a change only when notifyListeners is called.
class ConfigParamSvcStub : public ConfigParamSvcV1 {
public:
    bool getParamAsInt(std::wstring name, int32_t& value) override {
        std::wstring text;
        if (!getParam(name, text))
            return false;
        try {
            // stol takes the leading number and ignores the rest, so "12ab" gives 12. Text without
            // a number, or one too large for long, throws; that becomes false and value stays as
            // it was.
            value = static_cast<int32_t>(std::stol(text));
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }
    bool getParam(std::wstring name, std::wstring& value) override {
        const auto it = params.find(name);
        if (it == params.end())
            return false;
        value = it->second;
        return true;
    }
    bool getCompositeParamAsInt(std::wstring prefix, std::wstring suffix, int32_t& value) override {
        // Prefix "Scan-1" with suffix "Time out" looks up "Scan_1_Time_out".
        std::wstring name = prefix + L"_" + suffix;
        for (wchar_t& c : name) {
            if (!std::iswalnum(static_cast<wint_t>(c)))
                c = L'_';
        }
        return getParamAsInt(name, value);
    }
    bool setParams(int32_t source, const ConfigParamValues& values) override {
        written.emplace_back(source, values);
        return true;
    }
    void eraseTaskParams() override { ++erasures; }
    void registerListener(std::shared_ptr<ConfigParamListenerV1> listener) override {
        listeners.push_back(listener);
    }
    void unregisterListener(std::shared_ptr<ConfigParamListenerV1> listener) override {
        for (auto it = listeners.begin(); it != listeners.end(); ++it) {
            // An expired entry locks to null and so never equals a live listener. Only the first
            // match goes: a listener registered twice stays once.
            if (it->lock() == listener) {
                listeners.erase(it);
                return;
            }
        }
    }
    void paramValueChanged(const wchar_t* name, const wchar_t* value) override {
        changes.emplace_back(name, value);
    }
    // The stub answers from its map, not through engine functions.
    void setGetParamFunction(GetParamFunction) override {}
    void setSetParamsFunction(SetParamsFunction) override {}
    void setEraseParamsFunction(EraseParamsFunction) override {}
    void notifyListeners() override {
        ++configurationChanges;
        for (const auto& entry : listeners) {
            // The locked pointer keeps the listener alive during its callback; expired entries are
            // passed over but stay in the list.
            if (const auto listener = entry.lock())
                listener->onConfigParamsChanged();
        }
    }

    std::map<std::wstring, std::wstring> params;
    std::vector<std::weak_ptr<ConfigParamListenerV1>> listeners;
    std::vector<std::pair<std::wstring, std::wstring>> changes;
    std::vector<std::pair<int32_t, ConfigParamValues>> written;
    int configurationChanges = 0; // notifyListeners calls
    int erasures = 0;
};
